// The small stored files: dictation history, suggestions, candidate lessons
// and the meeting folder list.
#include <gtest/gtest.h>

#include <fstream>

#include "data/model/folder_list.h"
#include "data/model/history_entry.h"
#include "data/model/suggestions.h"
#include "data/voice/stored_candidate.h"
#include "support/atomic_file.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// Upper case is the written form: the second entry below is read with the same id in lower case
// and must come out like this.
constexpr const char* kId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// The text includes the line and column, so comparing it also pins down where reading stopped.
std::string error_of(const support::JsonError& e) {
  return e.to_string();
}

TEST(History, ReadsAndWritesCompactEntries) {
  // The second entry has a null text and an unknown key "extra". Neither is an error: the null
  // reads as absent and the unknown key is skipped, so both are gone when the history is written
  // again.
  const std::string text =
      std::string(R"([{"id":")") + kId +
      R"(","date":600,"app":"Slack","raw":"teh cat","text":"the cat"},)"
      R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","date":600.25,"app":"","raw":"",)"
      R"("text":null,"error":"Couldn't paste","extra":[1]}])";
  auto history = read_history(text);
  ASSERT_TRUE(history.ok()) << error_of(history.error());
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].text, "the cat");
  EXPECT_FALSE((*history)[1].text.has_value());
  EXPECT_EQ((*history)[1].error, kCouldNotPaste);
  // Absent optional fields are left out instead of being written as null, and the whole number 600
  // gets no decimal part.
  EXPECT_EQ(*write_history(*history),
            std::string(R"([{"id":")") + kId +
                R"(","date":600,"app":"Slack","raw":"teh cat","text":"the cat"},{"id":")" + kId +
                R"(","date":600.25,"app":"","raw":"","error":"Couldn't paste"}])");
  EXPECT_EQ(*write_history({}), "[]");

  // Present but empty texts are kept.
  HistoryEntry e;
  e.text = "";
  e.error = "";
  // An optional holding an empty string is not the same as an empty optional, so both keys must
  // appear in the output.
  EXPECT_NE(write_history({e})->find(R"("raw":"","text":"","error":""})"), std::string::npos);
}

TEST(History, AnEntryWithoutIdGetsANewOneThatIsStored) {
  auto history = read_history(R"([{"date":1,"app":"a","raw":"r"},{"date":1,"app":"a","raw":"r"}])");
  ASSERT_TRUE(history.ok());
  // The two entries are otherwise equal, so the ids are what tells them apart.
  EXPECT_NE((*history)[0].id, (*history)[1].id);
  auto again = read_history(*write_history(*history));
  ASSERT_TRUE(again.ok());
  // If the new ids were not written out, the second read would make up others and this comparison
  // would fail.
  EXPECT_EQ(*again, *history);
}

TEST(History, RefusesWithTheReaderMessages) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Missing fields are reported in the order date, app, raw, at the closing brace: in [{}] that is
  // column 3. A repeated key is reported at the end of the key, before its value is read, and a
  // wrong type at the end of the value. Column 0 means that nothing had been consumed yet.
  const Case cases[] = {
      {R"([{}])", "missing field `date` at line 1 column 3"},
      {R"([{"date":1}])", "missing field `app` at line 1 column 11"},
      {R"([{"date":1,"app":"a"}])", "missing field `raw` at line 1 column 21"},
      {R"([{"date":1,"app":"a","raw":"r","app":"b"}])",
       "duplicate field `app` at line 1 column 36"},
      {R"([{"date":1,"app":"a","raw":null}])",
       "invalid type: null, expected a string at line 1 column 31"},
      // The id has a default, so the first element missing is the date.
      {R"([[]])",
       "invalid length 1, expected struct HistoryEntry with 6 elements at line 1 column 3"},
      {R"([)", "EOF while parsing a list at line 1 column 1"},
      {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto read = read_history(c.text);
    EXPECT_EQ(read.ok() ? "ok" : error_of(read.error()), c.error) << c.text;
  }
}

