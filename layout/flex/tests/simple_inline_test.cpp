// The simple inline path against the full flex layout: the same fragments
// for every container it accepts, and a decline that leaves no trace for
// the rest.
#include "layout/flex/simple_inline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::flex {
namespace {

using testing::box;
using testing::flex_box;
using testing::Job;
using testing::pt;
using testing::points;
using testing::with;

// A text-like leaf: 30 pt wide unconstrained, 12 pt tall, baseline 9.
NodeKey add_leaf(fakes::FakeTreeView& t, NodeKey parent, LayoutStyle style = box()) {
  // The measurer's sizes are in units of 1/64 pt, hence the factors of 64. The style is added as
  // given, so a caller can make the leaf grow, give it a margin or position it.
  const NodeKey key = t.add(parent, style);
  auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
  LeafMeasure& a = leaf->answer;
  a.inline_size = a.min_content = a.max_content = 30 * 64;
  a.block_size = a.block_at_min = a.block_at_max = 12 * 64;
  a.baseline = 9 * 64;
  t.node(key).measurer = leaf;
  return key;
}

// Holds a builder and not a tree, because the same tree is needed twice, once in each job. Width
// and height are in 1/64 pt units; no height leaves the root's height to its content.
struct Case {
  const char* name;
  std::function<NodeKey(fakes::FakeTreeView&)> build;
  std::int32_t width;
  std::optional<std::int32_t> height;
};

// The returned function outlives the arguments, so it captures them by value. It can be called
// again and again and gives an equal tree each time, with the children in the order listed.
std::function<NodeKey(fakes::FakeTreeView&)> tree_of(LayoutStyle container,
                                                     std::vector<LayoutStyle> children) {
  return [container, children](fakes::FakeTreeView& t) {
    const NodeKey root = t.add(std::nullopt, container);
    for (const LayoutStyle& c : children) t.add(root, c);
    return root;
  };
}

// A 10 pt tall item without a width, so its size along a row comes from the basis and its share of
// the free space.
LayoutStyle grow(float g, float basis) {
  LayoutStyle s = box({}, 10);
  s.flex_grow = g;
  s.flex_basis = points(basis);
  return s;
}

// GrowingRow counts in units: the bases 0, 640 and 320 leave 40 of the 1000 free, shared 1:2:1, so
// the items become 10, 660 and 330 wide.
std::vector<Case> accepted() {
  return {
      {"FixedRow", tree_of(flex_box(0), {box(20, 10), box(30, 15)}), pt(100), {}},
      {"GrowingRow", tree_of(flex_box(0), {grow(1, 0), grow(2, 10), grow(1, 5)}), 1000, {}},
      {"InfiniteGrowFactor",
       tree_of(flex_box(0), {grow(std::numeric_limits<float>::infinity(), 0), grow(1, 0)}),
       pt(100),
       {}},
      {"ShrinkingRow",
       tree_of(flex_box(0),
               {with(box(80, 10), [](LayoutStyle& s) { s.min_width = points(0); }), box(70, 10)}),
       pt(100),
       {}},
      {"WrappingRowWithGaps",
       tree_of(with(flex_box(0),
                    [](LayoutStyle& s) {
                      // Two 40 pt items and the 5 pt gap make 85; a third would need 130, so it
                      // starts a second line. The lines are 20 and 10 pt tall with 3 between them,
                      // which leaves 27 of the 60 pt for align_content to place.
                      s.flex_wrap = 1;
                      s.column_gap = points(5);
                      s.row_gap = points(3);
                      s.align_content = 6;
                    }),
               {box(40, 10), box(40, 20), box(40, 10)}),
       pt(100), pt(60)},
      {"ColumnStretching",
       tree_of(
           with(flex_box(2),
                [](LayoutStyle& s) {
                  // Four different values, so that a mix-up of sides shows in the result.
                  s.padding = {points(2), points(3), points(4), points(5)};
                }),
           {box({}, 10), box(30, 20), with(box({}, 5), [](LayoutStyle& s) { s.align_self = 7; })}),
       pt(100),
       {}},
      {"JustifyAndAlign",
       tree_of(
           with(flex_box(0, {}, 40),
                [](LayoutStyle& s) {
                  // The last child's cleared margin is an auto margin, which takes the 50 pt left
                  // over in the row before justify_content gets a say.
                  s.justify_content = 7;
                  s.align_items = 6;
                }),
           {box(20, 10), box(20, 30), with(box(10, 10), [](LayoutStyle& s) { s.margin[3] = {}; })}),
       pt(100),
       {}},
      {"MeasuredLeaves",
       [](fakes::FakeTreeView& t) {
         // The leaves take 60 of the 100 pt, and the second, the only one that grows, gets the
         // other 40 and ends up 70 wide.
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         add_leaf(t, root);
         add_leaf(t, root, with(box(), [](LayoutStyle& s) { s.flex_grow = 1; }));
         return root;
       },
       pt(100),
       {}},
      {"NestedContainers",
       [](fakes::FakeTreeView& t) {
         // Both kinds of container inside a row: the column is as wide as its leaf, 30 pt, and the
         // inner row grows into the remaining space to 170.
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         const NodeKey column = t.add(root, flex_box(2));
         add_leaf(t, column);
         t.add(column, box(20, 7));
         const NodeKey row =
             t.add(root, with(flex_box(0), [](LayoutStyle& s) { s.flex_grow = 1; }));
         t.add(row, box(10, 10));
         add_leaf(t, row);
         return root;
       },
       pt(200),
       {}},
      {"BlockWithChildrenByItsOwnFastPath",
       [](fakes::FakeTreeView& t) {
         // A block with children is accepted here, inside a column; the decline table below has
         // one inside a row.
         const NodeKey root = t.add(std::nullopt, flex_box(2));
         const NodeKey b = t.add(root, box());
         t.add(b, box(5, 5));
         add_leaf(t, b, with(box(), [](LayoutStyle& s) { s.margin[0] = points(4); }));
         t.add(root, box(20, 10));
         return root;
       },
       pt(100),
       {}},
      {"PositionedLeafInARelativeRow",
       [](fakes::FakeTreeView& t) {
         // The relative position makes the row the containing block of its positioned leaf. The
         // same child in a static row is declined below.
         const NodeKey root =
             t.add(std::nullopt, with(flex_box(0), [](LayoutStyle& s) { s.position_type = 1; }));
         t.add(root, box(20, 10));
         add_leaf(t, root, with(box(), [](LayoutStyle& s) {
                    s.position_type = 2;
                    s.inset[0] = points(2);
                    s.inset[1] = points(3);
                  }));
         return root;
       },
       pt(100),
       {}},
  };
}

// One tree with the scope and budget for trying the fast path on it. Both persist between
// attempts, so a test can adjust them first, try again and see what the earlier attempt left.
struct FastRun {
  Job job;
  SimpleInlineScope scope;
  StepBudget budget{1'000'000, 0};
  ShortcutAnswer answer;

