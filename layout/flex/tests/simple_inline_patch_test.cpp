// The simple inline path's column and wrapping-row patches against a fresh layout: the same
// fragments after the change, at a fixed cost when the change is one it can
// patch, and a layout in full when it is not.
#include "layout/flex/simple_inline_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::flex {
namespace {

using testing::box;
using testing::flex_box;
using testing::Job;
using testing::pt;

using Edit = std::function<void(fakes::FakeTreeView::Node&)>;

// A column of `count` children 10 pt tall, child 5 a measured leaf (12 pt,
// baseline 9), with 2 pt of padding and a 3 pt row gap.
struct Column {
  Job job;
  NodeKey root;
  std::vector<NodeKey> children;

  // Children get an automatic width and stack down the column. A count of five or less gives a
  // column without the measured leaf, which is added at index 5.
  explicit Column(int count) {
    // The store points at the tree inside this same object, so a Column must stay where it was
    // built: a copy would still refer to the first one's tree.
    job.store.stamps = &job.tree;
    LayoutStyle s = flex_box(2);
    s.padding[0] = StyleLength::points(2);
    s.row_gap = StyleLength::points(3);
    root = job.tree.add(std::nullopt, s);
    for (int i = 0; i < count; ++i) {
      const NodeKey child = job.tree.add(root, box({}, 10));
      if (i == 5) {
        // The fixed height has to go, so that the 12 pt the measurer answers decides the child's
        // height.
        job.tree.node(child).style.height = {};
        auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
        // The same width for the preferred, minimum and maximum answers keeps the leaf's size
        // independent of which of them the layout asks for.
        leaf->answer.inline_size = leaf->answer.min_content = leaf->answer.max_content = pt(30);
        leaf->answer.block_size = leaf->answer.block_at_min = leaf->answer.block_at_max = pt(12);
        leaf->answer.baseline = pt(9);
        job.tree.node(child).measurer = leaf;
      }
      children.push_back(child);
    }
  }
  // Edits a child after construction and stamps it as changed in turn 1. Changes made straight
  // through the node, without the stamp, leave it looking the same as in the first pass. The fresh
  // columns go through here too, so both sides get the same edit.
  void change(int index, const Edit& edit) {
    fakes::FakeTreeView::Node& n = job.tree.node(children[index]);
    edit(n);
    n.changed_turn = 1;
  }
};

// Sets an absolute height, so it shrinks a child as well: taller(4) on a 10 pt child takes 6 pt
// away. On a child with automatic height it replaces that height with a fixed one.
Edit taller(float height) {
  return [height](fakes::FakeTreeView::Node& n) { n.style.height = StyleLength::points(height); };
}

// One run of the simple inline path with its own scope and budget, which starts with a million
// units remaining and none used. A second pass is a new Pass, so its `used` counts that pass
// alone; what it should know of the first is copied into its scope by the test.
struct Pass {
  SimpleInlineScope scope;
  StepBudget budget{1'000'000, 0};
  FragmentId answer_fragment = 0;
  // Works for Column and WrapRow alike, since it needs just their `job` and `root`.
  template <typename Container>
  ShortcutAnswer run(Container& c, std::int32_t width) {
    // The scope keeps a pointer into the container's job, so the container has to outlive the Pass
    // if the scope is used again.
    scope.links = &c.job.links;
    const SolverQuestion q = Job::root_question(c.root, width);
    FlexSolver solver(q);
    SolverContext context(c.job.tree, c.job.store, c.root);
    const ShortcutAnswer a = solver.simple_inline(q, context, scope, budget);
    // Kept beside the returned answer so that a test that checks only the code can still find the
    // fragment later.
    answer_fragment = a.fragment;
    return a;
  }
};

// Each row lays a column out at 100 pt, applies its changes, and runs again with the first result
// as the previous one. The outcome must match a new column given the same changes, and the units
// spent show which way it was reached.
TEST(SimpleInlinePatch, GivesAFreshLayoutsFragments) {
  struct Row {
    const char* name;
    int count;
    std::vector<std::pair<int, Edit>> changes;
    // Width of the second pass and of the fresh layout; the first pass is run at 100 pt whatever
    // the row says, so 80 here means the question itself has changed.
    std::int32_t width;
    bool patched;
  };
  // Grows the leaf from 12 to 20 pt and moves its baseline from 9 to 15. Each call makes a new
  // measurer, so the patched and the fresh column don't share one.
  const Edit grown_leaf = [](fakes::FakeTreeView::Node& n) {
    auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
    leaf->answer.inline_size = leaf->answer.min_content = leaf->answer.max_content = pt(30);
    leaf->answer.block_size = leaf->answer.block_at_min = leaf->answer.block_at_max = pt(20);
    leaf->answer.baseline = pt(15);
    n.measurer = leaf;
  };
  // The rows sit on both sides of the limits. Changes at 10 and 17 span eight children and are
  // patched, while 10 and 18 span nine and are not. Five changes are too many even side by side.
  // The height 10.15625 pt is 650 units of 1/64 pt, 10 more than the 640 of a 10 pt child.
  const std::vector<Row> rows = {
      {"child 50 of 100 grows", 100, {{50, taller(10.15625f)}}, pt(100), true},
      {"the first child shrinks", 20, {{0, taller(4)}}, pt(100), true},
      {"a leaf grows", 20, {{5, grown_leaf}}, pt(100), true},
      {"changes 7 apart", 30, {{10, taller(12)}, {17, taller(5)}}, pt(100), true},
      {"changes 8 apart", 30, {{10, taller(12)}, {18, taller(5)}}, pt(100), false},
      {"five changes",
       30,
       {{10, taller(12)}, {11, taller(12)}, {12, taller(12)}, {13, taller(12)}, {14, taller(12)}},
       pt(100),
       false},
      {"15 children", 15, {{3, taller(12)}}, pt(100), false},
      {"a margin",
       20,
       {{3, [](fakes::FakeTreeView::Node& n) { n.style.margin[0] = StyleLength::points(1); }}},
       pt(100),
       false},
      {"another width", 20, {{3, taller(12)}}, pt(80), false},
  };
  for (const Row& r : rows) {
    Column column(r.count);
    Pass first;
    // Records are kept only when asked for; the second pass needs the handle that this one leaves
    // behind.
    first.scope.records.emplace();
    const ShortcutAnswer before = first.run(column, pt(100));
    ASSERT_EQ(before.code, ShortcutAnswer::kHandled) << r.name;
    // The children here are boxes without children and one leaf, so the root is the single
    // container recorded.
    ASSERT_EQ(first.scope.records->containers.size(), 1u) << r.name;
    // A copy, taken before the second pass commits more fragments to the same store.
    const std::vector<ChildEntry> old_entries = column.job.store.children(before.fragment);

    for (const auto& [index, edit] : r.changes) column.change(index, edit);
    Pass second;
    second.scope.records.emplace();
    // Links the second pass to the first: the root's handle and the previous fragment together
    // tell it what there is to patch.
    second.scope.records->handles[column.root] = first.scope.records->containers[0].handle;
    second.scope.previous = before.fragment;
    const ShortcutAnswer after = second.run(column, r.width);
    ASSERT_EQ(after.code, ShortcutAnswer::kHandled) << r.name;
    // A patch costs 24 units however many children there are, a full pass 3 per child and 3 more:
    // 303 for 100 children, 63 for 20. A row that gives the right fragments by the wrong route
    // fails here.
    EXPECT_EQ(second.budget.used, r.patched ? 24u : 3u * r.count + 3) << r.name;

    // The reference has no previous layout: it is edited before its first layout and goes through
    // the full path.
    Column fresh(r.count);
    for (const auto& [index, edit] : r.changes) fresh.change(index, edit);
    auto done = fresh.job.layout_root(fresh.root, r.width);
    ASSERT_TRUE(done.ok());
    // Fragment ids belong to two different stores and can't be compared, so the described trees
    // are. The fields below are checked one by one as well.
    EXPECT_EQ(column.job.describe(after.fragment), fresh.job.describe(done->fragment)) << r.name;
    const Fragment& a = column.job.store.fragment(after.fragment);
    const Fragment& b = fresh.job.store.fragment(done->fragment);
    EXPECT_EQ(a.first_baseline, b.first_baseline) << r.name;
    EXPECT_EQ(a.last_baseline, b.last_baseline) << r.name;
    EXPECT_EQ(a.overflow, b.overflow) << r.name;
    EXPECT_EQ(a.solver_byte, b.solver_byte) << r.name;
    // Only the first row has 100 children, and its change is the 10 units that the offsets below
    // rely on.
    if (r.count == 100) {
      // Items 0 to 49 keep their fragments and places; 51 to 99 keep their
      // fragments 10 units further down.
      const std::vector<ChildEntry> new_entries = column.job.store.children(after.fragment);
      for (std::size_t i = 0; i < 100; ++i) {
        // The changed child itself is skipped, as it gets a new size.
        if (i == 50) continue;
        // Both ids come from the same store, so equal ids mean the old fragment was reused and not
        // laid out again to an equal one.
        EXPECT_EQ(new_entries[i].fragment, old_entries[i].fragment) << i;
        EXPECT_EQ(new_entries[i].y, old_entries[i].y + (i > 50 ? 10 : 0)) << i;
      }
    }
  }
}

// Generated columns (fixed seed) changed in up to four children, some of
// them sized by a child of their own: the second pass gives a fresh
// layout's fragments, patched whenever the changes lie close together.
TEST(SimpleInlinePatch, GeneratedChangesGiveAFreshLayoutsFragments) {
  std::mt19937 rng(40);
  // Gives a number from 0 to n - 1, so n must be at least 1. The numbers drawn for a seed may
  // differ between standard libraries, since the distribution's method is left to them.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int patched = 0;
  for (int round = 0; round < 200; ++round) {
    // 16 to 45 children, so that the number of children, which ruled out the 15-child column
    // above, doesn't keep a round from being patched.
    const int count = 16 + pick(30);
    std::vector<float> heights;  // 0: sized by a child of 6 pt
    for (int i = 0; i < count; ++i)
      heights.push_back(pick(4) == 0 ? 0.0f : static_cast<float>(1 + pick(20)));
    std::vector<std::pair<int, float>> changes;
    // The changes fall on this child or up to eight after it, cut off at the last child. An offset
    // of 8 beside one of 0 is too far apart to patch, so both routes occur. The same child may be
    // drawn twice; the later height then wins in both columns.
    const int first = pick(count);
    for (int k = 0, n = 1 + pick(4); k < n; ++k)
      changes.emplace_back(std::min(count - 1, first + pick(9)), static_cast<float>(1 + pick(25)));
    // Gives a column its generated heights before any layout, without stamps. It runs on both
    // columns, so they start out equal. The measured child is passed over and keeps its own size.
    auto shaped = [&](Column& c) {
      for (int i = 0; i < count; ++i) {
        if (c.job.tree.node(c.children[i]).measurer) continue;
        // Height 0 stands for automatic: the child is given a 6 pt box of its own, which then
        // decides its height.
        if (heights[i] == 0) {
          c.job.tree.node(c.children[i]).style.height = {};
          c.job.tree.add(c.children[i], box({}, 6));
        } else {
          c.job.tree.node(c.children[i]).style.height = StyleLength::points(heights[i]);
        }
      }
    };
    // Leaves the measured child alone, so a round whose changes all fall on it changes nothing and
    // must still match the fresh layout.
    auto changed = [&](Column& c) {
      for (const auto& [i, h] : changes)
        if (!c.job.tree.node(c.children[i]).measurer) c.change(i, taller(h));
    };
    Column column(count);
    shaped(column);
    Pass first_pass;
    first_pass.scope.records.emplace();
    ASSERT_EQ(first_pass.run(column, pt(100)).code, ShortcutAnswer::kHandled) << round;
    changed(column);
    Pass second;
    second.scope.records.emplace();
    // Hands over each recorded handle under its container, not just the root's.
    for (const ContainerPatchRecord& r : first_pass.scope.records->containers)
      second.scope.records->handles[r.container] = r.handle;
    second.scope.previous = first_pass.answer_fragment;
    ASSERT_EQ(second.run(column, pt(100)).code, ShortcutAnswer::kHandled) << round;
    // A full pass over at least 16 children costs no less than 51 units, so 24 can only be a
    // patch.
    if (second.budget.used == 24u) ++patched;

    Column fresh(count);
    shaped(fresh);
    changed(fresh);
    auto done = fresh.job.layout_root(fresh.root, pt(100));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(column.job.describe(second.answer_fragment), fresh.job.describe(done->fragment))
        << round;
    const Fragment& a = column.job.store.fragment(second.answer_fragment);
    const Fragment& b = fresh.job.store.fragment(done->fragment);
    EXPECT_EQ(a.first_baseline, b.first_baseline) << round;
    EXPECT_EQ(a.last_baseline, b.last_baseline) << round;
  }
  // Without this lower bound the test would still pass if no round were ever patched. It is a
  // bound and not an exact count because the generated rounds may vary.
  EXPECT_GT(patched, 50);
}

// Calls the patch directly, so that a full layout can't follow and hide its answer.
TEST(SimpleInlinePatch, AShortBudgetMarksTheScopeAndPatchesNothing) {
  Column column(20);
  Pass first;
  const ShortcutAnswer before = first.run(column, pt(100));
  ASSERT_EQ(before.code, ShortcutAnswer::kHandled);
  column.change(3, taller(12));
  SimpleInlineScope scope;
  scope.previous = before.fragment;
  scope.links = &column.job.links;
  // One unit short of the 24 a patch costs.
  StepBudget budget{23, 0};
  const SolverQuestion q = Job::root_question(column.root, pt(100));
  SolverContext context(column.job.tree, column.job.store, column.root);
  EXPECT_FALSE(simple_inline_patch(q, context, scope, budget, 32));
  EXPECT_TRUE(scope.budget_exhausted);
  // The cost is checked before it is charged: a refusal leaves all 23 units for the caller.
  EXPECT_EQ(budget.remaining, 23u);
}

// A wrapping row 100 pt wide: its items, their changes, and a second
// pass patched (48 units) or laid out in full, against a fresh layout.
struct WrapItem {
  float width = 0;   // 0: a measured leaf of `width` pt
  float height = 0;  // 0: auto (stretched)
  // Width in pt of a measured leaf, 12 pt tall with its baseline at 9; 0 gives the item no
  // measurer. Leaves in these tests keep `width` and `height` at 0.
  float leaf = 0;
  // Applied to all four sides.
  float margin = 0;
};

struct WrapRow {
  Job job;
  NodeKey root;
  std::vector<NodeKey> children;

