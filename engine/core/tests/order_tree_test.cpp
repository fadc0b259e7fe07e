/*
 * Tests an ordered list of children kept as a counted tree: inner entries carry the child count
 * and weight below them, and an index reached from root() finds a node by key and a child's node
 * by child index. A small tree is a single node; a larger one adds branch and link records.
 * census() and check_shape() examine that structure, while other tests compare positions, weights
 * and errors. One long test runs the tree beside a plain vector, and copies taken on the way must
 * keep their old contents.
 */
#include "engine/core/order_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace telso {
namespace {

CoreId id(std::uint32_t index, std::uint32_t generation = 1) {
  return {index, generation};
}

// What the index reachable from the root holds.
struct Census {
  int nodes = 0;
  int branches = 0;
  int links = 0;
};

Census census(const OrderTree& tree) {
  Census c;
  // A record that is none of the three kinds counts nothing, so an empty tree, whose root 0 has
  // tag 0, gives zeros.
  std::vector<std::uint64_t> todo{tree.root()};
  while (!todo.empty()) {
    const OrderRecord& r = tree.storage().record(todo.back());
    todo.pop_back();
    if (const OrderBranch* b = r.branch()) {
      ++c.branches;
      todo.push_back(b->left);
      todo.push_back(b->right);
    } else if (r.link() != nullptr) {
      ++c.links;
    } else if (r.node() != nullptr) {
      ++c.nodes;
    }
  }
  return c;
}

// Walks the counted tree from the top and checks the size, sum, parent and
// link invariants; answers the depth in nodes.
int check_shape(const OrderTree& tree) {
  const OrderTreeStorage& s = tree.storage();
  // A tree of one node keeps no links, so the search by child index further down is skipped for
  // it.
  const bool one_node = s.record(tree.root()).node() != nullptr;
  int deepest = 0;
  struct Visit {
    std::uint64_t key;
    std::uint64_t parent;
    int depth;
  };
  std::vector<Visit> todo{{tree.top_key(), 0, 1}};
  std::uint64_t count = 0;
  while (!todo.empty()) {
    const Visit v = todo.back();
    todo.pop_back();
    const OrderNode& n = order_tree_node(s, order_tree_locate(s, tree.root(), v.key));
    EXPECT_EQ(n.key, v.key);
    deepest = std::max(deepest, v.depth);
    EXPECT_LE(n.entries.size(), kOrderNodeMax);
    if (v.depth == 1) {
      EXPECT_TRUE(n.top);
      // The top may hold fewer entries than kOrderNodeMin, but a top over other nodes needs two:
      // with one entry it would be a needless level.
      if (!n.holds_children()) {
        EXPECT_GE(n.entries.size(), 2u);
      }
    } else {
      EXPECT_FALSE(n.top);
      EXPECT_EQ(n.parent, v.parent);
      EXPECT_GE(n.entries.size(), kOrderNodeMin);
    }
    for (const OrderEntry& e : n.entries) {
      if (e.is_child()) {
        ++count;
        if (!one_node) {
          const OrderFound f = order_tree_find_child(s, tree.root(), e.child.index);
          EXPECT_TRUE(f.found);
          EXPECT_EQ(f.node_key, n.key);
        }
        continue;
      }
      const OrderNode& sub = order_tree_node(s, order_tree_locate(s, tree.root(), e.node_key));
      std::uint64_t c = 0, w = 0;
      for (const OrderEntry& x : sub.entries) {
        c += x.count;
        w += x.weight;
      }
      EXPECT_EQ(e.count, c);
      EXPECT_EQ(e.weight, w);
      todo.push_back({e.node_key, n.key, v.depth + 1});
    }
  }
  EXPECT_EQ(count, tree.count());
  EXPECT_LE(deepest, static_cast<int>(kOrderDepthMax));
  return deepest;
}

std::vector<CoreId> children(const OrderTree& tree) {
  std::vector<CoreId> out;
  OrderTreeIterator it(tree);
  while (auto c = order_tree_next(it)) out.push_back(*c);
  EXPECT_EQ(it.remaining(), 0u);
  return out;
}

// Child i goes to position i with weight 1, so index, position and weight before it are the same
// number in the tests that build on this.
OrderTree tree_of(std::uint32_t n) {
  OrderTree tree;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto r = order_tree_insert(tree, i, id(i), 1);
    EXPECT_TRUE(r.ok()) << i;
  }
  return tree;
}

