/*
 * Checks how task lines in a meeting's notes are read, counted and given a new owner. The notes
 * live in `Meeting::summary`: action_items and open_task_count read them, and assign_task rewrites
 * them in place. The zero-based line number that action_items reports is the one assign_task
 * takes. Most tests run a table of notes through one function, and the last one chains reading,
 * assigning and markdown output.
 */
#include "data/model/action_item.h"

#include <gtest/gtest.h>

#include "data/model/meeting_text.h"
#include "data/model/testing/meeting_fixtures.h"

namespace sonvale {
namespace {

using testing::kIdA;
using testing::meeting;

// The part of an ActionItem that depends on the notes text. The meeting's own fields are left out
// so the tables stay short; CarryTheMeetingAndNeedNotes checks those.
struct Task {
  std::uint64_t line;
  bool done;
  std::optional<std::string> owner;
  std::string text;
  friend bool operator==(const Task&, const Task&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Task.
// The quotes tell an empty owner ('') from an absent one (none).
void PrintTo(const Task& t, std::ostream* os) {
  *os << "{line " << t.line << (t.done ? " done" : " open") << " owner "
      << (t.owner ? "'" + *t.owner + "'" : "none") << " text '" << t.text << "'}";
}

// Keeps the order of action_items, so comparing the vectors also checks the order and number of
// tasks.
std::vector<Task> tasks_of(const Meeting& m) {
  std::vector<Task> out;
  for (const ActionItem& item : action_items(m)) {
    out.push_back(Task{item.line, item.done, item.owner, item.text});
  }
  return out;
}

TEST(ActionItems, ReadsTaskLinesOfTheNotes) {
  struct Case {
    const char* name;
    std::string notes;
    std::vector<Task> tasks;
  };
  // One character over the longest owner accepted: 32 characters before the colon make an owner,
  // 33 leave the whole text as the task.
  const std::string thirty_three(33, 'x');
  // Trailing spaces and tabs are trimmed from the text, but a carriage return stays, as in
  // "Draft\r". The limit on owners counts characters: 16 x and 16 É make 32 characters in 48 bytes
  // and still pass.
  const std::vector<Case> cases = {
      {"three lines, one not a task",
       "- [ ] Alice: Send the deck\n- [x] Me: Book room\n* [ ] Not a task",
       {{0, false, "Alice", "Send the deck"}, {1, true, "Me", "Book room"}}},
      {"indented upper-case done marker", "  - [X] Ship it", {{0, true, {}, "Ship it"}}},
      {"tab indentation and trailing blanks", "\t- [ ] Call Bo \t", {{0, false, {}, "Call Bo"}}},
      {"bare marker is no task", "- [ ] ", {}},
      {"marker without its space", "- [ ]Nope\n-[ ] Nope\n- [] Nope", {}},
      {"CR LF line ends keep the carriage return",
       "# Notes\r\n- [ ] Ann: Draft\r\n- [x] Done\r\n",
       {{1, false, "Ann", "Draft\r"}, {2, true, {}, "Done\r"}}},
      {"line numbers count empty lines", "\n\n- [ ] Third\n", {{2, false, {}, "Third"}}},
      {"owner splits at the first colon space",
       "- [ ] Re: the budget: Q3",
       {{0, false, "Re", "the budget: Q3"}}},
      {"empty owner", "- [ ] : wash up", {{0, false, "", "wash up"}}},
      {"owner of 32 characters",
       "- [ ] " + std::string(32, 'x') + ": t",
       {{0, false, std::string(32, 'x'), "t"}}},
      {"33 characters before the colon: no owner",
       "- [ ] " + thirty_three + ": t",
       {{0, false, {}, thirty_three + ": t"}}},
      {"owner length counts characters, not bytes",
       "- [ ] " + std::string(16, 'x') + "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ: t",
       {{0, false, std::string(16, 'x') + "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "t"}}},
      {"non-ASCII owner and task",
       "- [ ] Zoë: Überprüfen 日本",
       {{0, false, "Zoë", "Überprüfen 日本"}}},
      {"colon without space", "- [ ] Time 10:30 sync", {{0, false, {}, "Time 10:30 sync"}}},
      {"Unassigned is an ordinary owner here",
       "- [ ] Unassigned: later",
       {{0, false, "Unassigned", "later"}}},
      {"empty notes", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tasks_of(meeting(kIdA, "T", 1, c.notes)), c.tasks) << c.name;
  }
}

TEST(ActionItems, CarryTheMeetingAndNeedNotes) {
  Meeting m = meeting(kIdA, "Standup", 795198600, "- [ ] Ship");
  std::vector<ActionItem> items = action_items(m);
  // Fatal on a mismatch, because the lines below index into the vector.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].meeting_title, "Standup");
  EXPECT_EQ(items[0].meeting_id, m.id);
  EXPECT_EQ(items[0].meeting_date, m.started_at);
  // Here the notes are absent, not empty as in the last row of the table above; both give no
  // tasks.
  EXPECT_TRUE(action_items(meeting(kIdA, "T", 1)).empty());
  EXPECT_EQ(open_task_count(meeting(kIdA, "T", 1)), 0u);
}

TEST(ActionItems, OpenTaskCount) {
  struct Case {
    std::string notes;
    std::size_t open;
  };
  // In the first row a and d are open while b and c are done, whatever the case of the x, so the
  // count is 2.
  const std::vector<Case> cases = {
      {"- [ ] a\n- [x] b\n- [X] c\n  - [ ] d", 2},
      {"- [ ] a\r\n- [ ] b\r\n", 2},
      // The carriage return goes before trimming, so this is a bare marker.
      {"- [ ] \r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_task_count(meeting(kIdA, "T", 1, c.notes)), c.open) << c.notes;
  }
}

TEST(AssignTask, RewritesTheOwnerOfOneLine) {
  struct Case {
    const char* name;
    std::string notes;
    std::uint64_t line;
    std::string owner;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"replaces the owner, keeps indentation", "  - [ ] Bob: Fix build", 0, "Carol",
       "  - [ ] Carol: Fix build"},
      {"adds an owner", "x\n- [x] Ship\n", 1, "Zoë", "x\n- [x] Zoë: Ship\n"},
      {"open marker is searched first", "- [x] a - [ ] b", 0, "Dee", "- [x] a - [ ] Dee: b"},
      {"Unassigned is written as a name", "- [ ] Ann: t", 0, "Unassigned", "- [ ] Unassigned: t"},
      {"CR LF notes keep their line ends", "a\r\n- [ ] t\r\nb\r\n", 1, "Me",
       "a\r\n- [ ] Me: t\r\nb\r\n"},
      {"no marker on the line", "plain\n", 0, "Carol", "plain\n"},
      {"index past the last line", "- [ ] t\n", 2, "Carol", "- [ ] t\n"},
      {"index of the final empty line", "- [ ] t\n", 1, "Carol", "- [ ] t\n"},
  };
  for (const Case& c : cases) {
    // Built anew for each row, since assign_task edits the meeting it is given.
    Meeting m = meeting(kIdA, "T", 1, c.notes);
    assign_task(m, c.line, c.owner);
    EXPECT_EQ(m.summary, c.expected) << c.name;
  }
  // Absent notes must stay absent and not turn into an empty string.
  Meeting without_notes = meeting(kIdA, "T", 1);
  assign_task(without_notes, 0, "Carol");
  EXPECT_FALSE(without_notes.summary.has_value());
}

// The notes a user edits go through every step of the task workflow and
// still read as the same tasks.
TEST(ActionItems, RoundTripThroughAssignmentAndMarkdown) {
  Meeting m = meeting(kIdA, "Planung", 1,
                      "# Planung\r\n\r\n- [ ] Jürgen: Angebot senden\r\n  - [x] 完成\r\n");
  std::vector<ActionItem> before = action_items(m);
  ASSERT_EQ(before.size(), 2u);
  // Passes the line in the notes (3), not the position in the list of items (1).
  assign_task(m, before[1].line, "Ana María");

  std::string md = markdown(m);
  Meeting reread = meeting(kIdA, "Planung", 1, md);
  std::vector<ActionItem> after = action_items(reread);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].owner, "Jürgen");
  EXPECT_EQ(after[0].text, "Angebot senden\r");
  EXPECT_FALSE(after[0].done);
  EXPECT_EQ(after[1].owner, "Ana María");
  EXPECT_EQ(after[1].text, "完成\r");
  EXPECT_TRUE(after[1].done);
  // Holds only if markdown puts no extra lines ahead of the tasks.
  EXPECT_EQ(after[1].line, before[1].line);
}

}  // namespace
}  // namespace sonvale
