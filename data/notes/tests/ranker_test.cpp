#include "data/notes/ranker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/model/testing/meeting_fixtures.h"
#include "data/notes/notes_index.h"
#include "data/notes/terms.h"

namespace sonvale {
namespace {

using testing::kIdA;
using testing::kIdB;
using testing::kIdC;

// A document made of exactly these chunks.
NotesDocument doc_of(std::string_view id, std::vector<Chunk> chunks) {
  NotesDocument doc(testing::meeting(id, "t", 0));
  doc.chunks = std::move(chunks);
  return doc;
}

Chunk chunk(ChunkField field, std::string text) {
  return Chunk(field, std::move(text), 0, 0);
}
Chunk words(std::string text) {
  return chunk(ChunkField::Transcript, std::move(text));
}

// Unrelated single-word chunks that make up the rest of a corpus.
std::vector<Chunk> filler(int count) {
  std::vector<Chunk> out;
  for (int i = 0; i < count; ++i) out.push_back(words("filler" + std::to_string(i)));
  return out;
}

// The plain walk's hits, checked against the index's for the same corpus.
std::vector<RankHit> rank(const std::vector<NotesDocument>& docs, std::string_view query) {
  std::vector<std::string> terms = Terms::query(query);
  std::vector<RankHit> walked = Ranker::rank(std::span<const NotesDocument>(docs), terms, query);
  NotesIndex index;
  std::vector<const NotesDocument*> pointers;
  for (const NotesDocument& doc : docs) {
    index.add(doc);
    pointers.push_back(&doc);
  }
  std::vector<RankHit> indexed = index.rank(pointers, terms, query);
  EXPECT_EQ(indexed.size(), walked.size()) << query;
  for (size_t i = 0; i < indexed.size() && i < walked.size(); ++i) {
    EXPECT_EQ(indexed[i].document, walked[i].document) << query;
    EXPECT_EQ(indexed[i].chunks, walked[i].chunks) << query;
    EXPECT_EQ(indexed[i].score, walked[i].score) << query;
  }
  return walked;
}

TEST(RankerTest, TitleHitOfTheWorkedExample) {
  // 10 chunks, the term once in a title chunk of average length.
  std::vector<NotesDocument> docs = {doc_of(kIdA, {chunk(ChunkField::Title, "budget")}),
                                     doc_of(kIdB, filler(9))};
  auto hits = rank(docs, "budget");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].document, &docs[0]);
  EXPECT_NEAR(hits[0].score, 5.97729, 1e-5);
  EXPECT_NEAR(hits[0].score / 3.0, std::log(9.5 / 1.5 + 1), 1e-12);
}

TEST(RankerTest, FieldsAreWeighted) {
  const std::pair<ChunkField, double> table[] = {{ChunkField::Title, 3.0},
                                                 {ChunkField::People, 2.0},
                                                 {ChunkField::Notes, 1.5},
                                                 {ChunkField::ActionItem, 1.5},
                                                 {ChunkField::Transcript, 1.0}};
  for (auto [field, weight] : table) {
    std::vector<NotesDocument> docs = {doc_of(kIdA, {chunk(field, "budget")}),
                                       doc_of(kIdB, filler(9))};
    auto hits = rank(docs, "budget");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].score, weight * std::log(9.5 / 1.5 + 1), 1e-12) << weight;
  }
}

TEST(RankerTest, OnlyTheBestThreeChunksCountHalvingEachTime) {
  // Five equal chunks of average length in a corpus of 10: each scores the
  // idf ln(2); the meeting scores ln(2) x (1 + 1/2 + 1/4), not 5 ln(2).
  std::vector<Chunk> five;
  for (int i = 0; i < 5; ++i) five.push_back(words("budget"));
  std::vector<NotesDocument> docs = {doc_of(kIdA, five), doc_of(kIdB, filler(5))};
  auto hits = rank(docs, "budget");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].score, 1.75 * std::log(2.0), 1e-12);
  EXPECT_EQ(hits[0].chunks.size(), 5u);
}

TEST(RankerTest, ChunksComeBestFirstAndEqualOnesInDocumentOrder) {
  std::vector<NotesDocument> docs = {
      doc_of(kIdA,
             {words("budget one"), chunk(ChunkField::Title, "budget two"), words("budget three")}),
      doc_of(kIdB, filler(7))};
  auto hits = rank(docs, "budget");
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_EQ(hits[0].chunks.size(), 3u);
  EXPECT_EQ(hits[0].chunks[0]->own_text(), "budget two");
  EXPECT_EQ(hits[0].chunks[1]->own_text(), "budget one");
  EXPECT_EQ(hits[0].chunks[2]->own_text(), "budget three");
}