TEST(OrderTree, EmptyTreeRefusesPositions) {
  OrderTree tree;
  auto sel = order_tree_select(tree, 0, OrderCount::First);
  ASSERT_FALSE(sel.ok());
  EXPECT_EQ(sel.error(), CoreStatus::OutOfBounds);
  EXPECT_TRUE(children(tree).empty());
  // An empty tree takes position 0 alone. The refused insert must leave root 0 and its empty
  // record untouched.
  auto ins = order_tree_insert(tree, 1, id(1), 1);
  ASSERT_FALSE(ins.ok());
  EXPECT_EQ(ins.error(), CoreStatus::OutOfBounds);
  EXPECT_EQ(tree.root(), 0u);
  EXPECT_EQ(tree.storage().record(0).tag(), 0);
}

TEST(OrderTree, ThirtyThirdChildSplitsIntoThreeNodesAndMergeCollapses) {
  OrderTree tree = tree_of(32);
  EXPECT_EQ(census(tree).nodes, 1);
  EXPECT_EQ(census(tree).links, 0);
  EXPECT_EQ(census(tree).branches, 0);

  // 32 children fill one node. The next one splits it into 16 and 17 under a new top, three nodes
  // in all, and there is now one link per child, 33.
  ASSERT_TRUE(order_tree_insert(tree, 32, id(32), 1).ok());
  const Census split = census(tree);
  EXPECT_EQ(split.nodes, 3);
  EXPECT_EQ(split.links, 33);
  const OrderNode& top = order_tree_node(
      tree.storage(), order_tree_locate(tree.storage(), tree.root(), tree.top_key()));
  ASSERT_TRUE(top.top);
  ASSERT_EQ(top.entries.size(), 2u);
  EXPECT_EQ(top.entries[0].count, 16u);
  EXPECT_EQ(top.entries[1].count, 17u);
  EXPECT_EQ(tree.count(), 33u);

  // Child 3 sits in the 16-child node: 15 + 17 children fit one node again.
  auto removed = order_tree_remove(tree, id(3));
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->weight_before, 3u);
  const Census merged = census(tree);
  EXPECT_EQ(merged.nodes, 1);
  EXPECT_EQ(merged.branches, 0);
  EXPECT_EQ(merged.links, 0);
  // With one node left the root is that node, so it can be read directly, without the
  // order_tree_locate call that the split tree needed.
  const OrderNode& only = order_tree_node(tree.storage(), tree.root());
  EXPECT_TRUE(only.top);
  EXPECT_EQ(only.entries.size(), 32u);
  EXPECT_EQ(tree.count(), 32u);
  EXPECT_EQ(tree.weight(), 32u);
}

TEST(OrderTree, DuplicateIndexAndWrongGenerationAreStale) {
  // Five children sit in one node, a hundred need the index; both forms must give the same errors.
  for (std::uint32_t size : {5u, 100u}) {
    OrderTree tree = tree_of(size);
    // An index may be listed once, whatever the generation: 7 here against the stored 1.
    auto dup = order_tree_insert(tree, 0, id(2, 7), 1);
    ASSERT_FALSE(dup.ok()) << size;
    EXPECT_EQ(dup.error(), CoreStatus::StaleBase);
    auto rank = order_tree_rank(tree, id(2, 7));
    ASSERT_FALSE(rank.ok());
    EXPECT_EQ(rank.error(), CoreStatus::StaleBase);
    auto gone = order_tree_remove(tree, id(size + 5));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), CoreStatus::StaleBase);
    EXPECT_EQ(tree.count(), size);
  }
}

TEST(OrderTree, AppendGoesAfterTheLastChild) {
  for (std::uint32_t size : {0u, 10u, 32u, 200u}) {
    OrderTree tree = tree_of(size);
    auto before = order_tree_insert(tree, size, id(9999), 5);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(*before, size);
    auto last = order_tree_select(tree, size, OrderCount::First);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last->child, id(9999));
    EXPECT_EQ(tree.weight(), size + 5);
  }
}