  WrapRow(const std::vector<WrapItem>& items, float column_gap, float row_gap) {
    // As in Column, the store points into this object, so it must not be copied.
    job.store.stamps = &job.tree;
    LayoutStyle s = flex_box(0);
    s.flex_wrap = 1;
    s.padding[0] = StyleLength::points(2);
    s.padding[3] = StyleLength::points(1);
    s.column_gap = StyleLength::points(column_gap);
    s.row_gap = StyleLength::points(row_gap);
    root = job.tree.add(std::nullopt, s);
    // All children are added before any is styled, because set() finds its node through
    // `children`.
    for (std::size_t i = 0; i < items.size(); ++i) children.push_back(job.tree.add(root, box()));
    for (std::size_t i = 0; i < items.size(); ++i) set(i, items[i]);
  }
  // Starts again from a plain box without a measurer, so nothing of the previous item stays
  // behind: a leaf turned into a fixed box loses its alignment too.
  void set(std::size_t i, const WrapItem& item) {
    fakes::FakeTreeView::Node& n = job.tree.node(children[i]);
    n.style = box();
    n.measurer = nullptr;
    if (item.width > 0) n.style.width = StyleLength::points(item.width);
    if (item.height > 0) n.style.height = StyleLength::points(item.height);
    for (StyleLength& m : n.style.margin) m = StyleLength::points(item.margin);
    if (item.leaf > 0) {
      auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
      leaf->answer.inline_size = leaf->answer.min_content = leaf->answer.max_content =
          pt(item.leaf);
      leaf->answer.block_size = leaf->answer.block_at_min = leaf->answer.block_at_max = pt(12);
      leaf->answer.baseline = pt(9);
      n.measurer = leaf;
      // Keeps the automatic height from being stretched to the line's; the table below expects a
      // stretched item not to be patched.
      n.style.align_self = 5;  // flex-start
    }
  }
  void change(std::size_t i, const WrapItem& item) {
    set(i, item);
    job.tree.node(children[i]).changed_turn = 1;
  }
};

// The second pass after `changes`; whether it was patched.
bool expect_wrapped_patch_equal(const std::vector<WrapItem>& items,
                                const std::vector<std::pair<std::size_t, WrapItem>>& changes,
                                float column_gap, float row_gap, const std::string& name) {
  // The function returns a value, and gtest's ASSERT macros work only in functions returning void,
  // hence the EXPECT checks and the early return further down.
  WrapRow row(items, column_gap, row_gap);
  Pass first;
  first.scope.records.emplace();
  const ShortcutAnswer before = first.run(row, pt(100));
  EXPECT_EQ(before.code, ShortcutAnswer::kHandled) << name;
  for (const auto& [i, item] : changes) row.change(i, item);
  Pass second;
  second.scope.records.emplace();
  for (const ContainerPatchRecord& r : first.scope.records->containers)
    second.scope.records->handles[r.container] = r.handle;
  second.scope.previous = before.fragment;
  const ShortcutAnswer after = second.run(row, pt(100));
  EXPECT_EQ(after.code, ShortcutAnswer::kHandled) << name;

  // The reference is built from the final items and was never changed, so traces of an earlier
  // style in the patched row would show as a difference.
  std::vector<WrapItem> changed_items = items;
  for (const auto& [i, item] : changes) changed_items[i] = item;
  WrapRow fresh(changed_items, column_gap, row_gap);
  auto done = fresh.job.layout_root(fresh.root, pt(100));
  EXPECT_TRUE(done.ok()) << name;
  // Must come before the fragments are read, as a failed layout has none to compare.
  if (!done.ok() || after.code != ShortcutAnswer::kHandled) return false;
  EXPECT_EQ(row.job.describe(after.fragment), fresh.job.describe(done->fragment)) << name;
  const Fragment& a = row.job.store.fragment(after.fragment);
  const Fragment& b = fresh.job.store.fragment(done->fragment);
  EXPECT_EQ(a.first_baseline, b.first_baseline) << name;
  EXPECT_EQ(a.last_baseline, b.last_baseline) << name;
  EXPECT_EQ(a.overflow, b.overflow) << name;
  EXPECT_EQ(a.solver_byte, b.solver_byte) << name;
  // A wrapped patch costs 48 units. A full pass over 15 items costs 3 * 15 + 3 = 48 as well, so
  // callers need at least 16 items, where it costs 51, for the result to tell the two apart.
  const bool patched = second.budget.used == 48u;
  EXPECT_TRUE(patched || second.budget.used == 3u * items.size() + 3) << name;
  return patched;
}

TEST(SimpleInlinePatch, WrappingRowsGiveAFreshLayoutsFragments) {
  // 40 items 30 wide, 10 tall: three to a line, gap 2.
  std::vector<WrapItem> items(40, WrapItem{30, 10, 0, 0});
  // Its line holds 30 + 2 + 24 + 2 + 30 = 88 pt. Widened to 34 it makes 98, which still fits, so
  // the line breaks stay.
  items[7] = {0, 0, 24, 0};  // a leaf, aligned to the start
  struct Row {
    const char* name;
    std::vector<std::pair<std::size_t, WrapItem>> changes;
    bool patched;
  };
  // Lines start at items 0, 3, 6 and so on. With item 5 at 60 pt they start at 3, 5, 7, 10, 13 and
  // never fall back into step. With item 30 at 60 pt only the ten items from 30 to the end are
  // placed anew.
  const std::vector<Row> rows = {
      {"an item grows taller", {{20, {30, 25, 0, 0}}}, true},
      {"the first item narrows", {{0, {10, 10, 0, 0}}}, true},
      {"the last item grows", {{39, {30, 14, 0, 0}}}, true},
      {"a leaf widens", {{7, {0, 0, 34, 0}}}, true},
      {"an item narrows into the line before", {{12, {20, 10, 0, 0}}, {13, {20, 10, 0, 0}}}, true},
      // The previous margins of a changed item are not known: the previous
      // placements do not match the lines found again.
      {"a margin", {{10, {30, 10, 0, 3}}}, false},
      // From item 5 on two items fill a line: every later line re-flows,
      // 37 items.
      {"a wider item re-flows the rest", {{5, {60, 10, 0, 0}}}, false},
      {"the same wider item near the end", {{30, {60, 10, 0, 0}}}, true},
      {"a stretched item", {{12, {30, 0, 0, 0}}}, false},
      {"five changes",
       {{3, {20, 10, 0, 0}},
        {4, {20, 10, 0, 0}},
        {5, {20, 10, 0, 0}},
        {6, {20, 10, 0, 0}},
        {8, {20, 10, 0, 0}}},
       false},
      {"an item wider than the row", {{5, {120, 10, 0, 0}}}, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(expect_wrapped_patch_equal(items, r.changes, 2, 1, r.name), r.patched) << r.name;
}

// Generated rows (fixed seed) of fixed-size items and leaves, changed in up
// to four items near one another: the patch must give a fresh layout's
// fragments, and patch many of them.
TEST(SimpleInlinePatch, GeneratedWrappingRowsGiveAFreshLayoutsFragments) {
  std::mt19937 rng(41);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  bool stretched = false;  // some rounds have stretched items, never patched
  // Reads `stretched` by reference, so it follows the current round. One item in five is a leaf 5
  // to 44 pt wide; the rest are 1 to 45 pt wide and 1 to 20 pt tall.
  auto item = [&]() {
    WrapItem w;
    if (pick(5) == 0) {
      w.leaf = static_cast<float>(5 + pick(40));
    } else {
      w.width = static_cast<float>(1 + pick(45));
      w.height = stretched && pick(12) == 0 ? 0.0f : static_cast<float>(1 + pick(20));
    }
    if (pick(4) == 0) w.margin = static_cast<float>(pick(3));
    return w;
  };
  int patched = 0;
  for (int round = 0; round < 200; ++round) {
    // 25 of the 200 rounds may hold stretched items, which also tests the full layout after a
    // declined patch.
    stretched = round % 8 == 0;
    const std::size_t count = 16 + pick(40);
    std::vector<WrapItem> items;
    for (std::size_t i = 0; i < count; ++i) items.push_back(item());
    std::vector<std::pair<std::size_t, WrapItem>> changes;
    const std::size_t first = pick(static_cast<int>(count));
    for (int k = 0, n = 1 + pick(4); k < n; ++k) {
      const std::size_t at = std::min(count - 1, first + pick(6));
      // An item already drawn is skipped, so a round has one to four different changes.
      if (std::none_of(changes.begin(), changes.end(),
                       [&](const auto& c) { return c.first == at; }))
        changes.emplace_back(at, item());
    }
    std::sort(changes.begin(), changes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (expect_wrapped_patch_equal(items, changes, static_cast<float>(pick(4)),
                                   static_cast<float>(pick(3)), "round " + std::to_string(round)))
      ++patched;
  }
  // Makes sure that a fair share of the rounds really went through the patch.
  EXPECT_GT(patched, 30);
}

}  // namespace
}  // namespace telso::flex
