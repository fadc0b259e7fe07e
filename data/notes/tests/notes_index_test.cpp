// The index against the plain walk over every chunk: on a generated corpus
// and a few hundred generated queries, every hit, score, order, snippet and
// total must be the same, also after files change, and a library loaded on
// every core must answer like one loaded on one thread.
#include "data/notes/notes_index.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/notes/document_slots.h"
#include "data/notes/notes_library.h"
#include "data/notes/terms.h"
#include "platform/testing/fake_language_services.h"
#include "support/check.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// Very common, common and rare words, with accents, capitals, apostrophes
// and other scripts among them.
const std::vector<std::string> kVocabulary = {
    "the",      "and",    "budget", "Budget", "forecast", "review",    "Q3",      "launch",
    "café",     "Café",   "naïve",  "Müller", "Ångström", "O’Brien's", "Anna's",  "plans",
    "meetings", "class",  "東京",   "タワー", "で",       "会議",      "회의",    "Привет",
    "ＡＢＣ",   "GPT-4o", "e-mail", "3.14",   "roadmap",  "hiring",    "pricing", "contract",
    "zebra",    "quokka", "x",      "I",      "a",        "it's",      "news",    "Paris"};
const std::vector<std::string> kPeople = {"Ann", "Dana", "José", "Zoë", "李", "Priya"};
const std::vector<std::string> kPlatforms = {"Zoom", "Teams", "Meet"};
const std::vector<std::string> kFolders = {"Work", "Home", "Café"};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  // Low indices far more often than high ones.
  const std::string& word() {
    size_t a = pick(kVocabulary.size()), b = pick(kVocabulary.size());
    return kVocabulary[std::min(a, b)];
  }
  std::string sentence(size_t words) {
    std::string out;
    for (size_t i = 0; i < words; ++i) {
      if (i > 0) out += pick(6) == 0 ? ", " : " ";
      out += word();
    }
    return out;
  }

  Meeting meeting(int n) {
    Meeting m;
    char id[40];
    std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", static_cast<unsigned>(pick(16)), n);
    m.id = *UpperUuid::parse(id);
    m.title = sentence(1 + pick(4));
    m.platform = kPlatforms[pick(kPlatforms.size())];
    // Some meetings share a start time, so ties are ordered by id.
    m.started_at = CfDate{800000000.0 - 3600.0 * static_cast<double>(pick(40))};
    if (pick(5) != 0) m.ended_at = CfDate{m.started_at.seconds + 60.0 * (1 + pick(90))};
    if (pick(2) == 0) {
      m.participants =
          std::vector<std::string>{kPeople[pick(kPeople.size())], kPeople[pick(kPeople.size())]};
    }
    if (pick(4) != 0) {
      std::string notes = "# " + m.title + "\n";
      for (size_t l = 0, count = pick(8); l < count; ++l) {
        notes += pick(3) == 0 ? "- [ ] " : "";
        notes += sentence(1 + pick(12)) + (pick(5) == 0 ? "\r\n" : "\n");
      }
      m.summary = notes;
    }
    if (pick(8) == 0) m.summary_error = "failed";
    if (pick(3) == 0) m.kind = pick(2) == 0 ? MeetingKind::Meeting : MeetingKind::Note;
    if (pick(3) == 0) m.starred = pick(2) == 0;
    if (pick(2) == 0) m.folder = kFolders[pick(kFolders.size())];
    for (size_t l = 0, count = pick(24); l < count; ++l) {
      std::optional<std::string> name;
      if (pick(4) == 0) name = kPeople[pick(kPeople.size())];
      m.lines.push_back({pick(2) == 0 ? Speaker::Me : Speaker::Others, 7.5 * static_cast<double>(l),
                         sentence(1 + pick(30)), name});
    }
    return m;
  }

  ToolArguments query() {
    ToolArguments args;
    switch (pick(6)) {
      case 0:  // one word
        args.query = word();
        break;
      case 1:  // several words
        args.query = sentence(2 + pick(3));
        break;
      case 2:  // a phrase as it is written somewhere, or nearly
        args.query = sentence(2) + (pick(2) == 0 ? "" : "  ");
        break;
      case 3:  // words no chunk holds, alone and with real ones
        args.query = pick(2) == 0 ? "nowhere" : "nowhere " + word();
        break;
      case 4:  // mixed scripts and accents typed apart
        args.query = std::string(pick(2) == 0 ? "CAFE" : "cafe naive") + " 東京タワー";
        break;
      default:
        args.query = word() + " " + word();
        break;
    }
    if (pick(3) == 0) args.kind = pick(2) == 0 ? MeetingKind::Meeting : MeetingKind::Note;
    if (pick(4) == 0) args.status = static_cast<MeetingStatus>(pick(4));
    if (pick(4) == 0) args.starred = pick(2) == 0;
    if (pick(4) == 0) args.participant = pick(2) == 0 ? "jose" : "a";
    if (pick(5) == 0) args.platform = pick(2) == 0 ? "zoom" : "";
    if (pick(5) == 0) args.folder = pick(2) == 0 ? "cafe" : "";
    if (pick(5) == 0) args.after = "2026-05-08";
    if (pick(5) == 0) args.before = "2026-05-08";
    args.limit = static_cast<int64_t>(pick(60));
    args.offset = static_cast<int64_t>(pick(10));
    args.mode = pick(4) == 0 ? SearchMode::Hybrid : SearchMode::Lexical;
    return args;
  }

 private:
  std::mt19937 random_;
};

class NotesIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/notes_index_XXXXXX";
    support::expect(mkdtemp(pattern) != nullptr, "temporary folder made");
    root_ = pattern;
    fs::create_directories(root_ / "Meetings");
    indexed_.emplace(root_, fake_);
    walking_.emplace(root_, fake_);
    // The reference also loads on one thread, which the many-threaded load
    // must equal.
    walking_->rank_by_walking_for_testing(true);
    walking_->set_load_threads_for_testing(1);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const Meeting& m) {
    std::ofstream(root_ / "Meetings" / (m.id.as_upper_string() + ".json")) << *write_meeting(m);
  }

  // The same queries through the index and through the plain walk.
  void expect_same_answers(Generator& gen, int queries) {
    NotesLibrary& indexed = *indexed_;
    for (int q = 0; q < queries; ++q) {
      ToolArguments args = gen.query();
      auto a = indexed.search(args);
      auto b = walking_->search(args);
      ASSERT_EQ(a.ok(), b.ok()) << *args.query;
      if (!a.ok()) {
        EXPECT_EQ(a.error(), b.error());
        continue;
      }
      EXPECT_EQ(*NotesLibrary::output_json(*a), *NotesLibrary::output_json(*b)) << *args.query;

      // Scores too, which the page does not show.
      auto docs = indexed.filtered(args);
      ASSERT_TRUE(docs.ok());
      NotesIndex index;
      std::vector<const NotesDocument*> pointers;
      for (const NotesDocument& doc : *docs) {
        index.add(doc);
        pointers.push_back(&doc);
      }
      std::string query(support::trim_white_space(*args.query));
      std::vector<std::string> terms = Terms::query(query);
      std::vector<RankHit> fast = index.rank(pointers, terms, query);
      std::vector<RankHit> plain = Ranker::rank(pointers, terms, query);
      ASSERT_EQ(fast.size(), plain.size()) << query;
      for (size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].document, plain[i].document) << query;
        EXPECT_EQ(fast[i].chunks, plain[i].chunks) << query;
        EXPECT_EQ(fast[i].score, plain[i].score) << query;
      }
      // The best few alone are the first of the same hits.
      const size_t best = gen.pick(12);
      NotesIndex::Ranking ranking = index.rank_best(pointers, terms, query, best);
      EXPECT_EQ(ranking.total, plain.size()) << query;
      ASSERT_EQ(ranking.best.size(), std::min(best, plain.size())) << query;
      for (size_t i = 0; i < ranking.best.size(); ++i) {
        EXPECT_EQ(ranking.best[i].document, plain[i].document) << query;
        EXPECT_EQ(ranking.best[i].chunks, plain[i].chunks) << query;
        EXPECT_EQ(ranking.best[i].score, plain[i].score) << query;
      }
      if (!fast.empty()) ++with_hits_;
    }
  }

  fs::path root_;
  platform::FakeLanguageServices fake_;
  std::optional<NotesLibrary> indexed_, walking_;
  int with_hits_ = 0;
};

