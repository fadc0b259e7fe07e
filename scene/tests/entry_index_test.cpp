/*
 * Keeps a set of Entry rows and checks how the index and the inactive and modal node sets follow
 * changes to them. Entries::revise stands in for a revision's apply: it works out the changes
 * against the held rows, updates those rows, and then updates the index from both. The tests
 * revise step by step and compare node sets or the visits naming a node; the last one calls
 * entry_changes directly.
 */
#include "scene/entry_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "scene/scene_tables.h"

namespace telso {
namespace {

SideRow entry_row(const scene_row::Entry& e) {
  SideRow row{std::vector<std::uint8_t>(sizeof e), "https://example.test/"};
  std::memcpy(row.record.data(), &e, sizeof e);
  return row;
}

// Fields not given are zero, so an entry has no outlet, modal group or presented stack unless a
// test sets one. Presentation 1 lets the active entry count as modal; tests of plain entries set
// it back to 0.
scene_row::Entry entry(std::uint64_t visit, std::uint32_t node, std::uint32_t order) {
  scene_row::Entry e{};
  e.visit = visit;
  e.node = node;
  e.order = order;
  e.presentation = 1;
  return e;
}

// The held Entry rows with their index and node sets, changed the way a
// revision's apply changes them.
struct Entries {
  std::map<std::uint64_t, SideRow> held;
  EntryIndex index;
  // These hold node ids, while the rows are keyed by visit; several entries may stand behind one
  // id.
  std::set<std::uint32_t> inactive, modal;