TEST(RankerTest, WholeQueryAsTypedBoostsAChunk) {
  std::vector<NotesDocument> docs = {doc_of(kIdA, {words("budget for Q3")}),
                                     doc_of(kIdB, {words("the Q3 Budget")}),
                                     doc_of(kIdC, filler(8))};
  auto hits = rank(docs, "  Q3 budget ");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].document, &docs[1]);
  EXPECT_NEAR(hits[0].score / hits[1].score, 1.5, 1e-12);

  // One term: no phrase, so the two chunks tie and keep library order.
  auto single = rank(docs, "budget");
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[0].document, &docs[0]);
  EXPECT_EQ(single[0].score, single[1].score);
}

TEST(RankerTest, PhraseIsFoundInFoldedText) {
  struct Case {
    std::string text, query;
    bool boosted;
  };
  const Case cases[] = {
      {"Über die Straße planen", "strasse PLANEN", true},
      {"xxxxxA@ B[yyyyyyyyy", "a@ b[", true},  // neighbours of A and Z stay
      {"xxxxxa` b{yyyyyyyyy", "A@ B[", false},
      {"MIXED case Phrase Across eight-byte blocks", "case phrase across", true},
      {"aq3 budgets", "q3 budget", true},  // inside longer words too
      // The index reads only chunks whose terms can make the phrase: a
      // first word at the end of a term, a last one at the start of one,
      // the words between as whole terms; each case is also ranked
      // through the index and must come out as the walk has it.
      {"the preview pricing plan", "review pricing", true},
      {"review pricings now", "review pricing", true},
      {"Review Pricing's", "review pricing", true},
      {"reviews pricing", "s pricing", true},
      {"previews price list", "views price", true},
      {"a preview pricing plan b", "view pricing pla", true},
      {"x4o budgets", "4o budget", true},
      {"review  pricing", "review  pricing", true},
      {"review, pricing", "review pricing", false},
      {"review pricing", "review pricing plan", false},
      {"review pricing", "review pricings", false},
      {"reviewing pricing", "review pricing", false},
  };
  for (const Case& c : cases) {
    std::vector<NotesDocument> docs = {doc_of(kIdA, {words(c.text)}), doc_of(kIdB, filler(8))};
    std::vector<std::string> terms = Terms::query(c.query);
    // The same terms under a query text that no chunk holds.
    auto plain = Ranker::rank(std::span<const NotesDocument>(docs), terms, "\x01");
    auto hits = Ranker::rank(std::span<const NotesDocument>(docs), terms, c.query);
    ASSERT_FALSE(hits.empty()) << c.text;
    EXPECT_NEAR(hits[0].score / plain[0].score, c.boosted ? 1.5 : 1.0, 1e-12) << c.text;
    rank(docs, c.query);
  }
}

TEST(RankerTest, CoverageScalesByTheShareOfQueryTermsHeld) {
  std::vector<NotesDocument> docs = {doc_of(kIdA, {words("alpha")}),
                                     doc_of(kIdB, {words("alpha"), words("beta")}),
                                     doc_of(kIdC, filler(6))};
  double alone = rank(docs, "alpha")[0].score;
  // A term that no chunk holds only enlarges the coverage denominator.
  auto missing = rank(docs, "alpha nowhere");
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_NEAR(missing[0].score, alone * 0.75, 1e-12);

  auto both = rank(docs, "alpha beta");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].document, &docs[1]);  // holds both terms: factor 1.0
  EXPECT_NEAR(both[1].score, alone * 0.75, 1e-12);
}

TEST(RankerTest, EqualScoresKeepLibraryOrder) {
  std::vector<NotesDocument> docs = {doc_of(kIdC, {words("budget")}),
                                     doc_of(kIdA, {words("budget")}),
                                     doc_of(kIdB, {words("budget")}), doc_of(kIdB, filler(7))};
  auto hits = rank(docs, "budget");
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].document, &docs[0]);
  EXPECT_EQ(hits[1].document, &docs[1]);
  EXPECT_EQ(hits[2].document, &docs[2]);
}

TEST(RankerTest, AverageLengthNeverFallsBelowOne) {
  Chunk empty = words("budget");
  empty.length = 0;
  Chunk other = words("other");
  other.length = 0;
  std::vector<NotesDocument> docs = {doc_of(kIdA, {empty}), doc_of(kIdB, {other})};
  auto hits = rank(docs, "budget");
  ASSERT_EQ(hits.size(), 1u);
  double idf = std::log(1.5 / 1.5 + 1);
  EXPECT_NEAR(hits[0].score, idf * 2.2 / (1.2 * 0.25 + 1), 1e-12);
}

TEST(RankerTest, NothingToRankGivesNoHits) {
  EXPECT_TRUE(rank({}, "budget").empty());
  EXPECT_TRUE(rank({doc_of(kIdA, {}), doc_of(kIdB, {})}, "budget").empty());
  EXPECT_TRUE(rank({doc_of(kIdA, filler(3))}, "budget").empty());
}

}  // namespace
}  // namespace sonvale