TEST_F(NotesIndexTest, AnswersLikeThePlainWalkBeforeAndAfterFilesChange) {
  Generator gen(20261227);
  std::vector<Meeting> meetings;
  for (int i = 0; i < 120; ++i) {
    meetings.push_back(gen.meeting(i));
    write(meetings.back());
  }
  expect_same_answers(gen, 200);

  // Rewritten, removed and added files: the index follows them file by
  // file in the same library.
  for (int i = 0; i < 120; i += 7) {
    meetings[i] = gen.meeting(i);
    meetings[i].title += " rewritten";
    write(meetings[i]);
  }
  for (int i = 3; i < 120; i += 11) {
    fs::remove(root_ / "Meetings" / (meetings[i].id.as_upper_string() + ".json"));
  }
  for (int i = 120; i < 140; ++i) write(gen.meeting(i));
  expect_same_answers(gen, 120);

  // Two files of one meeting id, which the fused order counts as one.
  Meeting twin = meetings[1];
  twin.title += " copied";
  std::ofstream(root_ / "Meetings" / "00000000-0000-4000-8000-999999999999.json")
      << *write_meeting(twin);
  expect_same_answers(gen, 60);
  EXPECT_GT(with_hits_, 240);
}

// Meetings written several times over under other ids score alike, so the
// best few end inside runs of equal scores and at bounds equal to a score
// kept; a filter changes the statistics, and copies keeping one id are
// ranked side by side. Every cut of the best few is the plain ranking's
// first hits, and the pages are the plain walk's.
TEST_F(NotesIndexTest, TheBestFewCutRunsOfEqualScoresAsThePlainRanking) {
  Generator gen(20261228);
  std::vector<NotesDocument> docs;
  for (int i = 0; i < 10; ++i) {
    Meeting base = gen.meeting(i);
    for (int copy = 0; copy < 4; ++copy) {
      Meeting m = base;
      char id[40];
      std::snprintf(id, sizeof id, "%08X-0000-4000-8000-%012d", 0x10 + copy, i);
      m.id = *UpperUuid::parse(id);
      write(m);
      // Every other meeting's last copy keeps the first copy's id.
      if (copy == 3 && i % 2 == 0) m.id = docs[docs.size() - 3].meeting.id;
      docs.emplace_back(std::move(m));
    }
  }
  expect_same_answers(gen, 150);

  NotesIndex index;
  for (const NotesDocument& doc : docs) index.add(doc);
  std::vector<std::string> queries = {"review pricing", "budget", "budget forecast",
                                      "the and",        "café naïve", "pricing review zebra",
                                      "nowhere budget"};
  for (int q = 0; q < 40; ++q) queries.push_back(*gen.query().query);
  for (size_t every : {1, 2, 3}) {
    std::vector<const NotesDocument*> pointers;
    for (size_t d = 0; d < docs.size(); d += every) pointers.push_back(&docs[(d * 7) % docs.size()]);
    for (const std::string& given : queries) {
      std::string query(support::trim_white_space(given));
      std::vector<std::string> terms = Terms::query(query);
      std::vector<RankHit> plain = Ranker::rank(pointers, terms, query);
      for (size_t best = 0; best <= plain.size() + 1; ++best) {
        NotesIndex::Ranking ranking = index.rank_best(pointers, terms, query, best);
        EXPECT_EQ(ranking.total, plain.size()) << query;
        ASSERT_EQ(ranking.best.size(), std::min(best, plain.size())) << query;
        for (size_t i = 0; i < ranking.best.size(); ++i) {
          EXPECT_EQ(ranking.best[i].document, plain[i].document) << query << " " << best;
          EXPECT_EQ(ranking.best[i].chunks, plain[i].chunks) << query << " " << best;
          EXPECT_EQ(ranking.best[i].score, plain[i].score) << query << " " << best;
        }
      }
    }
  }
}

