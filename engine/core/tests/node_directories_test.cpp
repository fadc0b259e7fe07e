/*
 * Tests lookups in directories keyed by index and generation together, and the walk from a node up
 * to its root. FakeJournal and FakeSlots stand in for the journal and the slot table, so a test
 * sets the saved directory and the parents directly. node_path joins two sources: the slots answer
 * a node's parent, and that parent's order tree answers the node's position.
 */
#include "engine/core/node_directories.h"

#include <gtest/gtest.h>

#include <map>

namespace telso {
namespace {

struct FakeJournal {
  const Directory<int>* saved = nullptr;
  const Directory<int>* first_saved_root() const { return saved; }
};

std::uint64_t key(std::uint32_t index, std::uint32_t generation) {
  return CoreId{index, generation}.identity_key();
}

TEST(NodeDirectories, AFailedTurnReadsTheMarkedDirectory) {
  Directory<int> live;
  live.insert(key(1, 1), 10);
  Directory<int> marked;
  marked.insert(key(1, 1), 5);
  const Directory<int> empty;

  struct Case {
    CoreStatus status;
    const Directory<int>* saved;
    std::optional<int> want;
  };
  // After a failed status a saved directory decides alone: an empty one answers nothing, even
  // though the live one holds the key. A journal without a saved directory falls back to the live
  // value 10.
  const Case cases[] = {
      {CoreStatus::Success, &marked, 10},
      {CoreStatus::StaleSlot, &marked, 5},
      {CoreStatus::StaleSlot, nullptr, 10},  // no mark entry: the live one
      {CoreStatus::StaleSlot, &empty, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeJournal journal{c.saved};
    const int* got = directory_find_slot(live, journal, c.status, 1, 1);
    EXPECT_EQ(got == nullptr ? std::nullopt : std::optional<int>(*got), c.want);
  }
  FakeJournal none;
  EXPECT_EQ(directory_find_slot(live, none, CoreStatus::Success, 1, 2), nullptr);
}

TEST(NodeDirectories, OrderTreesAreMadeOnFirstUseAndCopiedOnWrite) {
  Directory<OrderTree> trees;
  OrderTree& t = directory_order_tree(trees, 4, 1);
  ASSERT_TRUE(order_tree_insert(t, 0, {9, 1}, 1).ok());
  const Directory<OrderTree> mark = trees;
  // The write after the copy goes through a new lookup, not through t; the mark must keep its one
  // child while the live tree gets a second.
  ASSERT_TRUE(order_tree_insert(directory_order_tree(trees, 4, 1), 1, {10, 1}, 1).ok());
  EXPECT_EQ(directory_order_tree(trees, 4, 1).count(), 2u);
  EXPECT_EQ(mark.find(key(4, 1))->count(), 1u);
}

TEST(NodeDirectories, CheckLiveRefusesOldStampsAndMissingRecords) {
  Directory<int> records;
  records.insert(key(2, 1), 20);
  records.insert(key(3, 1), 30);
  const std::vector<StampedId> listed = {{{2, 1}, 4}, {{3, 1}, 9}};
  // Stamp 4 is below the asked 5, so the record is refused although it exists; stamp 9 passes.
  // Node 7 is neither listed nor recorded.
  EXPECT_EQ(directory_check_live(records, listed, 5, 2, 1).error(), CoreStatus::StaleBase);
  EXPECT_EQ(**directory_check_live(records, listed, 5, 3, 1), 30);
  EXPECT_EQ(directory_check_live(records, listed, 5, 7, 1).error(), CoreStatus::StaleBase);
}

struct FakeSlots {
  std::map<std::uint32_t, std::optional<CoreId>> parents;
  // Known slots have generation 1 here. The error is for an unknown index or another generation,
  // while an empty optional inside a success marks a root.
  support::Result<std::optional<CoreId>, CoreStatus> parent_of(CoreId id) const {
    auto it = parents.find(id.index);
    if (it == parents.end() || id.generation != 1) return support::Err{CoreStatus::StaleSlot};
    return it->second;
  }
};

TEST(NodeDirectories, NodePathListsPositionsFromTheRoot) {
  // root 0 > {1, 2}; 2 > {5, 6, 7}
  FakeSlots slots;
  slots.parents = {{0, std::nullopt}, {1, CoreId{0, 1}}, {2, CoreId{0, 1}},
                   {5, CoreId{2, 1}}, {6, CoreId{2, 1}}, {7, CoreId{2, 1}}};
  Directory<OrderTree> children;
  for (std::uint32_t c : {1u, 2u}) {
    OrderTree& t = directory_order_tree(children, 0, 1);
    ASSERT_TRUE(order_tree_insert(t, t.count(), {c, 1}, 1).ok());
  }
  for (std::uint32_t c : {5u, 6u, 7u}) {
    OrderTree& t = directory_order_tree(children, 2, 1);
    ASSERT_TRUE(order_tree_insert(t, t.count(), {c, 1}, 1).ok());
  }
  // Node 7 is third under 2, and 2 is second under 0; positions start at 0, so the path from the
  // root is 1, 2. The root itself has no position and gives an empty path.
  EXPECT_EQ(*node_path(slots, children, 7, 1), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(node_path(slots, children, 0, 1)->empty());
  EXPECT_EQ(node_path(slots, children, 7, 2).error(), CoreStatus::StaleSlot);

  slots.parents[8] = CoreId{3, 1};  // a parent without a children list
  slots.parents[3] = std::nullopt;
  EXPECT_EQ(node_path(slots, children, 8, 1).error(), CoreStatus::InvalidPlan);

  slots.parents[9] = CoreId{2, 1};  // listed under 2 by its slot, not by the tree
  EXPECT_EQ(node_path(slots, children, 9, 1).error(), CoreStatus::StaleBase);
}

TEST(NodeDirectories, AParentCycleIsRefused) {
  FakeSlots slots;
  // Each of the two nodes is listed in the other's tree below, so a missing list or a missing
  // entry cannot end the walk before the cycle is noticed.
  slots.parents = {{1, CoreId{2, 1}}, {2, CoreId{1, 1}}};
  Directory<OrderTree> children;
  ASSERT_TRUE(order_tree_insert(directory_order_tree(children, 2, 1), 0, {1, 1}, 1).ok());
  ASSERT_TRUE(order_tree_insert(directory_order_tree(children, 1, 1), 0, {2, 1}, 1).ok());
  EXPECT_EQ(node_path(slots, children, 1, 1).error(), CoreStatus::CycleDetected);
}

TEST(NodeDirectories, IdentityKeysTellGenerationsApart) {
  Directory<int> records;
  directory_insert_node_record(records, key(3, 1), 31);
  directory_insert_node_record(records, key(3, 2), 32);
  EXPECT_EQ(*directory_find_identity(records, 3, 1), 31);
  EXPECT_EQ(*directory_find_identity(records, 3, 2), 32);
  EXPECT_EQ(directory_find_identity(records, 3, 3), nullptr);
  directory_record_mut(records, 3, 2) = 320;
  EXPECT_EQ(*directory_find_identity(records, 3, 2), 320);
}

TEST(NodeDirectoriesDeathTest, AMissingValidatedRecordStops) {
  Directory<int> records;
  // The function answers a reference and so cannot report a missing record as null; the id must
  // have been checked before the call.
  EXPECT_DEATH((void)directory_record_mut(records, 1, 1), "validated source");
}

}  // namespace
}  // namespace telso
