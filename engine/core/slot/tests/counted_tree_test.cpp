/*
 * Checks the counted tree over integer values: access by position, key limits and removal, nodes
 * at the wrong level, and refused memory. Tree keeps nodes and values in separate pools, so the
 * live counts show whether a change released what it dropped. Reads go through handles that
 * value_of turns into optional integers, where a missing record compares as none.
 */
#include "engine/core/slot/counted_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "engine/core/slot/tests/failing_new.h"

namespace telso {
namespace {

using Node = CountedNode<std::uint32_t>;
using Root = std::optional<CountedHandle<std::uint32_t>>;

struct Tree {
  PoolRef<Node> nodes = SharedPool<Node>::create();
  PoolRef<std::uint32_t> values = SharedPool<std::uint32_t>::create();
  Root root;

  // The value has its pool entry before the tree is touched; when the set fails, that entry goes
  // with the handle passed in.
  CoreStatus put(std::uint32_t key, std::uint32_t value) {
    auto h = reserve_and_insert(values, value);
    if (!h.ok()) return h.error();
    return counted_tree_set(nodes, root, key, std::move(h).value());
  }
  CoreStatus erase(std::uint32_t key) { return counted_tree_set(nodes, root, key, {}); }
};

std::optional<std::uint32_t> value_of(const std::optional<PoolHandle<std::uint32_t>>& h) {
  if (!h.has_value()) return std::nullopt;
  return h->pool()->read(h->index(), [](std::uint32_t v) { return v; });
}

// Looks up every possible key instead of using counted_tree_nth, so a wrong slot count cannot hide
// a record.
std::map<std::uint32_t, std::uint32_t> contents(const Root& root) {
  std::map<std::uint32_t, std::uint32_t> out;
  for (std::uint32_t key = 0; key < kIndexLimit; ++key) {
    if (auto v = value_of(counted_tree_lookup(root, key))) out[key] = *v;
  }
  return out;
}

TEST(CountedTree, NthWalksTheCountsAndAnswersNoneAtTheTotal) {
  Tree t;
  for (std::uint32_t key : {3u, 17u, 4096u, 65535u})
    ASSERT_EQ(t.put(key, key * 10), CoreStatus::Success);
  EXPECT_EQ(counted_node_count(*t.root), 4u);
  EXPECT_EQ(value_of(counted_tree_nth(t.root, 0)), 30u);
  EXPECT_EQ(value_of(counted_tree_nth(t.root, 1)), 170u);
  // The root's slots 0, 1 and 15 count 2, 1 and 1. Position 2 skips slot 0, becomes 0 and lands in
  // slot 1, which holds key 4096.
  EXPECT_EQ(value_of(counted_tree_nth(t.root, 2)), 40960u);
  EXPECT_EQ(value_of(counted_tree_nth(t.root, 3)), 655350u);
  EXPECT_FALSE(counted_tree_nth(t.root, 4).has_value());
  EXPECT_FALSE(counted_tree_nth(Root{}, 0).has_value());
}

TEST(CountedTree, KeysPastTheLastLevelAndRemovals) {
  Tree t;
  EXPECT_EQ(t.put(65536, 1), CoreStatus::OutOfBounds);
  EXPECT_FALSE(counted_tree_lookup(t.root, 65536).has_value());
  ASSERT_EQ(t.put(65535, 7), CoreStatus::Success);
  EXPECT_EQ(value_of(counted_tree_lookup(t.root, 65535)), 7u);
  EXPECT_EQ(t.nodes->live_count(), 4u);  // slots 15, 15, 15, 15
  ASSERT_EQ(t.put(65534, 8), CoreStatus::Success);
  // 65534 differs from 65535 only in its last digit, 14 against 15, so it joins the same leaf
  // group.
  EXPECT_EQ(t.nodes->live_count(), 4u);
  ASSERT_EQ(t.erase(65535), CoreStatus::Success);
  // The emptied leaf group clears its link, which makes the slot above count 0, and so on up to
  // the root.
  ASSERT_EQ(t.erase(65534), CoreStatus::Success);  // the last record: every node released
  EXPECT_FALSE(t.root.has_value());
  EXPECT_EQ(t.nodes->live_count(), 0u);
  EXPECT_EQ(t.values->live_count(), 0u);
  EXPECT_EQ(t.erase(12), CoreStatus::Success);  // removing from an empty tree
}

// Nodes of the wrong kind for their level: a lookup answers none, a set 24.
TEST(CountedTree, NodesOfTheWrongKindForTheirLevel) {
  Tree t;
  Node top_leaf_group;
  top_leaf_group.kind = Node::kLeafGroup;
  t.root = std::move(reserve_and_insert(t.nodes, top_leaf_group)).value();
  EXPECT_FALSE(counted_tree_lookup(t.root, 5).has_value());
  EXPECT_EQ(t.put(5, 1), CoreStatus::OutOfBounds);

  // Four branches deep: a branch where the last level's leaf group belongs.
  Root chain;
  // Built from the bottom up, the first node having no child. Key 0 follows slot 0 three times and
  // meets a branch at shift 0.
  for (int level = 0; level < 4; ++level) {
    Node branch;
    if (chain.has_value()) branch.children[0] = {*chain, 1};
    chain = std::move(reserve_and_insert(t.nodes, branch)).value();
  }
  t.root = chain;
  EXPECT_FALSE(counted_tree_lookup(t.root, 0).has_value());
  EXPECT_EQ(t.put(0, 1), CoreStatus::OutOfBounds);
}

TEST(CountedTree, RefusedMemoryKeepsTheRecords) {
  Tree t;
  ASSERT_EQ(t.put(5, 50), CoreStatus::Success);
  // This second reference makes the next set copy the root and the shared nodes on its path
  // instead of changing them in place.
  const Root kept = t.root;
  std::map<std::uint32_t, std::uint32_t> model{{5, 50}};
  // New paths fill the node pool's page until a new page is refused.
  CoreStatus status = CoreStatus::Success;
  // Key 0x222 has digits 0, 2, 2, 2, so it reuses the top two nodes and needs a new branch and
  // leaf group. The value is stored before memory is refused, leaving the node pool as the one
  // that fails.
  for (std::uint32_t key = 0x111; status == CoreStatus::Success; key += 0x111) {
    auto value = reserve_and_insert(t.values, key);
    ASSERT_TRUE(value.ok());
    {
      testing::RefuseAllocations refuse;
      status = counted_tree_set(t.nodes, t.root, key, std::move(value).value());
    }
    if (status == CoreStatus::Success) model[key] = key;
  }
  EXPECT_EQ(status, CoreStatus::AllocationRefused);
  EXPECT_GT(model.size(), 1u);
  EXPECT_EQ(contents(t.root), model);
  EXPECT_EQ(contents(kept), (std::map<std::uint32_t, std::uint32_t>{{5, 50}}));
}

}  // namespace
}  // namespace telso
