// Incremental relayout against the plain way: after every session of
// random edits, the tree laid out incrementally (cache, absorption,
// receipts, roll-back of some sessions) equals the same tree laid out from
// scratch in a fresh store.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout/block/block_solver.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/session_drains.h"

namespace telso {
namespace {

SolverLinks links() {
  return block::block_solver_links([](const SolverQuestion&) {
    return support::Result<std::unique_ptr<Solver>, LayoutRefusal>(
        support::Err{LayoutRefusal::unlinked_solver("flex")});
  });
}

Space root_space() {
  Space s;
  s.inline_basis = 64 * 500;
  s.inline_available = {SpaceAvailable::Kind::Definite, 64 * 500};
  return s;
}

std::optional<FragmentId> lay_out(LayoutStore& store, NodeKey root) {
  const LayoutRoot roots[] = {{root_space(), root, 0}};
  StepBudget budget{1'000'000, 0};
  LayoutJob job(store, roots, budget);
  auto result = job.poll();
  EXPECT_TRUE(result && result->ok());
  while (!close_session_step(store)) {
  }
  return store.root_fragment;
}

// "w x h" and each child as "@x,y" with its own description. A child whose
// change was absorbed keeps its parent's placement, and the dependents map
// holds its newer fragment (ids are never reused, so the larger is newer).
std::string describe(LayoutStore& store, FragmentId id) {
  const auto f = fragment_read(*store.pages, id);
  std::string out = std::to_string(f->width) + "x" + std::to_string(f->height);
  if (f->children.size() == 0) return out;
  out += "[";
  for (std::uint32_t i = 0; i < f->children.size(); ++i) {
    const ChildEntry c = f->children.at(i);
    FragmentId child = c.fragment;
    const NodeKey node = fragment_read(*store.pages, child)->node;
    if (const DependentsEntry* e = store.dependents.find(node); e && e->fragment)
      child = std::max(child, *e->fragment);
    out +=
        "@" + std::to_string(c.x) + "," + std::to_string(c.y) + " " + describe(store, child) + ";";
  }
  return out + "]";
}

// The same tree in a fresh store.
NodeKey copy_tree(LayoutStore& from, NodeKey node, LayoutStore& to, std::optional<NodeKey> parent) {
  const NodeKey made = insert_node_with_style(to, parent, *from.table.live(node).style);
  for (NodeKey child : std::vector<NodeKey>(from.table.live(node).children))
    copy_tree(from, child, to, made);
  return made;
}

LayoutStyle random_style(std::mt19937& rng) {
  LayoutStyle s;
  switch (rng() % 4) {
    case 0:
      s.height = StyleLength::points(static_cast<float>(5 + rng() % 30));
      break;
    case 1:
      s.padding[0] = StyleLength::points(static_cast<float>(rng() % 6));
      s.padding[3] = StyleLength::points(static_cast<float>(rng() % 6));
      break;
    case 2:
      s.margin[0] = StyleLength::points(static_cast<float>(rng() % 8));
      s.margin[2] = StyleLength::points(static_cast<float>(rng() % 8));
      break;
    default:
      break;
  }
  if (rng() % 5 == 0) s.width = StyleLength::points(static_cast<float>(50 + rng() % 300));
  if (rng() % 8 == 0) {
    s.position_type = rng() % 2 == 0 ? 1 : 2;
    s.inset[0] = StyleLength::points(static_cast<float>(rng() % 10));
  }
  return s;
}

// A margin that collapses through its parent's end moves the parent's next
// sibling although the parent's own size stays the same.
TEST(RelayoutMargins, AMarginCollapsingThroughABoxMovesItsNextSibling) {
  LayoutStore store;
  store.links = links();
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  const NodeKey box = insert_node_with_style(store, root, LayoutStyle{});
  LayoutStyle inner;
  inner.height = StyleLength::points(10);
  inner.margin[2] = StyleLength::points(5);
  const NodeKey last = insert_node_with_style(store, box, inner);
  insert_node_with_style(store, root, LayoutStyle{});
  ASSERT_TRUE(lay_out(store, root));
  EXPECT_EQ(fragment_read(*store.pages, *store.root_fragment)->children.at(1).y, 64 * 15);

  open_session(store);
  inner.margin[2] = StyleLength::points(20);
  set_node_style(store, last, std::make_shared<const LayoutStyle>(inner));
  ASSERT_TRUE(lay_out(store, root));
  EXPECT_EQ(fragment_read(*store.pages, *store.root_fragment)->children.at(1).y, 64 * 30);
}

class RelayoutDifferential : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RelayoutDifferential, IncrementalLayoutsEqualLayoutsFromScratch) {
  std::mt19937 rng(GetParam());
  LayoutStore store;
  store.links = links();
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  std::vector<NodeKey> nodes{root};
  for (int i = 0; i < 60; ++i) {
    const NodeKey parent = nodes[rng() % nodes.size()];
    nodes.push_back(insert_node_with_style(store, parent, random_style(rng)));
  }
  ASSERT_TRUE(lay_out(store, root));

  for (int session = 0; session < 120; ++session) {
    const std::vector<NodeKey> before = nodes;
    const bool roll_back = rng() % 4 == 0;
    open_session(store);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const NodeKey node = nodes[1 + rng() % (nodes.size() - 1)];
      switch (rng() % 4) {
        case 0:
        case 1:
          set_node_style(store, node, std::make_shared<const LayoutStyle>(random_style(rng)));
          break;
        case 2:
          nodes.push_back(insert_node_with_style(store, node, random_style(rng)));
          break;
        default:
          if (store.table.live(node).children.empty()) {
            remove_node(store, node);
            nodes.erase(std::find(nodes.begin(), nodes.end(), node));
          }
          break;
      }
    }
    if (roll_back) {
      // A session laid out and then rolled back leaves the previous layout
      // for the next one to start from.
      const LayoutRoot roots[] = {{root_space(), root, 0}};
      StepBudget budget{1'000'000, 0};
      {
        LayoutJob job(store, roots, budget);
        ASSERT_TRUE(job.poll());
      }
      while (!rollback_session_drain_step(store)) {
      }
      nodes = before;
      open_session(store);
    }
    const std::optional<FragmentId> incremental = lay_out(store, root);
    ASSERT_TRUE(incremental);

    LayoutStore fresh;
    fresh.links = links();
    open_session(fresh);
    const NodeKey fresh_root = copy_tree(store, root, fresh, std::nullopt);
    const std::optional<FragmentId> scratch = lay_out(fresh, fresh_root);
    ASSERT_TRUE(scratch);
    ASSERT_EQ(describe(store, *incremental), describe(fresh, *scratch)) << "session " << session;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RelayoutDifferential,
                         ::testing::Values(20261227u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u,
                                           11u));

}  // namespace
}  // namespace telso
