/*
 * Checks how a SemanticIndex ranks documents against a query by their embedding vectors, and which
 * work it saves between searches. The fake language service answers from tables keyed by exact
 * text, so each test first registers a language and a vector for its texts and then calls nearest.
 * That call recognises and embeds new or changed documents, embeds the query and returns a status
 * with the nearest ids. The index keeps its entries from call to call, so the call counts in later
 * steps depend on earlier ones.
 */
#include "data/notes/semantic_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/testing/fake_language_services.h"

namespace sonvale {
namespace {

// Pads n to twelve digits, so different numbers give ids that differ only in the last group.
UpperUuid id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *UpperUuid::parse(text);
}

// A document whose semantic text is "<title>. " (no notes, no lines).
NotesDocument doc(int n, const std::string& title) {
  Meeting m;
  m.id = id(n);
  m.title = title;
  return NotesDocument(std::move(m));
}

// Must equal the document's semantic text to the character, as the fake finds languages and
// vectors by it: "doc 1" gives "doc 1. ".
std::string text_of(const std::string& title) {
  return title + ". ";
}

class SemanticIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.embedded_languages = {"en"};
    fake.languages["budget"] = "en";
    fake.vectors["budget"] = {1, 0, 0};
  }
  // A document in `language` whose vector is `v`.
  NotesDocument add(int n, const std::string& language, std::vector<double> v) {
    // The title comes from n alone, so adding the same n again overwrites its language and vector
    // in the fake.
    std::string title = "doc " + std::to_string(n);
    fake.languages[text_of(title)] = language;
    fake.vectors[text_of(title)] = std::move(v);
    return doc(n, title);
  }

  platform::FakeLanguageServices fake;
  SemanticIndex index;
};

// The status tells apart an unrecognised query, a recognised language without embeddings and an
// empty vector. Having no documents is not a failure: the search is still on.
TEST_F(SemanticIndexTest, StatusesWhenTheServicesFallShort) {
  std::vector<NotesDocument> none;
  EXPECT_EQ(index.nearest(fake, "budget", none, 5).status, "on (en)");
  EXPECT_EQ(index.nearest(fake, "", none, 5).status, "off: couldn't tell the query's language");
  EXPECT_EQ(index.nearest(fake, "unknown words", none, 5).status,
            "off: couldn't tell the query's language");
  fake.languages["hola"] = "es";
  EXPECT_EQ(index.nearest(fake, "hola", none, 5).status,
            "unavailable: no on-device sentence embedding for 'es'");
  fake.languages["empty"] = "en";
  fake.vectors["empty"] = {};
  auto empty = index.nearest(fake, "empty", none, 5);
  EXPECT_EQ(empty.status, "off: nothing in the query to embed");
  EXPECT_TRUE(empty.ids.empty());
}

// Ten documents, six English and three German, give 0.6 and 0.3. The unrecognised one yields no
// hint but stays in the divisor; without it English would be 6/9. German is hinted although it has
// no embeddings here.
TEST_F(SemanticIndexTest, HintsWeighLanguagesByShareOfAllDocuments) {
  std::vector<NotesDocument> docs;
  for (int i = 0; i < 6; ++i) docs.push_back(add(i, "en", {1}));
  for (int i = 6; i < 9; ++i) docs.push_back(add(i, "de", {1}));
  docs.push_back(doc(9, "unrecognised"));
  index.nearest(fake, "budget", docs, 5);
  EXPECT_EQ(fake.last_hints, (std::vector<platform::LanguageHint>{{"en", 0.6}, {"de", 0.3}}));
}

TEST_F(SemanticIndexTest, OnlyTheQuerysLanguageTakesPartNearestFirst) {
  std::vector<NotesDocument> docs = {
      add(1, "en", {0, 1, 0}), add(2, "de", {1, 0, 0}),  // closest, but German
      add(3, "en", {1, 1, 0}), add(4, "en", {1, 0}),     // shorter vector: compared on 2
      add(5, "en", {0, 0, 0}), add(6, "en", {-1, 0, 0}),
      add(7, "en", {0, 1, 0}), add(8, "en", {2, 2, 0, 9}),
  };
  // With the query {1, 0, 0}, document 8 scores 2/√8 = 0.707 over the three shared places, a tie
  // with document 3's 1/√2; counting its trailing 9 would lower it to about 0.21.
  auto result = index.nearest(fake, "budget", docs, 5);
  EXPECT_EQ(result.status, "on (en)");
  // 4 (1.0), 3 and 8 (0.707, library order), then 1 and the all-zero 5 (0,
  // library order); 7 (0) and 6 (-1) fall off.
  EXPECT_EQ(result.ids, (std::vector<UpperUuid>{id(4), id(3), id(8), id(1), id(5)}));
  // With room for all, only the German document is missing, so a cosine of 0 or below does not
  // exclude a document.
  EXPECT_EQ(index.nearest(fake, "budget", docs, 20).ids.size(), 7u);
}