  explicit FastRun(const Case& c) {
    // The root exists only once the builder has run, and the question needs it, so the order of
    // these two lines matters.
    root = c.build(job.tree);
    question = Job::root_question(root, c.width, c.height);
  }
  NodeKey root;
  SolverQuestion question;

  ShortcutAnswer attempt() {
    scope.links = &job.links;
    FlexSolver solver(question);
    SolverContext context(job.tree, job.store, root);
    answer = solver.simple_inline(question, context, scope, budget);
    return answer;
  }
};

class SimpleInline : public ::testing::TestWithParam<Case> {};

// Builds the case's tree in two separate jobs, one for the fast path and one for the full layout,
// so neither can profit from the other's stored fragments.
TEST_P(SimpleInline, GivesTheFullLayoutsFragments) {
  const Case& c = GetParam();
  FastRun fast(c);
  ASSERT_EQ(fast.attempt().code, ShortcutAnswer::kHandled);
  Job full;
  auto done = full.layout_root(c.build(full.tree), c.width, c.height);
  ASSERT_TRUE(done.ok());
  // Ids from two stores mean nothing to each other, so the described trees are compared.
  EXPECT_EQ(fast.job.describe(fast.answer.fragment), full.describe(done->fragment));
  const Fragment& a = fast.job.store.fragment(fast.answer.fragment);
  const Fragment& b = full.store.fragment(done->fragment);
  EXPECT_EQ(a.first_baseline, b.first_baseline);
  EXPECT_EQ(a.overflow, b.overflow);
  EXPECT_EQ(fast.job.calls, 0);  // no question reached the job
}

INSTANTIATE_TEST_SUITE_P(Cases, SimpleInline, ::testing::ValuesIn(accepted()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // gtest takes only letters, digits and underscores in these names and
                           // needs them unique, so a new case's name must keep to that.
                           return std::string(info.param.name);
                         });

// Each row has one feature that the fast path must turn down. It isn't enough to answer "not
// handled": the budget and the store must also look as though nothing was tried, since the full
// layout goes on from there.
TEST(SimpleInlineDeclines, WhatItCannotLayOutAndLeavesNoTrace) {
  struct Row {
    const char* name;
    std::function<NodeKey(fakes::FakeTreeView&)> build;
  };
  const LayoutStyle row = flex_box(0);
  LayoutStyle nan_grow = box(10, 10);
  // Placed after an ordinary child in its row, so a check of the first child alone would miss it.
  nan_grow.flex_grow = std::nanf("");
  const Row rows[] = {
      {"WrapReverse", tree_of(with(row, [](LayoutStyle& s) { s.flex_wrap = 2; }), {box(10, 10)})},
      {"RowReverse", tree_of(flex_box(1), {box(10, 10)})},
      {"RightToLeft", tree_of(with(row, [](LayoutStyle& s) { s.direction = 1; }), {box(10, 10)})},
      {"ContentKeywordWidth",
       tree_of(with(row, [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::MaxContent); }),
               {box(10, 10)})},
      {"NoChildren", tree_of(row, {})},
      {"NanGrowFactor", tree_of(row, {box(10, 10), nan_grow})},
      {"BaselineAlignment",
       tree_of(with(row, [](LayoutStyle& s) { s.align_items = 7; }), {box(10, 10)})},
      {"Order", tree_of(row, {with(box(10, 10), [](LayoutStyle& s) { s.order = 1; })})},
      {"PositionedChildOfAStaticRow",
       tree_of(row, {box(10, 10), with(box(10, 10), [](LayoutStyle& s) { s.position_type = 2; })})},
      {"ABlockWithChildren",
       [](fakes::FakeTreeView& t) {
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         t.add(root, box(10, 10));
         const NodeKey b = t.add(root, box());
         t.add(b, box(5, 5));
         return root;
       }},
  };
  for (const Row& r : rows) {
    FastRun run(Case{r.name, r.build, pt(100), {}});
    EXPECT_EQ(run.attempt().code, ShortcutAnswer::kNotHandled) << r.name;
    // Holds even for a row whose first child was fine, so units can't stay charged for work that
    // is given up.
    EXPECT_EQ(run.budget.used, 0u) << r.name;
    // Nothing laid out stays held, and nothing was committed for the
    // container.
    for (std::size_t i = 0; i < run.job.store.fragments.size(); ++i) {
      // Fragments may remain in the store after a decline, but none may still be referenced.
      EXPECT_EQ(run.job.store.fragments[i].references, 0) << r.name << " fragment " << i + 1;
      EXPECT_NE(run.job.store.fragments[i].fragment->node, run.root) << r.name;
    }
  }
}

