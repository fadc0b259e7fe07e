// Vertical flex containers against their horizontal twins, and children of
// the other orientation.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "layout/flex/flex_solver.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::flex {
namespace {

using testing::box;
using testing::flex_box;
using testing::Job;
using testing::pt;

// A horizontal style seen in a vertical writing mode: the inline axis runs
// down, the block axis to the left (mode 1) or to the right (mode 2).
template <typename T>
std::array<T, 4> turn_sides(const std::array<T, 4>& h, std::uint8_t mode) {
  // h: top (block start), right (inline end), bottom (block end), left
  // (inline start). Physically the inline start is the top in both modes.
  if (mode == 1) return {h[3], h[0], h[1], h[2]};
  return {h[3], h[2], h[1], h[0]};
}

// Also the other way: in mode 2 the turn is a transposition, which turns a
// box of mode 2 back into a horizontal one.
LayoutStyle rotated(LayoutStyle s, std::uint8_t mode) {
  const std::uint8_t turned_mode = s.writing_mode == 0 ? mode : 0;
  std::swap(s.width, s.height);
  std::swap(s.min_width, s.min_height);
  std::swap(s.max_width, s.max_height);
  std::swap(s.overflow[0], s.overflow[1]);
  if (s.has_aspect_ratio) std::swap(s.aspect_numerator, s.aspect_denominator);
  s.margin = turn_sides(s.margin, mode);
  s.padding = turn_sides(s.padding, mode);
  s.inset = turn_sides(s.inset, mode);
  s.border_widths = turn_sides(s.border_widths, mode);
  s.scrollbar_gutters = turn_sides(s.scrollbar_gutters, mode);
  s.auto_margins = turn_sides(s.auto_margins, mode);
  s.writing_mode = turned_mode;
  return s;
}

// Random flex trees of fixed-size and stretched blocks and nested
// containers, without baseline alignment (its rules differ across a
// vertical line) and without positioned boxes.
struct TreeMaker {
  std::mt19937 rng;
  std::uint8_t direction = 0;

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  StyleLength length(int lo, int hi) {
    return StyleLength::points(static_cast<float>(lo + pick(hi - lo + 1)));
  }

  LayoutStyle item(bool container) {
    LayoutStyle s = container ? flex_box(static_cast<std::uint8_t>(pick(4))) : box();
    s.direction = direction;
    if (chance(55)) s.width = length(0, 120);
    if (chance(55)) s.height = length(0, 90);
    if (chance(8)) s.width = StyleLength::fraction(0.25f * static_cast<float>(1 + pick(4)));
    if (chance(8)) s.height = StyleLength::fraction(0.5f);
    if (chance(5)) {
      const SizeKeyword k[3] = {SizeKeyword::MinContent, SizeKeyword::MaxContent,
                                SizeKeyword::FitContent};
      s.width = StyleLength::of(k[pick(3)]);
    }
    if (chance(15)) s.min_width = length(0, 60);
    if (chance(15)) s.min_height = length(0, 40);
    if (chance(12)) s.max_width = length(20, 100);
    if (chance(12)) s.max_height = length(10, 80);
    for (std::size_t i = 0; i < 4; ++i) {
      if (chance(25)) s.margin[i] = length(0, 12);
      if (chance(5)) s.margin[i] = StyleLength{};
      if (chance(4)) s.margin[i] = StyleLength::fraction(0.05f);
      if (chance(25)) s.padding[i] = length(0, 8);
      if (chance(15)) s.border_widths[i] = pt(1 + pick(3));
    }
    if (chance(40)) s.flex_grow = static_cast<float>(pick(4));
    if (chance(30)) s.flex_shrink = static_cast<float>(pick(3));
    if (chance(30)) s.flex_basis = length(0, 80);
    if (chance(25)) s.align_self = static_cast<std::uint8_t>(pick(8));
    if (chance(8)) s.order = pick(3) - 1;
    if (chance(6)) {
      s.has_aspect_ratio = true;
      s.aspect_numerator = static_cast<float>(1 + pick(3));
      s.aspect_denominator = static_cast<float>(1 + pick(2));
    }
    if (chance(6)) {
      s.position_type = 1;
      s.inset[0] = length(0, 6);
      s.inset[3] = length(0, 6);
    }
    if (container) {
      s.flex_wrap = static_cast<std::uint8_t>(pick(3));
      s.justify_content = static_cast<std::uint8_t>(pick(9));
      s.align_items = static_cast<std::uint8_t>(pick(7));
      s.align_content = static_cast<std::uint8_t>(pick(10));
      if (chance(40)) s.column_gap = length(0, 10);
      if (chance(40)) s.row_gap = length(0, 10);
    }
    return s;
  }

