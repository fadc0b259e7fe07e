/*
 * Checks how a spoken phrase becomes a saved voice command, on disk and in the store's list of
 * actions. A save answers with an error, with an empty value when the phrase is already known, or
 * with an undo record that holds the file's text before and after. Phrases for the same steps and
 * scope gather in one command file. A successful save also tidies the stored candidates, and a
 * store without a data directory learns in memory only.
 */
#include "data/store/learned_command.h"

#include <gtest/gtest.h>

#include "data/store/testing/store_fixtures.h"
#include "data/voice/action_library.h"
#include "data/voice/stored_candidate.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

class LearnedCommandTest : public testing::StoreDirTest {
 protected:
  LearnedCommandTest() {
    fs::create_directories(at("Actions"));
    store_ = SonvaleStore::load(dir());
  }

  // The say list stays empty, so a phrase found in the store afterwards must have come through the
  // learned list.
  static LearnedCommand open_notes(std::string phrase) {
    VoiceAction action;
    action.name = "Open Notes";
    action.steps = {ActionStep::open_app("Notes")};
    return LearnedCommand{std::move(phrase), "Notes", std::move(action)};
  }
  // Builds the same single step as open_notes when the app is "Notes". Unlike there, the say list
  // is filled, and the candidate is still recognized as the one learned.
  static StoredCandidate candidate(std::string phrase, std::string app, double date) {
    VoiceAction action;
    action.name = "Open " + app;
    action.say = {phrase};
    action.steps = {ActionStep::open_app(app)};
    return StoredCandidate{Lesson{std::move(phrase), app, std::move(action)}, CfDate{date}};
  }

  SonvaleStore store_;
  // A fixed present, so the ages of candidates come out exactly.
  const CfDate now_{800'000'000};
};

TEST_F(LearnedCommandTest, ANewCommandFileThenMorePhrasesForTheSameCommand) {
  auto first = save_learned_command(store_, open_notes("i have an idea"), now_);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->has_value());
  const LearnedUndo undo = **first;
  EXPECT_EQ(undo.phrase, "i have an idea");
  EXPECT_EQ(undo.target, "Notes");
  EXPECT_EQ(undo.file_path, at("Actions/open-notes.json").string());
  // There was no file before this save, so the earlier text is absent rather than empty. The later
  // text equals the whole file on disk.
  EXPECT_EQ(undo.before, std::nullopt);
  EXPECT_EQ(undo.after, get("Actions/open-notes.json"));
  ASSERT_EQ(store_.actions.size(), 1u);
  EXPECT_TRUE(store_.actions[0].action.say.empty());
  EXPECT_EQ(store_.actions[0].action.learned, std::vector<std::string>{"i have an idea"});

  // The same phrase again: already saved, nothing written.
  auto again = save_learned_command(store_, open_notes("i have an idea"), now_);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());

  // Another phrase for the same steps and scope joins that command's file.
  const std::string before = get("Actions/open-notes.json");
  auto second = save_learned_command(store_, open_notes("write it down"), now_);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ((*second)->file_path, undo.file_path);
  // For a file that already existed, the undo record carries its complete former text.
  EXPECT_EQ((*second)->before, before);
  EXPECT_EQ((*second)->after, get("Actions/open-notes.json"));
  EXPECT_EQ(files(), std::vector<std::string>{"Actions/open-notes.json"});
  ASSERT_EQ(store_.actions.size(), 1u);
  EXPECT_EQ(store_.actions[0].action.learned,
            (std::vector<std::string>{"i have an idea", "write it down"}));

  // Another scope is another command.
  LearnedCommand scoped = open_notes("write it down");
  // Same name, phrase and steps, but limited to one app. It must not merge with the general
  // command, and as open-notes.json is taken the new file gets the suffix "-2".
  scoped.action.when = ActionScope{"com.example.editor", std::nullopt};
  auto third = save_learned_command(store_, scoped, now_);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ((*third)->file_path, at("Actions/open-notes-2.json").string());
  EXPECT_EQ(store_.actions.size(), 2u);
}

