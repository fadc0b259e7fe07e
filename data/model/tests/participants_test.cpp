/*
 * Checks how people's names move between a meeting's participant list, the names on its transcript
 * lines and the owners in its summary's tasks. Most tests build a fixture meeting, set the list or
 * the lines, call one function that changes the meeting in place and compare the result. The list
 * is optional, so the tables tell an unset list from one with names. The roles Me, Others and
 * Unassigned are not people and must not enter the list through these functions.
 */
#include "data/model/participants.h"

#include <gtest/gtest.h>

#include "data/model/testing/meeting_fixtures.h"

namespace sonvale {
namespace {

using testing::kIdA;
using testing::meeting;
using testing::Names;
using testing::others;
using OptionalNames = std::optional<Names>;

TEST(Participants, AddKeepsFirstOrderAndSkipsRolesBlanksAndRepeats) {
  struct Case {
    const char* name;
    OptionalNames before;
    std::string added;
    OptionalNames after;
  };
  // Trimming covers Unicode spaces, and it happens before the role check, so " Me " is still a
  // role. Roles and repeats are compared with case, which makes "me" and "dana" names of their
  // own. A rejected name leaves an unset list unset instead of creating an empty one.
  const std::vector<Case> cases = {
      {"trimmed and appended", Names{"Ann"}, "  Dana  ", Names{"Ann", "Dana"}},
      {"creates the list", std::nullopt, "Dana", Names{"Dana"}},
      {"non-breaking and ideographic spaces trimmed", std::nullopt, "\u00a0Zoë\u3000",
       Names{"Zoë"}},
      {"repeat", Names{"Dana"}, "Dana", Names{"Dana"}},
      {"case-sensitive", Names{"Dana"}, "dana", Names{"Dana", "dana"}},
      {"Me", std::nullopt, " Me ", std::nullopt},
      {"Others", std::nullopt, "Others", std::nullopt},
      {"Unassigned", std::nullopt, "Unassigned", std::nullopt},
      {"lower-case me is a name", std::nullopt, "me", Names{"me"}},
      {"empty", std::nullopt, " \t\n", std::nullopt},
  };
  for (const Case& c : cases) {
    Meeting m = meeting(kIdA, "T", 1);
    m.participants = c.before;
    add_participant(m, c.added);
    EXPECT_EQ(m.participants, c.after) << c.name;
  }
}

TEST(Participants, RemoveByExactNameAndDropAnEmptiedList) {
  struct Case {
    OptionalNames before;
    std::string removed;
    OptionalNames after;
  };
  // Removal takes out every equal entry and does not trim its argument, so " Ann" leaves "Ann" in
  // place. A list with nothing left becomes unset, even when it was empty before the call.
  const std::vector<Case> cases = {
      {Names{"Ann", "Bo", "Ann"}, "Ann", Names{"Bo"}},
      {Names{"Ann"}, "Ann", std::nullopt},
      {Names{"Ann"}, " Ann", Names{"Ann"}},
      {Names{}, "Ann", std::nullopt},
      {std::nullopt, "Ann", std::nullopt},
  };
  for (const Case& c : cases) {
    Meeting m = meeting(kIdA, "T", 1);
    m.participants = c.before;
    remove_participant(m, c.removed);
    EXPECT_EQ(m.participants, c.after) << c.removed;
  }
}

TEST(Participants, RenameReachesListLinesAndTasks) {
  struct Case {
    const char* name;
    OptionalNames before;
    std::string from, to;
    OptionalNames after;
  };
  // The new name is trimmed and takes the old one's position. If it is already listed further on,
  // the later entry goes: Sam, Bo, Alex becomes Alex, Bo. A blank new name changes nothing, while
  // a role as the new name only removes the old entry.
  const std::vector<Case> cases = {
      {"in place", Names{"Ann", "Sam", "Bo"}, "Sam", "Alex", Names{"Ann", "Alex", "Bo"}},
      {"merges into a later entry", Names{"Sam", "Bo", "Alex"}, "Sam", "Alex", Names{"Alex", "Bo"}},
      {"unlisted name adds the new one", std::nullopt, "Sam", " Alex ", Names{"Alex"}},
      {"same after trimming", Names{"Sam"}, "Sam", "Sam ", Names{"Sam"}},
      {"empty new name", Names{"Sam"}, "Sam", "  ", Names{"Sam"}},
      {"renaming to a role takes the entry off", Names{"Sam", "Bo"}, "Sam", "Me", Names{"Bo"}},
      {"non-ASCII", Names{"Jose"}, "Jose", "José", Names{"José"}},
  };
  for (const Case& c : cases) {
    Meeting m = meeting(kIdA, "T", 1);
    m.participants = c.before;
    rename_participant(m, c.from, c.to);
    EXPECT_EQ(m.participants, c.after) << c.name;
  }

  // The owner must match as a whole, so Samuel stays when Sam is renamed. Checkbox state,
  // indentation and carriage returns have to survive the rewrite, and an unnamed line stays
  // unnamed.
  Meeting m = meeting(kIdA, "T", 1, "- [ ] Sam: a\r\n- [ ] Samuel: b\r\n  - [x] Sam: c");
  m.participants = Names{"Sam"};
  m.lines = {others(0, "hi", "Sam"), others(1, "yo", "Samuel"), others(2, "x")};
  rename_participant(m, "Sam", "Alex");
  EXPECT_EQ(*m.summary, "- [ ] Alex: a\r\n- [ ] Samuel: b\r\n  - [x] Alex: c");
  EXPECT_EQ(m.lines[0].name, "Alex");
  EXPECT_EQ(m.lines[1].name, "Samuel");
  EXPECT_EQ(m.lines[2].name, std::nullopt);
}

TEST(Participants, RenameWithALineFeedStillRewritesEveryTask) {
  Meeting m = meeting(kIdA, "T", 1, "- [ ] Sam: a\n- [ ] Sam: b");
  rename_participant(m, "Sam", "A\nB");
  EXPECT_EQ(*m.summary, "- [ ] A\nB: a\n- [ ] A\nB: b");
}

TEST(Participants, SpeakerTurnNamesConsecutiveLinesOfTheSameVoice) {
  struct Case {
    const char* name;
    std::size_t index;
    std::string given;
    std::vector<std::optional<std::string>> names;
    OptionalNames participants;
  };
  // 0 me, 1-3 unnamed others, 4 others "Bo", 5 unnamed others, 6 me.
  const std::vector<Case> cases = {
      {"middle of an unnamed turn",
       2,
       " Dana ",
       {{}, "Dana", "Dana", "Dana", "Bo", {}, {}},
       Names{"Dana"}},
      {"a named turn", 4, "Bea", {{}, {}, {}, {}, "Bea", {}, {}}, Names{"Bea"}},
      {"a line of the user names nothing but adds",
       0,
       "Dana",
       {{}, {}, {}, {}, "Bo", {}, {}},
       Names{"Dana"}},
      {"past the end still adds", 99, "Dana", {{}, {}, {}, {}, "Bo", {}, {}}, Names{"Dana"}},
      {"Me does nothing", 2, "Me", {{}, {}, {}, {}, "Bo", {}, {}}, std::nullopt},
      {"empty does nothing", 2, " ", {{}, {}, {}, {}, "Bo", {}, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Meeting m = meeting(kIdA, "T", 1);
    m.lines = {testing::me(0, "a"),  others(1, "b"), others(2, "c"),     others(3, "d"),
               others(4, "e", "Bo"), others(5, "f"), testing::me(6, "g")};
    set_speaker_turn(m, c.index, c.given);
    std::vector<std::optional<std::string>> names;
    for (const Line& l : m.lines) names.push_back(l.name);
    EXPECT_EQ(names, c.names) << c.name;
    EXPECT_EQ(m.participants, c.participants) << c.name;
  }
}

TEST(Participants, NameUnknownSpeakersKeepsGivenNames) {
  Meeting m = meeting(kIdA, "T", 1);
  // Only other speakers without a name are filled in. The empty name on the last line counts as
  // given, so it stays empty.
  m.lines = {testing::me(0, "a"), others(1, "b"), others(2, "c", "Bo"), others(3, "d", "")};
  name_unknown_speakers(m, " Ines ");
  EXPECT_EQ(m.lines[0].name, std::nullopt);
  EXPECT_EQ(m.lines[1].name, "Ines");
  EXPECT_EQ(m.lines[2].name, "Bo");
  EXPECT_EQ(m.lines[3].name, "");
  EXPECT_EQ(m.participants, Names{"Ines"});

  // A role or an empty name must leave the whole meeting as it was, lines and participants alike.
  Meeting unchanged = m;
  name_unknown_speakers(m, "Me");
  name_unknown_speakers(m, "");
  EXPECT_EQ(m, unchanged);
}

TEST(Participants, TaskOwnersBecomeParticipants) {
  Meeting m = meeting(kIdA, "T", 1,
                      "- [ ] Zoë: a\n- [ ] Unassigned: b\n- [ ] Me: c\n- [ ] : d\n- [x] Ann: e\n"
                      "- [ ] Zoë: f\n- [ ] none");
  m.participants = Names{"Ann"};
  // New owners go after the existing participants, once each: Zoë owns two tasks but is added
  // once. Roles, an empty owner and a task without an owner add nothing.
  add_task_owners_to_participants(m);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(m.participants, (Names{"Ann", "Zoë"}));

  Meeting no_notes = meeting(kIdA, "T", 1);
  add_task_owners_to_participants(no_notes);
  EXPECT_EQ(no_notes.participants, std::nullopt);
}

TEST(Participants, OwnerChoices) {
  Meeting m = meeting(kIdA, "T", 1);
  EXPECT_EQ(owner_choices(m), (Names{"Me", "Unassigned"}));
  m.participants = Names{"Ann", "Me"};
  // The list is placed between the two fixed choices as it is, so a participant called Me shows up
  // a second time.
  EXPECT_EQ(owner_choices(m), (Names{"Me", "Ann", "Me", "Unassigned"}));
}

}  // namespace
}  // namespace sonvale
