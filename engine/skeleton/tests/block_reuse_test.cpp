// The block fast path over the real tree's store: an earlier answer of a
// subtree is kept or patched only while nothing below it changed, and what
// it answers equals a fresh layout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "layout/api/simple_inline_scope.h"
#include "layout/block/block_solver.h"
#include "layout/flex/flex_solver.h"
#include "layout/tree/layout_pass.h"
#include "layout/tree/layout_store.h"

namespace telso {
namespace {

// The tree is a root with 20 items, each holding a wrapper that holds one leaf 10 points high, so
// the root starts 200 points high. Changing a leaf therefore changes a node two levels below the
// item. The fast path and the general one store their fragments in the same store, so both results
// can be read and compared through it.
class BlockReuse : public ::testing::Test {
 protected:
  static constexpr int kItems = 20;

  void SetUp() override {
    open_layout_session(store);
    root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    LayoutStyle leaf;
    leaf.height = StyleLength::points(10);
    for (int i = 0; i < kItems; ++i) {
      items.push_back(insert_node_with_style(store, root, LayoutStyle{}));
      const NodeKey wrap = insert_node_with_style(store, items.back(), LayoutStyle{});
      leaves.push_back(insert_node_with_style(store, wrap, leaf));
    }
    commit();
    question.node = root;
    // Lengths in a question are in 1/64 point: 100 points are 6400.
    question.space.inline_basis = 100 * 64;
    question.space.inline_available = {SpaceAvailable::Kind::Definite, 100 * 64};
  }

  void commit() {
    // A commit may take several steps; the tree is ready to be read once a step answers true.
    while (!commit_session_step(store)) {
    }
  }

  void set_leaf_height(int item, double points) {
    open_layout_session(store);
    LayoutStyle leaf;
    leaf.height = StyleLength::points(points);
    // The leaf gets a new style object with just the height set; the style it had before is
    // replaced, not edited.
    set_node_style(store, leaves[item], std::make_shared<const LayoutStyle>(leaf));
    commit();
  }

  FragmentId fast(std::optional<FragmentId> previous) {
    block::BlockSolver solver(question);
    SimpleInlineScope scope;
    scope.links = &links;
    scope.previous = previous;
    scope.records.emplace();
    SolverContext context(store.table, *store.cell, root);
    // The call has to finish within this one budget, since nothing here steps the solver again as
    // general() does.
    StepBudget budget{10000, 0};
    const ShortcutAnswer answer = solver.simple_inline(question, context, scope, budget);
    EXPECT_EQ(answer.code, ShortcutAnswer::kHandled);
    return answer.fragment;
  }

  // Block flow through its own questions, each child laid out anew.
  FragmentId general(const SolverQuestion& asked) {
    block::BlockSolver solver(asked);
    SolverContext context(store.table, *store.cell, asked.node);
    // A solver that asks is stepped again after its question has been solved by recursion and the
    // child's fragment put in the context's answer slot. A pending solver is simply stepped again
    // with a fresh budget.
    for (;;) {
      StepBudget budget{1000, 0};
      SolverAnswer answer = solver.step(context, budget);
      if (answer.is_ask()) {
        context.answer = AnswerSlot::of_fragment(general(answer.question));
      } else if (answer.tag != SolverAnswer::Tag::Pending) {
        EXPECT_EQ(answer.tag, SolverAnswer::Tag::Done);
        return answer.done.fragment;
      }
    }
  }

  std::vector<ChildEntry> children(FragmentId id) { return store.cell->fragment_children(id); }

  void expect_same_boxes(FragmentId a, FragmentId b) {
    const auto fa = store.cell->fragment_read(a);
    const auto fb = store.cell->fragment_read(b);
    // A failed ASSERT leaves just this level of the recursion, so the callers go on to compare the
    // siblings.
    ASSERT_EQ(fa->node, fb->node);
    EXPECT_EQ(fa->width, fb->width);
    EXPECT_EQ(fa->height, fb->height) << fa->node.index;
    const std::vector<ChildEntry> ca = children(a);
    const std::vector<ChildEntry> cb = children(b);
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i) {
      EXPECT_EQ(ca[i].x, cb[i].x);
      EXPECT_EQ(ca[i].y, cb[i].y) << fa->node.index << " child " << i;
      expect_same_boxes(ca[i].fragment, cb[i].fragment);
    }
  }

  LayoutStore store;
  const SolverLinks links = flex::flex_solver_links(&block::BlockSolver::construct);
  NodeKey root;
  std::vector<NodeKey> items;
  std::vector<NodeKey> leaves;
  SolverQuestion question;
};

TEST_F(BlockReuse, AnUnchangedTreeKeepsEveryChild) {
  const FragmentId first = fast(std::nullopt);
  // The general layout vouches for the first answer; without this check a wrong answer could be
  // kept faithfully and still pass.
  expect_same_boxes(first, general(question));
  const FragmentId again = fast(first);
  const std::vector<ChildEntry> before = children(first);
  const std::vector<ChildEntry> after = children(again);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << i;
}

// The change is two levels below the root's child, so the child's own
// stamps do not show it: keeping the child's answer would keep the old
// height.
TEST_F(BlockReuse, ADeepChangeIsLaidOutAndTheRestKeptOrMoved) {
  const FragmentId first = fast(std::nullopt);
  const std::vector<ChildEntry> before = children(first);
  // Leaf 10 grows from 10 to 20 points, so the items after it move down by 10. Item 11, for
  // example, goes from 110 * 64 = 7040 to 120 * 64 = 7680 and keeps its fragment.
  set_leaf_height(10, 20);
  const FragmentId patched = fast(first);
  expect_same_boxes(patched, general(question));
  const std::vector<ChildEntry> after = children(patched);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i == 10) {
      EXPECT_NE(after[i].fragment, before[i].fragment);
    } else {
      EXPECT_EQ(after[i].fragment, before[i].fragment) << i;
      EXPECT_EQ(after[i].y, before[i].y + (i > 10 ? 10 * 64 : 0)) << i;
    }
  }
}

// Fewer children than a column patch takes: each child is kept or laid out
// on its own.
TEST_F(BlockReuse, AShortListKeepsOnlyUnchangedChildren) {
  open_layout_session(store);
  // Items 0 to 4 stay. The vectors are not shortened, so from index 5 on their keys name removed
  // nodes and must not be used in this test.
  for (int i = kItems - 1; i >= 5; --i) remove_node(store, items[i]);
  commit();
  const FragmentId first = fast(std::nullopt);
  const std::vector<ChildEntry> before = children(first);
  set_leaf_height(2, 30);
  const FragmentId next = fast(first);
  expect_same_boxes(next, general(question));
  const std::vector<ChildEntry> after = children(next);
  ASSERT_EQ(after.size(), 5u);
  // Fragments 0, 1, 3 and 4 must be the earlier ones and fragment 2 a new one. Items 3 and 4 still
  // move down by 20 points, which the comparison of boxes above covers.
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i].fragment == before[i].fragment, i != 2) << i;
}

}  // namespace
}  // namespace telso