TEST_F(LearnedCommandTest, CandidatesLoseOldLessonsAndTheOneLearned) {
  // Dates count in seconds. At 30 * 86,400 seconds a candidate is already too old, while at 29
  // days it stays.
  const double day = 86'400;
  const std::vector<StoredCandidate> stored = {
      candidate("i have an idea", "Notes", now_.seconds - day),       // the one learned
      candidate("play something", "Music", now_.seconds - 30 * day),  // exactly 30 days: gone
      candidate("check mail", "Mail", now_.seconds - 29 * day),       // kept
      candidate("i have an idea", "Mail", now_.seconds),              // other steps: kept
  };
  put("Actions/.candidates.json", *write_candidates(stored));
  ASSERT_TRUE(save_learned_command(store_, open_notes("i have an idea"), now_).ok());
  auto left = read_candidates(get("Actions/.candidates.json"));
  ASSERT_TRUE(left.ok());
  // The last candidate shares the learned phrase but opens Mail, so phrase and steps both have to
  // match for removal. The survivors keep their order.
  EXPECT_EQ(*left, (std::vector<StoredCandidate>{stored[2], stored[3]}));

  // Nothing to drop, or a file that cannot be read: left byte for byte.
  const std::string kept = get("Actions/.candidates.json");
  ASSERT_TRUE(save_learned_command(store_, open_notes("note this"), now_).ok());
  EXPECT_EQ(get("Actions/.candidates.json"), kept);
  put("Actions/.candidates.json", "[{\"lesson\":");
  // Learning succeeds even though the candidates are cut-off JSON: tidying them is secondary and
  // must not fail the save or overwrite the file.
  ASSERT_TRUE(save_learned_command(store_, open_notes("note that"), now_).ok());
  EXPECT_EQ(get("Actions/.candidates.json"), "[{\"lesson\":");
}

TEST_F(LearnedCommandTest, AFileErrorIsTheAnswerAndNothingIsLearned) {
  // A file where the "Actions" folder should be: no command file can be made.
  fs::remove_all(at("Actions"));
  // An ordinary file under this name blocks the folder, which forces the write to fail.
  put("Actions", "not a folder");
  auto refused = save_learned_command(store_, open_notes("i have an idea"), now_);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
  // A failed write must not leave the command in memory either, or the store and the disk would
  // disagree.
  EXPECT_TRUE(store_.actions.empty());
  EXPECT_EQ(get("Actions"), "not a folder");
}

TEST(LearnedCommandInMemory, WithoutADataDirectory) {
  SonvaleStore store = SonvaleStore::create();
  VoiceAction action;
  action.name = "Open Notes";
  action.steps = {ActionStep::open_app("Notes")};
  auto saved =
      save_learned_command(store, LearnedCommand{"i have an idea", "Notes", action}, CfDate{0});
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(saved->has_value());
  // With no file involved both texts are absent, yet an undo record is returned and the command is
  // usable at once.
  EXPECT_EQ((*saved)->before, std::nullopt);
  EXPECT_EQ((*saved)->after, std::nullopt);
  ASSERT_EQ(store.actions.size(), 1u);
  EXPECT_EQ(store.actions[0].action.learned, std::vector<std::string>{"i have an idea"});
  EXPECT_EQ(store.actions[0].modified, CfDate{0});
  // The second phrase joins the existing action instead of adding one, and the modified time moves
  // from 0 to 60.
  ASSERT_TRUE(save_learned_command(store, LearnedCommand{"jot", "Notes", action}, CfDate{60}).ok());
  EXPECT_EQ(store.actions[0].modified, CfDate{60});
  EXPECT_EQ(store.actions[0].action.learned, (std::vector<std::string>{"i have an idea", "jot"}));
}

}  // namespace
}  // namespace sonvale
