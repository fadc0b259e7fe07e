/*
 * Checks where nodes sit in the tree: the path of child indexes from a root to a node, and the
 * listing of all nodes under a root in document order. Random mounts, moves and removals are
 * applied to the store and to a simple map of children, and both answers are compared after each
 * step. Moves here do not update the store's children list, so the right answers have to follow
 * the sibling links.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/core/store/node_position.h"
#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

// Fails at the mount itself if it is refused, since the steps below rely on having a valid id.
CoreId mount(CoreCallContext& ctx, std::optional<CoreId> parent, std::optional<CoreId> anchor) {
  auto node = create_mounted_node(ctx, "t", {parent.has_value(), parent.value_or(CoreId{})}, 0, 0,
                                  0, nullptr, {anchor.has_value(), anchor.value_or(CoreId{})});
  support::expect(node.ok(), "a mounted node");
  return *node;
}

// The tree as a map of children lists; paths and document order from it.
struct TreeModel {
  std::map<std::uint64_t, std::vector<CoreId>> children;

  // Lists a node before its children, which is document order. One path is shared by the whole
  // walk: the index is pushed before going down and popped after, and each entry keeps a copy. The
  // root gets an empty path, and the second child of its first child gets 0, 1.
  void walk(CoreId node, std::vector<std::uint32_t>& path, std::vector<PositionedNode>& out) {
    out.push_back({node, path});
    const auto kids = children[node.identity_key()];
    for (std::uint32_t i = 0; i < kids.size(); ++i) {
      path.push_back(i);
      walk(kids[i], path, out);
      path.pop_back();
    }
  }
};

// Mounts, moves and removals at random; after each step every node the
// model knows (those under the root and those cut off) has the model's path.
TEST(NodePosition, PathsAfterMountsMovesAndRemovalsMatchAModel) {
  std::mt19937 random(6161);
  for (int round = 0; round < 10; ++round) {
    StoreFixture f;
    auto ctx = f.context();
    TreeModel model;
    const CoreId root = mount(ctx, {}, {});
    // Never a parent and never under root, so this node must be without a path at every step.
    const CoreId other_root = mount(ctx, {}, {});
    model.children[root.identity_key()];
    std::vector<CoreId> reachable{root};
    std::vector<CoreId> everything{root, other_root};
    for (int step = 0; step < 150; ++step) {
      // Parents are drawn from nodes under the root, so the changes happen in the part of the tree
      // that is compared.
      const CoreId parent = reachable[random() % reachable.size()];
      auto& kids = model.children[parent.identity_key()];
      const int action = static_cast<int>(random() % 4);
      if (action <= 1 || kids.empty()) {
        std::size_t at = kids.size();
        std::optional<CoreId> anchor;
        // The index is chosen inside the subscript, so the anchor and the place used for the model
        // insert below are the same.
        if (!kids.empty() && random() % 2) anchor = kids[at = random() % kids.size()];
        const CoreId node = mount(ctx, parent, anchor);
        kids.insert(kids.begin() + static_cast<long>(at), node);
        everything.push_back(node);
      } else if (action == 2) {
        const CoreId child = kids[random() % kids.size()];
        // The child leaves the model before its target is drawn, so it cannot become its own
        // anchor. From a, b, c, moving a with index 1 sees b, c, picks c as anchor and gives b, a,
        // c.
        kids.erase(std::find(kids.begin(), kids.end(), child));
        const std::size_t to = random() % (kids.size() + 1);
        const std::optional<CoreId> anchor = to < kids.size() ? std::optional(kids[to]) : std::nullopt;
        ASSERT_EQ(move_node_before(f.store(), child, parent,
                                   {anchor.has_value(), anchor.value_or(CoreId{})}),
                  CoreStatus::Success);
        kids.insert(kids.begin() + static_cast<long>(to), child);
      } else {
        const CoreId child = kids[random() % kids.size()];
        ASSERT_EQ(remove_node_state(f.store(), child, {}), CoreStatus::Success);
        kids.erase(std::find(kids.begin(), kids.end(), child));
        // Its children stay live, cut off from the root.
        model.children.erase(child.identity_key());
      }
      std::vector<PositionedNode> expected;
      std::vector<std::uint32_t> path;
      model.walk(root, path, expected);
      // Rebuilt from the model's walk, which drops the removed node and all that hung below it in
      // one go.
      reachable.clear();
      std::map<std::uint64_t, std::vector<std::uint32_t>> expected_paths;
      for (const auto& p : expected) {
        reachable.push_back(p.node);
        expected_paths[p.node.identity_key()] = p.path;
      }
      for (const CoreId node : everything) {
        const auto found = expected_paths.find(node.identity_key());
        const auto got = node_position_path(f.store(), root, node);
        // Removed nodes, nodes cut off with a removed ancestor and the other root all end up here,
        // and each must have no path.
        if (found == expected_paths.end()) {
          ASSERT_FALSE(got.has_value()) << "step " << step;
        } else {
          ASSERT_EQ(got, found->second) << "step " << step;
        }
      }
      const auto order = nodes_in_document_order(f.store(), root);
      // The sizes are checked first, so the loop below can index both lists.
      ASSERT_EQ(order.size(), expected.size());
      for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(order[i].node, expected[i].node) << "step " << step;
        ASSERT_EQ(order[i].path, expected[i].path) << "step " << step;
      }
    }
    // The root's path to itself is present but empty, which is different from having no path.
    EXPECT_EQ(node_position_path(f.store(), root, root), std::vector<std::uint32_t>{});
    EXPECT_FALSE(node_position_path(f.store(), root, other_root));
    EXPECT_FALSE(node_position_path(f.store(), other_root, root));
    // A wrong generation is not taken for the live node, whether it is the node asked about or, on
    // the next line, the root of the listing.
    EXPECT_FALSE(node_position_path(f.store(), root, {root.index, root.generation + 1}));
    EXPECT_TRUE(nodes_in_document_order(f.store(), {root.index, root.generation + 1}).empty());
  }
}

}  // namespace
}  // namespace telso