TEST(History, KeepsTheNewestTwoHundred) {
  std::vector<HistoryEntry> history;
  // Exactly fills the list without dropping anything. New entries go to the front, so "199" is
  // first and "0" last.
  for (int i = 0; i < 200; ++i) {
    HistoryEntry e;
    e.raw = std::to_string(i);
    add_history_entry(history, e);
  }
  EXPECT_EQ(history.size(), 200u);
  EXPECT_EQ(history.front().raw, "199");
  EXPECT_EQ(history.back().raw, "0");
  HistoryEntry newest;
  newest.raw = "new";
  add_history_entry(history, newest);
  EXPECT_EQ(history.size(), 200u);
  EXPECT_EQ(history.front().raw, "new");
  // Entry 201 pushes out the oldest, "0", which leaves "1" at the end.
  EXPECT_EQ(history.back().raw, "1");
}

TEST(History, FilterMatchesLowerCasedFields) {
  auto entry = [](const char* app, const char* raw, std::optional<std::string> text) {
    HistoryEntry e;
    e.app = app;
    e.raw = raw;
    e.text = std::move(text);
    return e;
  };
  const std::vector<HistoryEntry> entries = {
      entry("Slack", "hello", std::nullopt),
      entry("Mail", "CAFÉ au lait", "École"),
      entry("Notes", "ΟΔΟΣ", "teh"),
  };
  struct Case {
    const char* query;
    std::vector<size_t> matches;
  };
  // The query is trimmed and lowered, and a blank one matches everything. Accents count: "é" finds
  // just the Mail entry. Lowering here works on the whole text, so "ΟΔΟΣ" ends in the final sigma
  // ς and "οδος" finds it, whereas fold_unicode gives σ at that place.
  const Case cases[] = {
      {"  ", {0, 1, 2}}, {"SLACK", {0}}, {"é", {1}},       {" café ", {1}},
      {"οδος", {2}},     {"x", {}},      {"e", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<HistoryEntry> expected;
    // Matches are expected in the order of the input list.
    for (size_t i : c.matches) expected.push_back(entries[i]);
    EXPECT_EQ(HistoryEntry::filter(entries, c.query), expected) << c.query;
  }
}

// Gives a test its own new directory and removes it with its contents afterwards, so files left by
// one test cannot affect another.
class HistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must be a writable array, because mkdtemp replaces the X characters in place with the
    // name it picked.
    char pattern[] = "/tmp/history_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(HistoryFile, AnUnreadableHistoryIsSetAside) {
  const fs::path path = dir_ / "history.json";
  EXPECT_TRUE(load_history_file(path).empty());
  EXPECT_TRUE(fs::is_empty(dir_));  // a missing file changes nothing

  std::ofstream(path) << R"([{"date":1,"app":"a","raw":"r"}])";
  EXPECT_EQ(load_history_file(path).size(), 1u);
  EXPECT_TRUE(fs::exists(path));

  // An earlier set-aside file is already there, so the next load has to replace it. Reading "["
  // back below shows that the newer content won.
  std::ofstream(corrupt_history_path(path)) << "older";
  std::ofstream(path) << "[";
  EXPECT_TRUE(load_history_file(path).empty());
  EXPECT_FALSE(fs::exists(path));
  // The name is spelled out here so that a change in corrupt_history_path is noticed.
  EXPECT_EQ(*support::read_file(dir_ / "history.json.corrupt"), "[");

  // A history that cannot even be read is set aside too.
  fs::create_directories(path);
  EXPECT_TRUE(load_history_file(path).empty());
}

TEST(Suggestions, ReadAndWriteWithSortedDismissedWords) {
  // The count is the largest 64-bit unsigned value. It cannot pass through a double unchanged, so
  // it must be read and written as an integer.
  auto stored = read_suggestions(
      R"({"dismissed":["b","a","B","ab"],"suggestions":[{"lastSeen":5,"count":18446744073709551615,"word":"Sonvale"}]})");
  ASSERT_TRUE(stored.ok()) << error_of(stored.error());
  EXPECT_EQ(stored->suggestions.at(0).count, UINT64_MAX);
  // Keys are written in a fixed order, whatever the order read. The dismissed words are sorted by
  // character code, which puts the capital B before a, and "ab" before "b".
  EXPECT_EQ(*write_suggestions(*stored),
            R"({"suggestions":[{"word":"Sonvale","count":18446744073709551615,"lastSeen":5}],)"
            R"("dismissed":["B","a","ab","b"]})");
  EXPECT_EQ(*write_suggestions({}), R"({"suggestions":[],"dismissed":[]})");

  struct Case {
    const char* text;
    const char* error;
  };
  // Both top-level lists are required, even when empty. A count of -1 or 2.5 is refused, not
  // wrapped or rounded.
  const Case cases[] = {
      {R"({"suggestions":[]})", "missing field `dismissed` at line 1 column 18"},
      {R"({"dismissed":[]})", "missing field `suggestions` at line 1 column 16"},
      {R"({"suggestions":[{"word":"w","count":-1,"lastSeen":1}],"dismissed":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 38"},
      {R"({"suggestions":[{"word":"w","count":2.5,"lastSeen":1}],"dismissed":[]})",
       "invalid type: floating point `2.5`, expected u64 at line 1 column 39"},
      {R"({"suggestions":[{}],"dismissed":[]})", "missing field `word` at line 1 column 18"},
      {R"({"suggestions":[{"word":"w"}],"dismissed":[]})",
       "missing field `count` at line 1 column 28"},
  };
  for (const Case& c : cases) {
    auto read = read_suggestions(c.text);
    EXPECT_EQ(read.ok() ? "ok" : error_of(read.error()), c.error) << c.text;
  }
}