TEST_F(SemanticIndexTest, UnchangedTextsAreNotRecognisedOrEmbeddedAgain) {
  std::vector<NotesDocument> docs = {add(1, "en", {1, 0, 0}), add(2, "en", {0, 1, 0})};
  index.nearest(fake, "budget", docs, 5);
  EXPECT_EQ(fake.identify_calls, 2);
  EXPECT_EQ(fake.embed_calls, 3);  // the query and both documents

  index.nearest(fake, "budget", docs, 5);
  EXPECT_EQ(fake.identify_calls, 2);
  EXPECT_EQ(fake.embed_calls, 4);  // the query only

  docs[1] = add(2, "en", {1, 0, 0});
  // The id and title stay as they were, so it is the semantic text that tells the index of the
  // change.
  docs[1].semantic_text = "edited. ";
  fake.languages["edited. "] = "en";
  fake.vectors["edited. "] = {1, 0, 0};
  auto result = index.nearest(fake, "budget", docs, 5);
  EXPECT_EQ(fake.identify_calls, 3);
  // Four so far, plus the query and the edited document.
  EXPECT_EQ(fake.embed_calls, 6);
  EXPECT_EQ(fake.embedded_texts.back(), "edited. ");
  EXPECT_EQ(index.entry(id(2))->text, "edited. ");
  EXPECT_EQ(result.ids, (std::vector<UpperUuid>{id(1), id(2)}));
}

// A failed embedding leaves an entry without a vector. It keeps the document out of the results
// but must not count as done, or the document would stay unsearchable until its text changed.
TEST_F(SemanticIndexTest, FailedDocumentVectorsAreTriedAgainNextTime) {
  std::vector<NotesDocument> docs = {add(1, "en", {1, 0, 0}), add(2, "en", {1, 0, 0})};
  fake.vectors.erase(text_of("doc 2"));
  EXPECT_EQ(index.nearest(fake, "budget", docs, 5).ids, std::vector<UpperUuid>{id(1)});
  EXPECT_FALSE(index.entry(id(2))->embedding);
  fake.vectors[text_of("doc 2")] = {1, 0, 0};
  EXPECT_EQ(index.nearest(fake, "budget", docs, 5).ids, (std::vector<UpperUuid>{id(1), id(2)}));
}

// The French document gets an entry although its language cannot be embedded, hence three.
// Retaining an empty set clears the index.
TEST_F(SemanticIndexTest, RetainKeepsOnlyGivenMeetings) {
  std::vector<NotesDocument> docs = {add(1, "en", {1}), add(2, "en", {1}), add(3, "fr", {1})};
  index.nearest(fake, "budget", docs, 5);
  EXPECT_EQ(index.size(), 3u);
  index.retain({id(2)});
  EXPECT_EQ(index.size(), 1u);
  EXPECT_NE(index.entry(id(2)), nullptr);
  index.retain({});
  EXPECT_EQ(index.size(), 0u);
}

// Only the shared length counts: {3, 4} against {3, 4, 100} gives 25 / (5 × 5) = 1. A zero or
// empty vector has no length to divide by, so the result is defined as 0 instead of NaN.
TEST(CosineSimilarity, ShorterLengthAndZeroVectors) {
  std::vector<double> a = {3, 4}, b = {3, 4, 100}, zero = {0, 0};
  EXPECT_DOUBLE_EQ(cosine_similarity(a, b), 1.0);
  EXPECT_EQ(cosine_similarity(a, zero), 0.0);
  EXPECT_EQ(cosine_similarity(a, {}), 0.0);
  EXPECT_DOUBLE_EQ(cosine_similarity(std::vector<double>{1, 0}, std::vector<double>{1, 1}),
                   1 / std::sqrt(2.0));
}

}  // namespace
}  // namespace sonvale
