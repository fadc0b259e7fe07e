/*
 * Checks how a proposed revision is judged against the tree already held, before it is applied.
 * Each Check describes the new roots, the republished nodes and the removed ids, and running it
 * gives either the changed placements or a refusal that names a node. Nodes that are not
 * republished keep their held child lists, and many of the cases turn on that. Quick and full mode
 * must agree on acceptance, while the full mode settles the wording.
 */
#include "scene/scene_tree_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "scene/tests/revision_fixture.h"

namespace telso {
namespace {

using namespace telso::testing;

// 1 ─┬─ 2 ── 5
//    └─ 3 ── 4
HeldScene held_tree() {
  HeldScene held = held_scene_new();
  accept(held, {.revision = 1,
                .whole = true,
                .roots = {1},
                .nodes = {{1, {2, 3}}, {2, {5}}, {3, {4}}, {4}, {5}}});
  return held;
}

// Owns the parts that run hands to the checker. The constructor derives listed from the nodes: its
// first value is 1 for a node with children and 0 for one without.
struct Check {
  std::vector<std::uint32_t> roots;
  std::vector<NewNode> nodes;
  std::set<std::uint32_t> removed;
  ListedNodes listed;

  Check(std::vector<std::uint32_t> r,
        std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> n,
        std::set<std::uint32_t> gone = {})
      : roots(std::move(r)), removed(std::move(gone)) {
    for (auto& [id, children] : n) {
      nodes.push_back({id, HeldNode{children, {}}});
      listed[id] = {children.empty() ? 0u : 1u, 0};
    }
  }
  support::Result<PlacementChanges, std::string> run(const HeldScene& held, TreeMode mode) {
    return check_scene_tree(held, {roots, nodes, listed, removed}, mode);
  }
};

TEST(SceneTreeCheck, RestatingTheHeldTreeChangesNoPlacement) {
  const HeldScene held = held_tree();
  // Nodes 2 and 3 are republished with the children they already have, so the quick mode has
  // nothing to report.
  Check c({1}, {{2, {5}}, {3, {4}}});
  auto quick = c.run(held, TreeMode::Quick);
  ASSERT_TRUE(quick.ok());
  EXPECT_TRUE(quick->empty());
  // The full mode records every place it looked at.
  auto full = c.run(held, TreeMode::Full);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->at(5), (PlacementChange{1, 2}));
}

TEST(SceneTreeCheck, MovesWithTheirRecordAreRecorded) {
  const HeldScene held = held_tree();
  // Node 4 moves from 3 to 2. Both parents are republished, and so is 4 itself. Node 5 keeps its
  // parent, which leaves a single entry.
  Check c({1}, {{2, {5, 4}}, {3, {}}, {4, {}}});
  auto quick = c.run(held, TreeMode::Quick);
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_EQ(quick->size(), 1u);
  EXPECT_EQ(quick->at(4), (PlacementChange{1, 2}));
  // A removed node republished: its old children are judged by its new list.
  Check again({1}, {{3, {4}}}, {3});
  EXPECT_TRUE(again.run(held, TreeMode::Quick).ok());
}

TEST(SceneTreeCheck, RefusalsNameTheSmallestFailingNode) {
  const HeldScene held = held_tree();
  // In the first case 2 is untouched and still lists 5, so 3 listing it too makes a duplicate. In
  // the third, 5 and 4 both lose their parent and 4 is named as the smaller. In the last, 3 and 6
  // are each listed just once, but only by each other, so no root reaches them.
  const struct {
    const char* what;
    Check check;
    std::string text;
  } cases[] = {
      {"a held child in an unchanged prefix listed again", Check({1}, {{3, {4, 5}}}),
       "node 5 is listed more than once; publish its old parent and list it once"},
      {"children of a removed node left unplaced", Check({1}, {{1, {3}}}, {2}),
       "node 5 has no parent and is not a root; publish every moved node"},
      {"the smallest of two failures", Check({1}, {{2, {9}}, {3, {}}}),
       "node 4 has no parent and is not a root; publish every moved node"},
      {"two nodes listing each other", Check({1}, {{1, {2, 3}}, {3, {6}}, {6, {3}}}),
       "node 3 is listed more than once; publish its old parent and list it once"},
      // The quick mode walks in no fixed order and may name 6; the full mode,
      // which words the refusal, walks in ascending order.
      {"a cycle cut off the roots", Check({1}, {{1, {2}}, {3, {4, 6}}, {6, {3}}}),
       "node 3 is its own ancestor; publish one tree"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied because run is not const while the case is.
    Check quick_check = c.check;
    auto quick = quick_check.run(held, TreeMode::Quick);
    ASSERT_FALSE(quick.ok());
    // For the cycle the quick mode only has to fail; the node it names is not fixed.
    if (c.text.find("ancestor") == std::string::npos) {
      EXPECT_EQ(quick.error(), c.text);
    }
    Check full_check = c.check;
    auto full = full_check.run(held, TreeMode::Full);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), c.text);
  }
}

}  // namespace
}  // namespace telso