TEST(OrderTree, WeightsSkipTheEndMarker) {
  OrderTree tree;
  ASSERT_TRUE(order_tree_insert(tree, 0, id(1), 1).ok());
  ASSERT_TRUE(order_tree_insert(tree, 1, id(2), 1).ok());
  // Weight 0 makes a child that is found by position but not by weight: id 100 is at position 2,
  // while weights 0 and 1 belong to the other two and 2 is past the end.
  ASSERT_TRUE(order_tree_insert(tree, 2, id(100), 0).ok());
  EXPECT_EQ(tree.count(), 3u);
  EXPECT_EQ(tree.weight(), 2u);
  EXPECT_EQ(order_tree_select(tree, 1, OrderCount::Weight)->child, id(2));
  EXPECT_EQ(*order_tree_weight_before(tree, id(100)), 2u);
  EXPECT_EQ(order_tree_select(tree, 2, OrderCount::First)->child, id(100));
  auto sel = order_tree_select(tree, 2, OrderCount::Weight);
  ASSERT_FALSE(sel.ok());
  EXPECT_EQ(sel.error(), CoreStatus::OutOfBounds);
}

TEST(OrderTree, SelectByWeightAnswersTheOffsetInsideAChild) {
  OrderTree tree;
  ASSERT_TRUE(order_tree_insert(tree, 0, id(1), 3).ok());
  ASSERT_TRUE(order_tree_insert(tree, 1, id(2), 4).ok());
  // The first child covers weights 0 to 2, the second 3 to 6, so 5 falls 5 - 3 = 2 into the
  // second.
  auto sel = order_tree_select(tree, 5, OrderCount::Weight);
  ASSERT_TRUE(sel.ok());
  EXPECT_EQ(sel->child, id(2));
  EXPECT_EQ(sel->offset, 2u);
}

TEST(OrderTree, RemovedWeightRestoresTheTotalWhenReinserted) {
  OrderTree tree;
  for (std::uint32_t i = 0; i < 50; ++i) ASSERT_TRUE(order_tree_insert(tree, i, id(i), i % 4).ok());
  // The weights run 0, 1, 2, 3 and repeat, 73 in sum; child 21 has 21 % 4 = 1 of it.
  const std::uint32_t total = tree.weight();
  auto removed = order_tree_remove(tree, id(21));
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed->weight, 1u);
  EXPECT_EQ(tree.weight(), total - 1);
  ASSERT_TRUE(order_tree_insert(tree, 3, id(21), removed->weight).ok());
  EXPECT_EQ(tree.weight(), total);
  EXPECT_EQ(order_tree_select(tree, 3, OrderCount::First)->child, id(21));
}

TEST(OrderTree, TotalsRefuseToWrap) {
  OrderTree tree;
  ASSERT_TRUE(order_tree_insert(tree, 0, id(1), 0xFFFFFFFFu).ok());
  auto over = order_tree_insert(tree, 1, id(2), 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), CoreStatus::IntegerOverflow);
  // A duplicate is reported before the overflow.
  auto dup = order_tree_insert(tree, 1, id(1, 3), 1);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), CoreStatus::StaleBase);
  EXPECT_EQ(tree.count(), 1u);
}

TEST(OrderTree, CopyKeepsItsChildrenWhileTheOtherChanges) {
  for (std::uint32_t size : {3u, 40u, 700u}) {
    OrderTree tree = tree_of(size);
    const OrderTree copy = tree;
    const std::vector<CoreId> before = children(copy);
    for (std::uint32_t i = 0; i < size; i += 2) ASSERT_TRUE(order_tree_remove(tree, id(i)).ok());
    for (std::uint32_t i = 0; i < 50; ++i) {
      // The modulus keeps the position within 0 to count, even while the small tree has few
      // children; ids from 10000 up do not meet the old ones.
      ASSERT_TRUE(order_tree_insert(tree, i % (tree.count() + 1), id(10000 + i), 2).ok());
    }
    EXPECT_EQ(children(copy), before);
    EXPECT_EQ(copy.count(), size);
    EXPECT_EQ(copy.weight(), size);
    EXPECT_EQ(*order_tree_weight_before(copy, id(size - 1)), size - 1);
    // The first loop removes the even indices, half of the size rounded up: of 3 children 0 and 2
    // go, which leaves 3 - 2 + 50 = 51.
    EXPECT_EQ(tree.count(), size - (size + 1) / 2 + 50);
  }
}

