/*
 * Follows tasks from the checkbox lines of meeting summaries to the filtered and grouped lists
 * built from them, and checks the tone given to each person. Helpers reduce items to their texts
 * and groups to their keys, so that a comparison shows order and content at once. Filtering keeps
 * the order of its input, whereas grouping sorts for itself.
 */
#include "data/model/task_groups.h"

#include <gtest/gtest.h>

#include "data/model/person_tone.h"
#include "data/model/testing/meeting_fixtures.h"

namespace sonvale {
namespace {

using testing::kIdA;
using testing::kIdB;
using testing::kIdC;
using testing::meeting;
using testing::Names;

std::vector<std::string> texts(const std::vector<ActionItem>& items) {
  std::vector<std::string> out;
  for (const ActionItem& i : items) out.push_back(i.text);
  return out;
}

std::vector<std::string> keys(const std::vector<TaskGroup>& groups) {
  std::vector<std::string> out;
  for (const TaskGroup& g : groups) out.push_back(g.key);
  return out;
}

// Built on first use and then shared by reference, so tests must not rely on changing it.
const std::vector<Meeting>& meetings() {
  static const std::vector<Meeting> all = {
      meeting(kIdB, "Older", 100,
              "- [ ] Me: b-mine\n- [x] Me: b-done\n- [ ] ME: b-shout\n- [ ] b-nobody"),
      meeting(kIdA, "Newer", 200, "- [X] Zoë: a-done\r\n- [ ] me: a-lower\r\n- [ ] Me: a-mine\r\n"),
      meeting(kIdC, "No notes", 300),
  };
  return all;
}

TEST(TaskLists, FiltersKeepMeetingAndLineOrder) {
  struct Case {
    TaskFilter filter;
    std::vector<std::string> texts;
  };
  // Mine means open and owned by exactly "Me"; "ME" and "me" count as other people. Both [x] and
  // [X] are done. Summaries are split at line feeds only, which is why the texts of the second
  // meeting end in a carriage return.
  const std::vector<Case> cases = {
      {TaskFilter::Mine, {"b-mine", "a-mine\r"}},
      {TaskFilter::Open, {"b-mine", "b-shout", "b-nobody", "a-lower\r", "a-mine\r"}},
      {TaskFilter::Done, {"b-done", "a-done\r"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(filtered_action_items(meetings(), c.filter)), c.texts)
        << static_cast<int>(c.filter);
  }
  EXPECT_EQ(open_action_items(meetings()), filtered_action_items(meetings(), TaskFilter::Open));
  EXPECT_TRUE(open_action_items({}).empty());
}

TEST(TaskGroups, ByMeetingNewestFirstThenIdOrder) {
  std::vector<Meeting> ms = {
      meeting(kIdC, "C", 100, "- [ ] c"),
      meeting(kIdB, "B", 200, "- [ ] b0\n- [ ] b1"),
      meeting(kIdA, "A", 100, "- [ ] a"),
  };
  std::vector<ActionItem> items = open_action_items(ms);
  std::reverse(items.begin(), items.end());  // lines arrive out of order
  std::vector<TaskGroup> groups = task_groups(items, TaskGrouping::ByMeeting);
  // B is the newest. A and C share the date 100, so their ids decide.
  EXPECT_EQ(keys(groups),
            (std::vector<std::string>{std::string(kIdB), std::string(kIdA), std::string(kIdC)}));
  EXPECT_EQ(texts(groups[0].items), (std::vector<std::string>{"b0", "b1"}));
  EXPECT_EQ(groups[0].title, "B");
  EXPECT_EQ(groups[0].date, CfDate{200});
  EXPECT_EQ(groups[0].meeting_id, ms[1].id);
}

TEST(TaskGroups, ByOwnerMeFirstNamedAlphabeticallyNobodyLast) {
  std::vector<Meeting> ms = {
      meeting(kIdA, "Old", 100, "- [ ] Me: m-old\n- [ ] bob: b\n- [ ] Unassigned: u\n- [ ] x1"),
      meeting(kIdB, "New", 200,
              "- [ ] alice: l\n- [ ] Alice: A2\n- [ ] Me: m-new1\n- [ ] : empty\n"
              "- [ ] Me: m-new2\n- [ ] Émile: e\n- [ ] Alice: A1"),
  };
  std::vector<TaskGroup> groups = task_groups(open_action_items(ms), TaskGrouping::ByOwner);
  // Names sort without regard to case, with the capital first on a tie, and É comes after the
  // ASCII letters. A task whose owner is literally "Unassigned" is sorted among the names, apart
  // from the final group for tasks without an owner; both have the same title, so only the key
  // tells them apart.
  EXPECT_EQ(keys(groups),
            (std::vector<std::string>{"owner-Me", "owner-Alice", "owner-alice", "owner-bob",
                                      "owner-Unassigned", "owner-Émile", "owner-"}));
  std::vector<std::string> titles;
  for (const TaskGroup& g : groups) {
    titles.push_back(g.title);
    EXPECT_FALSE(g.date || g.meeting_id) << g.key;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Me", "Alice", "alice", "bob", "Unassigned", "Émile",
                                              "Unassigned"}));
  // Newer meeting first, then line order; absent and empty owners together.
  EXPECT_EQ(texts(groups[0].items), (std::vector<std::string>{"m-new1", "m-new2", "m-old"}));
  EXPECT_EQ(texts(groups[1].items), (std::vector<std::string>{"A2", "A1"}));
  EXPECT_EQ(texts(groups.back().items), (std::vector<std::string>{"empty", "x1"}));
}

TEST(TaskGroups, NoItemsNoGroups) {
  EXPECT_TRUE(task_groups({}, TaskGrouping::ByMeeting).empty());
  EXPECT_TRUE(task_groups({}, TaskGrouping::ByOwner).empty());
}

TEST(PersonTone, RolesParticipantsAndStableHash) {
  const Names participants = {"Ann", "Bo", "Cy", "Di", "Ed", "Flo"};
  struct Case {
    std::string name;
    std::string_view tone;
  };
  // Participants take one of five tones by position, so Flo at index 5 wraps round to c0. Other
  // names use the hash modulo 5: 5863607 gives 2. The hash runs over UTF-8 bytes and must be wider
  // than 32 bits, as 6384802716 gives 1 but its low 32 bits would give 0.
  const std::vector<Case> cases = {
      {"Me", "me"},
      {"", "unknown"},
      {"Others", "unknown"},
      {"Unassigned", "unknown"},
      {"Ann", "c0"},
      {"Ed", "c4"},
      {"Flo", "c0"},
      // djb2("me") = 5863607 and djb2("Zoë") = 6384802716.
      {"me", "c2"},
      {"Zoë", "c1"},
  };
  for (const Case& c : cases) EXPECT_EQ(person_tone(c.name, participants), c.tone) << c.name;
  // With a repeated name the first position counts: 1, not 2.
  EXPECT_EQ(person_tone("Ann", {"Bo", "Ann", "Ann"}), "c1");
}

}  // namespace
}  // namespace sonvale