  void revise(const std::vector<scene_row::Entry>& rows,
              const std::vector<std::uint64_t>& removed_visits = {}) {
    std::map<std::uint64_t, SideRow> change;
    for (const auto& e : rows) change[e.visit] = entry_row(e);
    std::vector<scene_row::Removal> removals;
    for (std::uint64_t v : removed_visits) removals.push_back({v, kEntryTable, 0});
    // One bit for each table that has removals. Without the entry table's bit, entry_changes
    // passes over the removals.
    const std::uint64_t tables = removals.empty() ? 0 : std::uint64_t{1} << kEntryTable;
    // Must run before held is touched, because it compares the new rows with the old ones.
    const auto changes = entry_changes(held, change, removals, tables);
    // Erasing comes before inserting, so a visit both removed and republished in one revision ends
    // up held.
    for (std::uint64_t v : removed_visits) held.erase(v);
    for (auto& [v, row] : change) held.insert_or_assign(v, std::move(row));
    // Runs last because it reads the rows as they stand after the revision.
    update_entry_index(index, changes, held, inactive, modal);
  }
};

using Nodes = std::set<std::uint32_t>;
using Visits = std::vector<std::uint64_t>;

TEST(EntryIndex, PushingOntoAStackMakesTheNewTopActiveAndThePreviousInactive) {
  Entries e;
  e.revise({entry(1, 11, 1)});
  EXPECT_EQ(e.modal, Nodes{11});
  EXPECT_EQ(e.inactive, Nodes{});
  e.revise({entry(2, 12, 2)});
  EXPECT_EQ(e.modal, Nodes{12});
  EXPECT_EQ(e.inactive, Nodes{11});
  // Popping brings the earlier entry back.
  e.revise({}, {2});
  EXPECT_EQ(e.modal, Nodes{11});
  EXPECT_EQ(e.inactive, Nodes{});
}

// Order 4 is shared by two entries and both count as the top; order 1 lies below them.
TEST(EntryIndex, EntriesSharingTheTopOrderAreBothActive) {
  Entries e;
  e.revise({entry(1, 11, 4), entry(2, 12, 4), entry(3, 13, 1)});
  EXPECT_EQ(e.modal, (Nodes{11, 12}));
  EXPECT_EQ(e.inactive, Nodes{13});
}

TEST(EntryIndex, PresentedStacksDecideWhatIsActive) {
  Entries e;
  e.revise({entry(1, 11, 1)});
  // A presented entry with an outlet: only presented stacks stay active.
  auto presented = entry(2, 12, 1);
  // Both entries have order 1, so it is the presented stack and not the order that puts entry 1
  // among the inactive.
  presented.presented_stack = 1;
  presented.outlet = 40;
  e.revise({presented});
  EXPECT_EQ(e.modal, Nodes{12});
  EXPECT_EQ(e.inactive, Nodes{11});
  // The last presented entry without an outlet: every recomputed entry is
  // inactive.
  auto bare = entry(3, 13, 2);
  // Order 2 puts this entry after the earlier presented one, and its outlet stays 0. That leaves
  // no active entry, itself included.
  bare.presented_stack = 1;
  e.revise({bare});
  EXPECT_EQ(e.modal, Nodes{});
  EXPECT_EQ(e.inactive, (Nodes{11, 12, 13}));
}

TEST(EntryIndex, OnlyModalOrFullyPresentedActiveEntriesHaveAStatus) {
  Entries e;
  // The only entry is active but not modal, so its node belongs in neither set.
  auto plain = entry(1, 11, 1);
  plain.presentation = 0;
  e.revise({plain});
  EXPECT_EQ(e.modal, Nodes{});
  EXPECT_EQ(e.inactive, Nodes{});
  // A modal entry decides the active one by its group and order.
  auto modal = entry(2, 12, 1);
  modal.presentation = 0;
  modal.modal_group = 5;
  modal.column = 1;
  e.revise({modal});
  EXPECT_EQ(e.modal, Nodes{12});
  // Node 11 becomes inactive although its own row was not revised: a change to one entry can alter
  // the status of others.
  EXPECT_EQ(e.inactive, Nodes{11});
}

TEST(EntryIndex, ANodeOfTwoEntriesLeavesTheInactiveSetWithTheLastOfThem) {
  Entries e;
  // Entries 1 and 2 share node 11 and both lie under order 3. The node may leave the inactive set
  // only when neither is left, so dropping it at the first removal would be wrong.
  e.revise({entry(1, 11, 1), entry(2, 11, 2), entry(3, 12, 3)});
  EXPECT_EQ(e.inactive, Nodes{11});
  e.revise({}, {1});
  EXPECT_EQ(e.inactive, Nodes{11});
  e.revise({}, {2});
  EXPECT_EQ(e.inactive, Nodes{});
  EXPECT_EQ(e.modal, Nodes{12});
}

// An entry names a node through its node field or its outlet, so entry 3 is listed under both 12
// and 11 and must leave both lists when removed.
TEST(EntryIndex, EntriesNamingANodeFollowInsertsMovesAndRemovals) {
  Entries e;
  auto outlet_entry = entry(3, 12, 1);
  outlet_entry.outlet = 11;
  e.revise({entry(1, 11, 1), entry(2, 11, 2), outlet_entry});
  EXPECT_EQ(entries_naming(e.index, 11), (Visits{1, 2, 3}));
  EXPECT_EQ(entries_naming(e.index, 12), Visits{3});
  // Moving an entry has to take it off the old node's list as well as add it to the new one.
  e.revise({entry(2, 13, 2)});  // entry 2 moves to node 13
  EXPECT_EQ(entries_naming(e.index, 11), (Visits{1, 3}));
  EXPECT_EQ(entries_naming(e.index, 13), Visits{2});
  e.revise({}, {1, 3});
  EXPECT_EQ(entries_naming(e.index, 11), Visits{});
  EXPECT_EQ(entries_naming(e.index, 12), Visits{});
  EXPECT_EQ(entries_naming(e.index, 13), Visits{2});
}

TEST(EntryIndex, ChangesOutsideTheIndexedFieldsListNothing) {
  Entries e;
  e.revise({entry(1, 11, 1)});
  auto moved_url = entry(1, 11, 1);
  moved_url.route = 9;
  // The change is never applied, so each comparison below is against the held row with order 1.
  std::map<std::uint64_t, SideRow> change{{1, entry_row(moved_url)}};
  change[1].text = "https://example.test/other";
  EXPECT_TRUE(entry_changes(e.held, change, {}, 0).empty());
  // The order's top bit is not indexed either.
  change[1] = entry_row(entry(1, 11, 1 | 0x80000000u));
  EXPECT_TRUE(entry_changes(e.held, change, {}, 0).empty());
  change[1] = entry_row(entry(1, 11, 2));
  EXPECT_EQ(entry_changes(e.held, change, {}, 0).size(), 1u);
  // A removal lists the held row only when its table's bit is set and the
  // change does not republish it.
  const std::vector<scene_row::Removal> removal{{1, kEntryTable, 0}};
  EXPECT_TRUE(entry_changes(e.held, {}, removal, 0).empty());
  EXPECT_EQ(entry_changes(e.held, {}, removal, 1u << kEntryTable).size(), 1u);
}

}  // namespace
}  // namespace telso
