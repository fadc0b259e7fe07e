// The column patch: a long column laid out again after a few children
// changed gives a fresh layout's fragments, and costs work by the change
// only when the change is one it can patch.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "layout/block/block_solver.h"
#include "layout/block/simple_block.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::block {
namespace {

using flex::testing::box;
using flex::testing::Job;
using flex::testing::pt;

// The basis and the definite available width are the same number, so a row changes the column's
// width between passes just by asking with another `width`.
SolverQuestion column_question(NodeKey root, std::int32_t width) {
  SolverQuestion q;
  q.node = root;
  q.space.inline_basis = width;
  q.space.inline_available = {SpaceAvailable::Kind::Definite, width};
  return q;
}

using Edit = std::function<void(LayoutStyle&)>;

// Children of 10 pt with margins of 4 pt above and 6 pt below; child i
// gets `before(i)` in the first pass and `after(i)` in the second.
struct Column {
  Job job;
  NodeKey root;
  std::vector<NodeKey> children;

  // `edit` shapes a child before it joins the tree, so its effect holds for both passes; what
  // differs in the second comes from `change`. The store's stamps point into this object's own
  // tree, so a Column is used where it was constructed.
  Column(int count, const Edit& root_edit, const std::function<void(int, LayoutStyle&)>& edit) {
    job.store.stamps = &job.tree;
    LayoutStyle r = box();
    r.padding[0] = StyleLength::points(2);
    root_edit(r);
    root = job.tree.add(std::nullopt, r);
    for (int i = 0; i < count; ++i) {
      LayoutStyle s = box({}, 10);
      s.margin[0] = StyleLength::points(4);
      s.margin[2] = StyleLength::points(6);
      edit(i, s);
      children.push_back(job.tree.add(root, s));
    }
  }
};

// A changed child: its style edited, and its change stamp moved on.
void change(Column& column, int index, const Edit& edit) {
  // One stamp value is enough because the changes are made in a single batch between the two
  // passes.
  fakes::FakeTreeView::Node& n = column.job.tree.node(column.children[index]);
  edit(n.style);
  n.changed_turn = 1;
}

// The caller fills `scope` before `run`: the first pass needs `records` engaged, the second also
// the handles and the previous fragment. The budget starts unused in each Pass, so `used` counts
// that pass alone.
struct Pass {
  SimpleInlineScope scope;
  StepBudget budget{1'000'000, 0};
  ShortcutAnswer answer;
};

// Calls `simple_inline` directly because the scope and the budget have to be passed in. Two runs
// on one Column share its store, so the second can refer to fragments made by the first.
ShortcutAnswer run(Column& column, Pass& pass, std::int32_t width) {
  pass.scope.links = &column.job.links;
  const SolverQuestion q = column_question(column.root, width);
  BlockSolver solver(q);
  SolverContext context(column.job.tree, column.job.store, column.root);
  pass.answer = solver.simple_inline(q, context, pass.scope, pass.budget);
  return pass.answer;
}

struct Row {
  const char* name;
  int count;
  std::vector<std::pair<int, Edit>> changes;
  std::int32_t second_width;
  // Budget units the second pass uses: 3 per child laid out or moved and 3,
  // or 3 per child and 3 for a layout in full.
  std::uint32_t used;
  // Applied to the patched column and the fresh one alike, so that they differ in history and not
  // in style.
  std::function<void(int, LayoutStyle&)> shape = [](int, LayoutStyle&) {};
  bool recorded = true;
};

// Sets the height outright, not by an amount: `taller(9)` makes a child of 10 points shorter.
Edit taller(float height) {
  return [height](LayoutStyle& s) { s.height = StyleLength::points(height); };
}

TEST(ColumnPatch, GivesAFreshLayoutsFragments) {
  // Several rows sit on either side of a limit. Changes at 10 and 25 span 16 children, laid out
  // again, and 14 more are moved: 3 * 30 + 3 = 93. Changes at 10 and 26 span 17, so all 40 are
  // laid out: 123. Fifteen children are too few to patch; with sixteen, child 7 is laid out and 8
  // to 15 are moved: 30. A top margin of 9 widens the collapsed gap above child 3 from 6 to 9
  // points, which moves the 26 children below it.
  const std::vector<Row> rows = {
      {"child 50 of 100 grows", 100, {{50, taller(10.15625f)}}, pt(200), 3 * (1 + 49) + 3},
      {"changes 15 apart", 40, {{10, taller(12)}, {25, taller(9)}}, pt(200), 3 * (16 + 14) + 3},
      {"changes 16 apart", 40, {{10, taller(12)}, {26, taller(8)}}, pt(200), 3 * 40 + 3},
      {"15 children", 15, {{7, taller(12)}}, pt(200), 3 * 15 + 3},
      {"16 children", 16, {{7, taller(12)}}, pt(200), 3 * (1 + 8) + 3},
      {"the same height stops the walk",
       60,
       {{30, [](LayoutStyle& s) { s.margin[3] = StyleLength::points(5); }}},
       pt(200),
       3 * 1 + 3},
      {"a larger top margin",
       30,
       {{3, [](LayoutStyle& s) { s.margin[0] = StyleLength::points(9); }}},
       pt(200),
       3 * (1 + 26) + 3},
      {"a negative margin after the change",
       30,
       {{3, taller(12)}},
       pt(200),
       3 * 30 + 3,
       [](int i, LayoutStyle& s) {
         // This margin is there from the first pass on, so that pass leaves no record and the
         // change to child 3 costs a full layout, 3 * 30 + 3 = 93.
         if (i == 20) s.margin[2] = StyleLength::points(-1);
       },
       false},
      {"another width", 30, {{3, taller(12)}}, pt(150), 3 * 30 + 3},
  };
  for (const Row& r : rows) {
    Column column(
        r.count, [](LayoutStyle&) {}, r.shape);
    Pass first;
    first.scope.records.emplace();
    ASSERT_EQ(run(column, first, pt(200)).code, ShortcutAnswer::kHandled) << r.name;
    // A child with a negative margin keeps the column from being recorded.
    const auto& recorded = first.scope.records->containers;
    // Asserted, not just expected, because `recorded[0]` is read below.
    ASSERT_EQ(recorded.size(), r.recorded ? 1u : 0u) << r.name;

    for (const auto& [index, edit] : r.changes) change(column, index, edit);
    Pass second;
    second.scope.records.emplace();
    if (r.recorded) {
      EXPECT_EQ(recorded[0].fragment, first.answer.fragment);
      second.scope.records->handles[column.root] = recorded[0].handle;
    }
    // Set for the row without a record too: the previous fragment alone, with no handle, still
    // leads to a full layout there.
    second.scope.previous = first.answer.fragment;
    ASSERT_EQ(run(column, second, r.second_width).code, ShortcutAnswer::kHandled) << r.name;
    EXPECT_EQ(second.budget.used, r.used) << r.name;
    // The first pass's handle is expected again even where the column is laid out in full at the
    // same width, as with 15 children or changes 16 apart.
    if (r.recorded && r.second_width == pt(200)) {
      EXPECT_EQ(second.scope.records->last_handle, recorded[0].handle) << r.name;
    }
    // Picks out the first row. Its child grows by 0.15625 points, which is the 10 units expected
    // below, at 64 units to the point. Fragment keys are compared because equal sizes alone would
    // not show reuse.
    if (r.count == 100) {
      // Children 0 to 49 keep their fragments and places, 51 to 99 keep
      // their fragments 10 units further down.
      std::vector<ChildEntry> old_entries = column.job.store.children(first.answer.fragment);
      std::vector<ChildEntry> new_entries = column.job.store.children(second.answer.fragment);
      for (std::size_t i = 0; i < 100; ++i) {
        if (i == 50) continue;
        EXPECT_EQ(new_entries[i].fragment, old_entries[i].fragment) << i;
        EXPECT_EQ(new_entries[i].y, old_entries[i].y + (i > 50 ? 10 : 0)) << i;
      }
      EXPECT_EQ(column.job.store.fragment(second.answer.fragment).height,
                column.job.store.fragment(first.answer.fragment).height + 10);
    }

    // The changes go in before this column's one layout, so it has no earlier fragment or record
    // to draw on.
    Column fresh(
        r.count, [](LayoutStyle&) {}, r.shape);
    for (const auto& [index, edit] : r.changes) change(fresh, index, edit);
    auto done = fresh.job.solve(column_question(fresh.root, r.second_width));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(column.job.describe(second.answer.fragment), fresh.job.describe(done->fragment))
        << r.name;
    // The description gives sizes and offsets as text, which can be compared across two stores
    // where fragment keys cannot. Baseline, overflow and solver values are checked separately.
    const Fragment& a = column.job.store.fragment(second.answer.fragment);
    const Fragment& b = fresh.job.store.fragment(done->fragment);
    EXPECT_EQ(a.first_baseline, b.first_baseline) << r.name;
    EXPECT_EQ(a.overflow, b.overflow) << r.name;
    EXPECT_TRUE(std::equal(a.solver_values, a.solver_values + 3, b.solver_values)) << r.name;
  }
}

// Generated columns (fixed seed) of blocks with non-negative margins, some
// with children of their own whose margins collapse with theirs, changed in
// up to three children: the second pass, patched or not, gives a fresh
// layout's fragments.
TEST(ColumnPatch, GeneratedChangesGiveAFreshLayoutsFragments) {
  // The draws are consumed in order, so adding or moving a `pick` call changes the columns
  // generated after it.
  std::mt19937 rng(40);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int patched = 0;
  for (int round = 0; round < 200; ++round) {
    const int count = 16 + pick(40);
    std::vector<LayoutStyle> styles;
    std::vector<bool> nested;
    for (int i = 0; i < count; ++i) {
      LayoutStyle s = box({}, static_cast<float>(2 + pick(20)));
      s.margin[0] = StyleLength::points(static_cast<float>(pick(3) * 4));
      s.margin[2] = StyleLength::points(static_cast<float>(pick(3) * 3));
      if (pick(4) == 0) s.height = {};
      styles.push_back(s);
      nested.push_back(s.height.tag == StyleLength::Tag::Auto);
    }
    std::vector<std::pair<int, LayoutStyle>> changes;
    const int first = pick(count);
    for (int k = 0, n = 1 + pick(3); k < n; ++k) {
      // The offset reaches 17, so changes can span more than 16 children and some rounds may be
      // laid out in full. The clamp keeps the index in range: with 20 children, 15 + 17 becomes
      // 19.
      const int i = std::min(count - 1, first + pick(18));
      // Starts from the original style, so if a child is drawn twice the later entry replaces the
      // earlier one whole. A nested child drawn for a new height keeps its style and has just its
      // stamp moved.
      LayoutStyle s = styles[i];
      if (pick(2) == 0)
        s.margin[0] = StyleLength::points(static_cast<float>(pick(4) * 5));
      else if (!nested[i])
        s.height = StyleLength::points(static_cast<float>(1 + pick(30)));
      changes.emplace_back(i, s);
    }
    auto build = [&](Job& job, NodeKey& root, std::vector<NodeKey>& children) {
      job.store.stamps = &job.tree;
      root = job.tree.add(std::nullopt, box());
      for (int i = 0; i < count; ++i) {
        children.push_back(job.tree.add(root, styles[i]));
        // The inner top margin of 6 points collapses with the child's own: 4 outside gives 6, and
        // 8 stays 8.
        if (nested[i]) {
          LayoutStyle inner = box({}, 7);
          inner.margin[0] = StyleLength::points(6);
          job.tree.add(children.back(), inner);
        }
      }
    };
    auto apply = [&](Job& job, const std::vector<NodeKey>& children) {
      for (const auto& [i, s] : changes) {
        fakes::FakeTreeView::Node& n = job.tree.node(children[i]);
        n.style = s;
        n.changed_turn = 1;
      }
    };
    // Built empty for its Job; `build` then adds another root to the same tree and points
    // `column.root` at it.
    Column column(
        0, [](LayoutStyle&) {}, [](int, LayoutStyle&) {});
    column.children.clear();
    Job& job = column.job;
    build(job, column.root, column.children);
    Pass first_pass;
    first_pass.scope.records.emplace();
    ASSERT_EQ(run(column, first_pass, pt(200)).code, ShortcutAnswer::kHandled) << round;
    apply(job, column.children);
    Pass second;
    second.scope.records.emplace();
    for (const ContainerPatchRecord& r : first_pass.scope.records->containers)
      second.scope.records->handles[r.container] = r.handle;
    second.scope.previous = first_pass.answer.fragment;
    ASSERT_EQ(run(column, second, pt(200)).code, ShortcutAnswer::kHandled) << round;
    // A full layout costs 3 * count + 3, or 63 for 20 children. A patch that lays out child 0 and
    // moves the rest costs the same and is not counted.
    if (second.budget.used < 3u * count + 3) ++patched;

    Job fresh;
    NodeKey fresh_root;
    std::vector<NodeKey> fresh_children;
    build(fresh, fresh_root, fresh_children);
    apply(fresh, fresh_children);
    auto done = fresh.solve(column_question(fresh_root, pt(200)));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(job.describe(second.answer.fragment), fresh.describe(done->fragment)) << round;
  }
  // Most changes lie within one window.
  EXPECT_GT(patched, 100);
}

}  // namespace
}  // namespace telso::block