TEST(OrderTree, OnlyWhatTheLastHandleReachesStaysLive) {
  OrderTree tree = tree_of(500);
  {
    OrderTree copy = tree;
    // Removing through the copy gives it records that tree does not reach. They have to be
    // released when the copy goes out of scope, or the count at the end is too high.
    for (std::uint32_t i = 0; i < 500; i += 3) ASSERT_TRUE(order_tree_remove(copy, id(i)).ok());
  }
  for (std::uint32_t i = 0; i < 500; ++i) {
    // 72 children stay, more than one node holds, so links and branches are part of the
    // comparison.
    if (i % 7 == 0) continue;
    ASSERT_TRUE(order_tree_remove(tree, id(i)).ok());
  }
  // What stays live is exactly what the one remaining handle reaches.
  const Census c = census(tree);
  EXPECT_EQ(tree.storage().live_records(),
            static_cast<std::size_t>(c.nodes + c.branches + c.links));
}

// The tree against a std::vector model, through thousands of inserts,
// removes, selections and ranks, with copies checked later for persistence.
TEST(OrderTree, MatchesAVectorModel) {
  std::mt19937 rng(20261221);
  OrderTree tree;
  std::vector<std::pair<CoreId, std::uint32_t>> model;
  std::vector<std::pair<OrderTree, std::vector<std::pair<CoreId, std::uint32_t>>>> snapshots;
  std::uint32_t next_index = 0;
  int max_depth = 0;
  auto weight_before = [&](std::size_t at) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < at; ++i) w += model[i].second;
    return w;
  };
  for (int step = 0; step < 20000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    // Inserts win six to two until 1500 children, then removes win five to three, so the size
    // hovers near 1500; after step 15000 it grows again.
    const bool grow = model.size() < 1500 || step > 15000;
    if (op < (grow ? 6 : 3) || model.empty()) {  // insert
      const auto at = static_cast<std::uint32_t>(rng() % (model.size() + 1));
      const std::uint32_t w = rng() % 3;
      // Indices are not reused, so no insert is refused as a duplicate; the generation varies from
      // 0 to 3.
      const CoreId child = id(next_index++, rng() % 4);
      auto r = order_tree_insert(tree, at, child, w);
      ASSERT_TRUE(r.ok()) << step;
      ASSERT_EQ(*r, weight_before(at)) << step;
      model.insert(model.begin() + at, {child, w});
    } else if (op < 8) {
      const std::size_t at = rng() % model.size();
      auto r = order_tree_remove(tree, model[at].first);
      ASSERT_TRUE(r.ok()) << step;
      ASSERT_EQ(r->weight_before, weight_before(at));
      ASSERT_EQ(r->weight, model[at].second);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::size_t at = rng() % model.size();
      auto sel = order_tree_select(tree, static_cast<std::uint32_t>(at), OrderCount::First);
      ASSERT_TRUE(sel.ok());
      ASSERT_EQ(sel->child, model[at].first);
      auto rank = order_tree_rank(tree, model[at].first);
      ASSERT_TRUE(rank.ok());
      ASSERT_EQ(rank->count_before, at);
      ASSERT_EQ(rank->weight_before, weight_before(at));
    }
    ASSERT_EQ(tree.count(), model.size());
    // Tree and model are copied together, so that each old copy can be compared after the steps
    // that follow.
    if (step % 2500 == 0) snapshots.push_back({tree, model});
    if (step % 500 == 0) max_depth = std::max(max_depth, check_shape(tree));
  }
  // Two levels of 32 entries hold at most 1024 children, so a size of about 1500 has to give a
  // third level.
  EXPECT_GE(max_depth, 3);
  std::vector<CoreId> expected;
  for (const auto& [child, w] : model) expected.push_back(child);
  EXPECT_EQ(children(tree), expected);
  for (const auto& [copy, then] : snapshots) {
    std::vector<CoreId> want;
    std::uint32_t weight = 0;
    for (const auto& [child, w] : then) {
      want.push_back(child);
      weight += w;
    }
    EXPECT_EQ(children(copy), want);
    EXPECT_EQ(copy.weight(), weight);
  }
}

TEST(OrderTreeDeathTest, ReadingABranchAsANodeStops) {
  OrderTree tree = tree_of(40);
  // Forty children do not fit one node, so the root is a branch; a node of such a tree has to be
  // looked up with order_tree_locate first.
  ASSERT_NE(tree.storage().record(tree.root()).branch(), nullptr);
  EXPECT_DEATH((void)order_tree_node(tree.storage(), tree.root()),
               "internal error: entered unreachable code");
}

}  // namespace
}  // namespace telso