// 3 units per child and 3 more are charged; entering takes one unit more.
TEST(SimpleInlineDeclines, WithTooLittleBudgetAndMarksTheScope) {
  // Three children cost 3 * 3 + 3 = 12 units, but 12 are not enough to enter. With 13 the path
  // runs, uses 12 and leaves one.
  const Case c{"Three", tree_of(flex_box(0), {box(10, 10), box(10, 10), box(10, 10)}), pt(100), {}};
  FastRun short_run(c);
  short_run.budget = {3 * 3 + 3, 0};
  EXPECT_EQ(short_run.attempt().code, ShortcutAnswer::kNotHandled);
  // The mark tells a decline for lack of budget from one caused by the style.
  EXPECT_TRUE(short_run.scope.budget_exhausted);
  FastRun enough(c);
  enough.budget = {3 * 3 + 4, 0};
  EXPECT_EQ(enough.attempt().code, ShortcutAnswer::kHandled);
  EXPECT_EQ(enough.budget.used, 12u);
  EXPECT_EQ(enough.budget.remaining, 1u);
}

// Tests both sides of the limit: 16384 children are handled, one more is not. The budget plays no
// part, as 3 * 16384 + 3 = 49155 units are well under the million FastRun starts with, and the row
// is wide enough for all the 1 pt boxes.
TEST(SimpleInlineDeclines, BeyondSixteenThousandChildren) {
  for (const std::size_t n : {16384u, 16385u}) {
    Case c{"Many",
           [n](fakes::FakeTreeView& t) {
             const NodeKey root = t.add(std::nullopt, flex_box(0));
             for (std::size_t i = 0; i < n; ++i) t.add(root, box(1, 1));
             return root;
           },
           pt(100'000),
           {}};
    FastRun run(c);
    EXPECT_EQ(run.attempt().code == ShortcutAnswer::kHandled, n == 16384u) << n;
  }
}

TEST(SimpleInlineDeclines, ExcludedNodesAndADeclinedChildStayExcluded) {
  // A stretched block in a column is asked for its layout, which its own
  // fast path declines (its child has an auto margin); an intrinsic
  // question would not exclude it.
  const Case c{"NestedBlock",
               [](fakes::FakeTreeView& t) {
                 const NodeKey root = t.add(std::nullopt, flex_box(2));
                 const NodeKey b = t.add(root, box());
                 t.add(b, with(box(5, 5), [](LayoutStyle& s) { s.margin[1] = {}; }));
                 return root;
               },
               pt(100),
               {}};
  FastRun run(c);
  EXPECT_EQ(run.attempt().code, ShortcutAnswer::kNotHandled);
  // Only the block that declined is excluded. The root fails because of it but isn't put in the
  // set itself.
  ASSERT_EQ(run.scope.excluded.size(), 1u);
  EXPECT_EQ(*run.scope.excluded.begin(), run.job.tree.node_children(run.root)[0]);
  // Now the root is excluded by hand and tried again in the same scope.
  run.scope.excluded.insert(run.root);
  const std::uint32_t before = run.budget.remaining;
  EXPECT_EQ(run.attempt().code, ShortcutAnswer::kNotHandled);
  // An excluded container is turned down before any unit is taken.
  EXPECT_EQ(run.budget.remaining, before);
}

}  // namespace
}  // namespace telso::flex