// One meeting of some 8 MB: listed, and searched for a word of its last line
// and a phrase that crosses two lines, with the right windows and lines.
TEST_F(NotesIndexTest, OneHugeMeetingIsListedAndSearched) {
  Meeting m;
  m.id = *UpperUuid::parse("ABCDEF01-0000-4000-8000-000000000001");
  m.title = "All hands";
  m.platform = "Zoom";
  m.started_at = CfDate{800000000.0};
  m.ended_at = CfDate{800003600.0};
  constexpr size_t kLines = 100000;
  for (size_t l = 0; l < kLines; ++l) {
    m.lines.push_back({Speaker::Others,
                       static_cast<double>(l),
                       "line " + std::to_string(l) + " of the long quarterly review meeting",
                       {}});
  }
  m.lines.back().text += " Zanzibar";
  m.lines[5000].text += " Budget";
  m.lines[5001].text = "Forecast " + m.lines[5001].text;
  write(m);

  ToolArguments list;
  auto page = indexed_->list(list);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->total, 1u);
  EXPECT_EQ(page->items[0].transcript_lines, kLines);

  ToolArguments rare;
  rare.query = "zanzibar";
  rare.mode = SearchMode::Lexical;
  auto found = indexed_->search(rare);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->total, 1u);
  ASSERT_EQ(found->items[0].snippets.size(), 1u);
  EXPECT_EQ(found->items[0].snippets[0].line, kLines - 1);

  ToolArguments phrase;
  phrase.query = "budget forecast";
  phrase.mode = SearchMode::Lexical;
  auto a = indexed_->search(phrase);
  auto b = walking_->search(phrase);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*NotesLibrary::output_json(*a), *NotesLibrary::output_json(*b));
  ASSERT_EQ(a->total, 1u);
  ASSERT_FALSE(a->items[0].snippets.empty());
  EXPECT_EQ(a->items[0].snippets[0].line, 5000u);
}

// The index's table of slots against a hash map, through inserts and
// erasures that crowd a small table (every place taken and freed, runs that
// wrap past its end), so that an erased place never hides another entry.
TEST(DocumentSlots, AnswersLikeAMapThroughInsertsAndErasures) {
  std::vector<char> storage(300);
  const auto doc = [&](size_t n) { return reinterpret_cast<const NotesDocument*>(&storage[n]); };
  DocumentSlots slots;
  std::unordered_map<const NotesDocument*, uint32_t> model;
  std::mt19937 random(11);
  for (int step = 0; step < 40000; ++step) {
    const NotesDocument* d = doc(std::uniform_int_distribution<size_t>(0, storage.size() - 1)(random));
    if (model.count(d) == 0 && random() % 3 != 0) {
      const auto slot = static_cast<uint32_t>(step);
      slots.insert(d, slot);
      model.emplace(d, slot);
    } else {
      slots.erase(d);
      model.erase(d);
    }
    ASSERT_EQ(slots.size(), model.size());
    for (size_t n = 0; n < storage.size(); n += 7) {
      const auto found = model.find(doc(n));
      ASSERT_EQ(slots.find(doc(n)), found == model.end() ? DocumentSlots::kNone : found->second)
          << "step " << step << ", document " << n;
    }
  }
}

}  // namespace
}  // namespace sonvale