  // Adds a subtree under the two parents, one in each tree.
  std::pair<NodeKey, NodeKey> add(fakes::FakeTreeView& h, fakes::FakeTreeView& v,
                                  std::optional<NodeKey> hp, std::optional<NodeKey> vp,
                                  std::uint8_t mode, int depth, bool root) {
    const bool container = root || (depth < 3 && chance(30));
    LayoutStyle s = item(container);
    if (root) {
      s.display = 5;
      s.position_type = 0;
    }
    // In mode 2 some blocks are of the other orientation than their flex
    // container, in both trees (a block, whose fragment has no baseline
    // of its own: the two orientations take an item's baseline apart).
    if (mode == 2 && !container && chance(20)) s.writing_mode = 2;
    const NodeKey hn = h.add(hp, s);
    const NodeKey vn = v.add(vp, rotated(s, mode));
    if (!container) {
      // Some blocks hold a block that gives them their content size.
      if (chance(30)) {
        LayoutStyle c = box(static_cast<float>(pick(80)), static_cast<float>(pick(60)));
        c.direction = direction;
        c.writing_mode = s.writing_mode;
        h.add(hn, c);
        v.add(vn, rotated(c, mode));
      }
      return {hn, vn};
    }
    const int children = pick(root ? 7 : 5);
    for (int i = 0; i < children; ++i) add(h, v, hn, vn, mode, depth + 1, false);
    return {hn, vn};
  }
};

// The vertical fragment is the horizontal one turned: sizes exchanged,
// positions transposed, and in mode 1 the block axis measured from the
// right edge.
void expect_turned(Job& hj, FragmentId h, Job& vj, FragmentId v, std::uint8_t mode,
                   const std::string& path) {
  const Fragment& hf = hj.store.fragment(h);
  const Fragment& vf = vj.store.fragment(v);
  ASSERT_EQ(vf.width, hf.height) << path;
  ASSERT_EQ(vf.height, hf.width) << path;
  EXPECT_EQ(vf.first_baseline, hf.first_baseline) << path;
  EXPECT_EQ(vf.last_baseline, hf.last_baseline) << path;
  const LayoutRect& ho = hf.overflow;
  const std::int32_t ox = mode == 1 ? hf.height - ho.y - ho.height : ho.y;
  EXPECT_EQ((std::array{vf.overflow.x, vf.overflow.y, vf.overflow.width, vf.overflow.height}),
            (std::array{ox, ho.x, ho.height, ho.width}))
      << path;
  const auto& hc = hj.store.children(h);
  const auto& vc = vj.store.children(v);
  ASSERT_EQ(vc.size(), hc.size()) << path;
  for (std::size_t i = 0; i < hc.size(); ++i) {
    const Fragment& child = hj.store.fragment(hc[i].fragment);
    const std::int32_t x = mode == 1 ? hf.height - hc[i].y - child.height : hc[i].y;
    const std::string at = path + "/" + std::to_string(i);
    EXPECT_EQ(vc[i].x, x) << at;
    EXPECT_EQ(vc[i].y, hc[i].x) << at;
    expect_turned(hj, hc[i].fragment, vj, vc[i].fragment, mode, at);
  }
}

TEST(FlexWritingMode, VerticalContainersAreTheirHorizontalTwinsTurned) {
  TreeMaker maker{std::mt19937(41)};
  int laid_out = 0;
  for (int round = 0; round < 300; ++round) {
    const std::uint8_t mode = round % 2 == 0 ? 1 : 2;
    maker.direction = round % 5 == 4 ? 1 : 0;
    Job h;
    Job v;
    const auto [root, vroot] = maker.add(h.tree, v.tree, std::nullopt, std::nullopt, mode, 0, true);
    const std::int32_t width = pt(100 + maker.pick(300));
    std::optional<std::int32_t> height;
    if (maker.chance(30)) height = pt(50 + maker.pick(200));
    auto hd = h.layout_root(root, width, height);
    auto vd = v.layout_root(vroot, width, height);
    ASSERT_TRUE(hd.ok()) << round;
    ASSERT_TRUE(vd.ok()) << round;
    const std::string name = "round " + std::to_string(round) + " mode " + std::to_string(mode);

    expect_turned(h, hd->fragment, v, vd->fragment, mode, name);
    if (::testing::Test::HasFailure()) return;
    ++laid_out;
  }
  EXPECT_EQ(laid_out, 300);
}

// A question in brief: its kind, the percentage bases it passes and the
// sizes it fixes, inline then block ("-" for none).
std::string brief(const SolverQuestion& q) {
  auto v = [](std::optional<std::int32_t> x) { return x ? Job::len(*x) : std::string("-"); };
  auto fixed = [&](const SpaceFixed& f) { return f.present() ? Job::len(f.value) : "-"; };
  if (q.kind == QuestionKind::Intrinsic)
    return "intrinsic " + v(q.intrinsic.inline_basis) + "," + v(q.intrinsic.block_basis);
  return std::string(q.kind == QuestionKind::Layout ? "layout " : "provisional ") +
         v(q.space.inline_basis) + "," + v(q.space.block_basis) + " fixed " +
         fixed(q.space.fixed_inline) + "," + fixed(q.space.fixed_block);
}

LayoutStyle vertical(LayoutStyle s, std::uint8_t mode = 2) {
  s.writing_mode = mode;
  return s;
}

struct OrthogonalCase {
  const char* name;
  // Builds the tree; answers the root and the child of the other
  // orientation whose questions are checked.
  std::function<std::pair<NodeKey, NodeKey>(fakes::FakeTreeView&)> build;
  std::int32_t width;
  std::optional<std::int32_t> height;
  const char* fragments;
  const char* questions;
};

void PrintTo(const OrthogonalCase& c, std::ostream* os) {
  *os << c.name;
}

class Orthogonal : public ::testing::TestWithParam<OrthogonalCase> {};

TEST_P(Orthogonal, ChildrenOfTheOtherOrientation) {
  const OrthogonalCase& c = GetParam();
  Job job;
  const auto [root, child] = c.build(job.tree);
  auto done = job.layout_root(root, c.width, c.height);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.describe(done->fragment), c.fragments);
  std::string asked;
  for (const SolverQuestion& q : job.questions) {
    if (q.node == child) asked += (asked.empty() ? "" : "; ") + brief(q);
  }
  EXPECT_EQ(asked, c.questions);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Orthogonal,
    ::testing::Values(
        // A vertical child of a row: its block axis is the row's main axis.
        // Its inline size (the row's cross size) comes from its intrinsic
        // sizes, with the bases exchanged; its base from a provisional
        // layout, 30 wide.
        OrthogonalCase{"RowMeasuresAVerticalChildByALayout",
                       [](fakes::FakeTreeView& t) {
                         const NodeKey root = t.add(std::nullopt, flex_box(0));
                         const NodeKey child = t.add(root, vertical(box()));
                         t.add(child, vertical(box(30, 50)));
                         return std::pair{root, child};
                       },
                       pt(200), std::nullopt, "200x50 [ @0,0 30x50 [ @0,0 30x50 ] ]",
                       "intrinsic -,200; provisional -,200 fixed 50,-"},
        // Width 25% of 200 and height 50% of 100 are known at once: one
        // final layout, the row's main size as the child's block size.
        OrthogonalCase{"PercentageBasesAreExchanged",
                       [](fakes::FakeTreeView& t) {
                         const NodeKey root = t.add(std::nullopt, flex_box(0));
                         LayoutStyle s = vertical(box());
                         s.width = StyleLength::fraction(0.25f);
                         s.height = StyleLength::fraction(0.5f);
                         return std::pair{root, t.add(root, s)};
                       },
                       pt(200), pt(100), "200x100 [ @0,0 50x50 ]", "layout 100,200 fixed 50,50"},
        // In a column the main axis is the vertical child's inline axis:
        // its intrinsic sizes give the base (50), and it is stretched
        // across the column (200).
        OrthogonalCase{"ColumnAsksAVerticalChildsIntrinsicSizes",
                       [](fakes::FakeTreeView& t) {
                         const NodeKey root = t.add(std::nullopt, flex_box(2));
                         const NodeKey child = t.add(root, vertical(box()));
                         t.add(child, vertical(box(30, 50)));
                         return std::pair{root, child};
                       },
                       pt(200), std::nullopt, "200x50 [ @0,0 200x50 [ @0,0 30x50 ] ]",
                       "intrinsic -,200; layout -,200 fixed 50,200"},
        // A horizontal child of a vertical row (block axis from the right):
        // 200 tall inline, the line as wide as the child.
        OrthogonalCase{"VerticalRowMeasuresAHorizontalChild",
                       [](fakes::FakeTreeView& t) {
                         const NodeKey root = t.add(std::nullopt, vertical(flex_box(0), 1));
                         const NodeKey child = t.add(root, box());
                         t.add(child, box(30, 50));
                         return std::pair{root, child};
                       },
                       pt(200), std::nullopt, "30x200 [ @0,0 30x50 [ @0,0 30x50 ] ]",
                       "intrinsic -,200; provisional -,200 fixed 30,-"},
        // Stretched across a vertical row of a fixed width (80), an empty
        // horizontal block (whose height does not depend on its width) is
        // still measured provisionally: the row's main axis is its block
        // axis.
        OrthogonalCase{"VerticalRowOfFixedWidthMeasuresProvisionally",
                       [](fakes::FakeTreeView& t) {
                         const NodeKey root = t.add(std::nullopt, vertical(flex_box(0), 1));
                         return std::pair{root, t.add(root, box())};
                       },
                       pt(200), pt(80), "80x200 [ @0,0 80x0 ]", "provisional 80,200 fixed 80,-"},
        // A row of content width: a vertical child counts the inline extent
        // of a provisional layout (30) as both of its intrinsic sizes (the
        // block child then asks its own intrinsic sizes, unconstrained).
        OrthogonalCase{"IntrinsicSizesCountAVerticalChildsLaidOutWidth",
                       [](fakes::FakeTreeView& t) {
                         const NodeKey root = t.add(std::nullopt, flex_box(0));
                         const NodeKey inner = t.add(root, flex_box(0));
                         const NodeKey child = t.add(inner, vertical(box()));
                         t.add(child, vertical(box(30, 50)));
                         return std::pair{root, child};
                       },
                       pt(300), std::nullopt, "300x50 [ @0,0 30x50 [ @0,0 30x50 [ @0,0 30x50 ] ] ]",
                       "provisional -,- fixed -,-; intrinsic -,-; intrinsic -,30; "
                       "provisional -,30 fixed 50,-"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a vertical line does that its horizontal twin does not: boxes
// without a baseline are centred on it, and positioned boxes take their
// insets on the physical sides.
TEST(FlexWritingMode, VerticalBaselinesAndPositionedBoxes) {
  {
    // Two vertical boxes 20 and 40 wide on a baseline: their baselines
    // are their middles (10 and 20), so the narrower one moves in by 10.
    Job job;
    LayoutStyle row = vertical(flex_box(0));
    row.align_items = 7;
    const NodeKey root = job.tree.add(std::nullopt, row);
    job.tree.add(root, vertical(box(20, 10)));
    job.tree.add(root, vertical(box(40, 10)));
    auto done = job.layout_root(root, pt(100));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(job.describe(done->fragment), "40x100 [ @10,0 20x10 @0,10 40x10 ]");
  }
  {
    // A positioned container 50 wide whose block axis runs from the right:
    // a box 5 from the right and 10 from the top ends at 45.
    Job job;
    LayoutStyle row = vertical(flex_box(0, 50, {}), 1);
    row.position_type = 1;
    const NodeKey root = job.tree.add(std::nullopt, row);
    LayoutStyle abs = vertical(box(20, 30), 1);
    abs.position_type = 2;
    abs.inset[0] = StyleLength::points(10);
    abs.inset[1] = StyleLength::points(5);
    job.tree.add(root, abs);
    auto done = job.layout_root(root, pt(100));
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(job.describe(done->fragment), "50x100 [ @25,10 20x30 ]");
  }
  {
    // A positioned box of the other orientation is not placed here.
    Job job;
    LayoutStyle row = vertical(flex_box(0));
    row.position_type = 1;
    const NodeKey root = job.tree.add(std::nullopt, row);
    LayoutStyle abs = box(20, 30);
    abs.position_type = 2;
    job.tree.add(root, abs);
    auto done = job.layout_root(root, pt(100));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().tag, LayoutRefusal::Tag::UnsupportedWritingMode);
  }
}

// Baselines across a column: a box without a baseline takes its far cross
// edge (half its cross size in a vertical column), measured from the other
// edge when the cross axis runs right to left; a right-to-left vertical
// column exchanges the first and last groups. Two boxes 20 and 40 across
// in a column 100 across: first baseline, the narrow one moves in by 20;
// last baseline, both end 0 from the stretched line's end less the
// descent of 0; right to left, both ascents are 0.
TEST(FlexWritingMode, ColumnsAlignBaselines) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint8_t direction;
    std::uint8_t align;
    const char* expected;
  };
  const Case cases[] = {
      {"FirstBaseline", 0, 0, 7, "100x20 [ @20,0 20x10 @0,10 40x10 ]"},
      {"LastBaseline", 0, 0, 8, "100x20 [ @80,0 20x10 @60,10 40x10 ]"},
      {"RightToLeft", 0, 1, 7, "100x20 [ @80,0 20x10 @60,10 40x10 ]"},
      // Vertical: half sizes 10 and 20; the groups exchanged, so the
      // line's end less the largest descent 20: offsets 70 and 60 from the
      // bottom, which is the cross start here.
      {"VerticalRightToLeft", 2, 1, 7, "20x100 [ @0,10 10x20 @10,0 10x40 ]"},
      {"VerticalLeftToRight", 2, 0, 7, "20x100 [ @0,10 10x20 @10,0 10x40 ]"},
  };
  for (const Case& c : cases) {
    Job job;
    LayoutStyle column = vertical(flex_box(2), c.mode);
    column.direction = c.direction;
    column.align_items = c.align;
    const NodeKey root = job.tree.add(std::nullopt, column);
    if (c.mode == 0) {
      job.tree.add(root, box(20, 10));
      job.tree.add(root, box(40, 10));
    } else {
      job.tree.add(root, vertical(box(10, 20), c.mode));
      job.tree.add(root, vertical(box(10, 40), c.mode));
    }
    auto done = job.layout_root(root, pt(100));
    ASSERT_TRUE(done.ok()) << c.name;
    EXPECT_EQ(job.describe(done->fragment), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace telso::flex