TEST(Candidates, KeepTheVoiceCommandKeyOrder) {
  const std::string text = R"([{"lesson":{"phrase":"open my notes","target":"Notes","action":)"
                           R"({"name":"Open Notes","say":["open my notes"],"when":{"app":"com.x"},)"
                           R"("steps":[{"open_app":"Notes"}]}},"date":795173400.5}])";
  auto candidates = read_candidates(text);
  ASSERT_TRUE(candidates.ok()) << error_of(candidates.error());
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ(candidates->at(0).lesson.action.steps.at(0), ActionStep::open_app("Notes"));
  // The input is already in the written form, so the round trip must reproduce it character for
  // character, including the fraction in the date.
  EXPECT_EQ(*write_candidates(*candidates), text);

  // Keys in any order when reading; missing keys reported in record order.
  auto reordered = read_candidates(
      R"([{"date":1,"lesson":{"action":{"steps":[],"name":"n"},"target":"t","phrase":"p"}}])");
  ASSERT_TRUE(reordered.ok()) << error_of(reordered.error());
  // A missing "say" is read as an empty list and written as one, while a missing "when" stays out
  // of the output.
  EXPECT_EQ(
      *write_candidates(*reordered),
      R"([{"lesson":{"phrase":"p","target":"t","action":{"name":"n","say":[],"steps":[]}},"date":1}])");

  struct Case {
    const char* text;
    const char* error;
  };
  // An inner record is checked as soon as it closes. For an empty lesson the missing phrase is
  // therefore reported at column 13, before the missing date is noticed at the outer brace.
  const Case cases[] = {
      {R"([{"date":1}])", "missing field `lesson` at line 1 column 11"},
      {R"([{"lesson":{}}])", "missing field `phrase` at line 1 column 13"},
      {R"([{"lesson":{"phrase":"p","target":"t"}}])", "missing field `action` at line 1 column 38"},
      {R"([{"lesson":{"phrase":"p","target":"t","action":{"name":"n"}}}])",
       "missing field `steps` at line 1 column 59"},
      {R"([{"lesson":{"phrase":"p","target":"t","action":{"name":"n","steps":[]}}}])",
       "missing field `date` at line 1 column 72"},
  };
  for (const Case& c : cases) {
    auto read = read_candidates(c.text);
    EXPECT_EQ(read.ok() ? "ok" : error_of(read.error()), c.error) << c.text;
  }
}

TEST(FolderList, KeepsNamesAsTheyStand) {
  // Spaces around the list are allowed. The repeated "Work" must survive, so the names cannot be
  // held in a set.
  auto folders = read_folder_list(R"( ["Work","Work","Ünïcode \"q\""] )");
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(*folders, (std::vector<std::string>{"Work", "Work", "Ünïcode \"q\""}));
  EXPECT_EQ(write_folder_list(*folders), R"(["Work","Work","Ünïcode \"q\""])");
  EXPECT_EQ(write_folder_list({}), "[]");
  EXPECT_TRUE(read_folder_list("[]")->empty());
  EXPECT_EQ(error_of(read_folder_list(R"(["a",1])").error()),
            "invalid type: integer `1`, expected a string at line 1 column 6");
}

}  // namespace
}  // namespace sonvale
