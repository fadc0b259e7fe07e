/*
 * Lays out small fake trees with the flex solver and compares the resulting fragments, the
 * questions asked on the way and the references left behind with values worked out by hand. A
 * table of trees is run twice, once with a large budget and once with a single unit per call, so
 * both the placement and the resuming are checked on the same input. Other tests build their own
 * tree in a Job, which answers child questions recursively, or step a FlexSolver directly where
 * the budget or the answer slot is the subject. Integer sizes are in 1/64 pt, made by pt(), while
 * style lengths take points as floats. A result is tested with ok() before its fragment is read,
 * since a refusal carries none.
 */
#include "layout/flex/flex_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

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

LayoutStyle sized(float width, float height, auto&& edit) {
  LayoutStyle s = box(width, height);
  edit(s);
  return s;
}

// The width stays auto, so in a row the basis, not a stated width, is the size from which growing
// starts. With a basis of 0 and equal factors the items split the whole line.
LayoutStyle grow_item(float grow, float basis, float height) {
  LayoutStyle s = box({}, height);
  s.flex_grow = grow;
  s.flex_basis = points(basis);
  return s;
}

// One row of the layout table. Its expected text is in the format of Job::describe: size, then
// each child's offset from its parent and its own text, with a "u" on values that are not whole
// points.
struct Case {
  const char* name;
  // Gives the root's key. It is called on several trees, once per job, so it must build the same
  // tree at each call and keep nothing between calls.
  std::function<NodeKey(fakes::FakeTreeView&)> build;
  // In 1/64 pt, so a plain 100 is 100 units and not 100 points; pt(100) is 6400.
  std::int32_t width;
  // Empty leaves the root without a definite block size in the question, and its height then comes
  // from its style or its content.
  std::optional<std::int32_t> height;
  const char* expected;
};

// A container of the given style with children of the given styles.
std::function<NodeKey(fakes::FakeTreeView&)> tree_of(LayoutStyle container,
                                                     std::vector<LayoutStyle> children) {
  // The styles are captured by value because the returned function outlives the arguments and is
  // called again for each job.
  return [container, children](fakes::FakeTreeView& t) {
    const NodeKey root = t.add(std::nullopt, container);
    // Children are added in list order, which is also the order in which they are laid out unless
    // a style sets `order`.
    for (const LayoutStyle& c : children) t.add(root, c);
    return root;
  };
}

// Sets the flag together with the two numbers. The ratio is width to height: 2 and 1 turn a width
// of 100 into a height of 50, and a height of 40 into a width of 80.
void ratio(LayoutStyle& s, float width, float height) {
  s.has_aspect_ratio = true;
  s.aspect_numerator = width;
  s.aspect_denominator = height;
}

// Each entry serves both parameterized tests below, so a new case is checked for its placement and
// for resuming at once. Box sides are indexed top, right, bottom, left, as the margin, inset and
// padding cases show.
std::vector<Case> cases() {
  const LayoutStyle row = flex_box(0);
  return {
      {"RowPlacesItemsInOrder",
       tree_of(row, {box(50, 20), box(100, 30)}),
       pt(300),
       {},
       "300x30 [ @0,0 50x20 @50,0 100x30 ]"},
      // The walk from the last item: round(100/3) = 33, round(67/2) = 34, 33.
      {"ThreeEqualGrowFactorsShareUnits",
       tree_of(row, {grow_item(1, 0, 10), grow_item(1, 0, 10), grow_item(1, 0, 10)}),
       100,
       {},
       "100ux10 [ @0,0 33ux10 @33u,0 34ux10 @67u,0 33ux10 ]"},
      // 300 short over bases 100 and 300, shrinking by base × factor.
      {"ShrinkScaledByBase",
       tree_of(row, {with(box(100, 10), [](LayoutStyle& s) { s.min_width = points(0); }),
                     with(box(300, 10), [](LayoutStyle& s) { s.min_width = points(0); })}),
       pt(100),
       {},
       "100x10 [ @0,0 25x10 @25,0 75x10 ]"},
      // The automatic minimum is the content's min-content width (60): the
      // first item stops there and the second takes the rest.
      {"AutomaticMinimumStopsShrinking",
       [](fakes::FakeTreeView& t) {
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         // Bases of 100 and 100 in a line of 100 would shrink to 50 each. The first item may not
         // go below its 60-wide child, so it is frozen at 60 and the second ends at 100 - 60 = 40.
         const NodeKey first =
             t.add(root, with(box(), [](LayoutStyle& s) { s.flex_basis = points(100); }));
         t.add(first, box(60, 10));
         // Without children this item has no content to hold it up, so it can give way below the
         // 50 of an even split.
         t.add(root, with(box(), [](LayoutStyle& s) { s.flex_basis = points(100); }));
         return root;
       },
       pt(100),
       {},
       "100x10 [ @0,0 60x10 [ @0,0 60x10 ] @60,0 40x10 ]"},
      // Outer sizes 60 + 10 + 30 fill 100 precisely and stay on one line.
      {"WrapBreaksLines",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      s.flex_wrap = 1;
                      // The gap counts when a line is filled: the third box would need 100 + 10 +
                      // 30 = 140 and starts a new line. No row gap is set, so that line begins
                      // directly at 10.
                      s.column_gap = points(10);
                    }),
               {box(60, 10), box(30, 10), box(30, 10)}),
       pt(100),
       {},
       "100x20 [ @0,0 60x10 @70,0 30x10 @0,10 30x10 ]"},
      {"JustifyCenter",
       tree_of(with(row, [](LayoutStyle& s) { s.justify_content = 5; }),
               {box(20, 10), box(30, 10)}),
       pt(100),
       {},
       "100x10 [ @25,0 20x10 @45,0 30x10 ]"},
      {"JustifySpaceBetween",
       tree_of(with(row, [](LayoutStyle& s) { s.justify_content = 6; }),
               {box(20, 10), box(30, 10)}),
       pt(100),
       {},
       "100x10 [ @0,0 20x10 @70,0 30x10 ]"},
      {"JustifyEnd",
       tree_of(with(row, [](LayoutStyle& s) { s.justify_content = 4; }),
               {box(20, 10), box(30, 10)}),
       pt(100),
       {},
       "100x10 [ @50,0 20x10 @70,0 30x10 ]"},
      {"JustifySpaceEvenly",
       tree_of(with(row, [](LayoutStyle& s) { s.justify_content = 8; }),
               {box(20, 10), box(20, 10)}),
       pt(100),
       {},
       "100x10 [ @20,0 20x10 @60,0 20x10 ]"},
      // Free space -50: end moves both before the start, space-between
      // keeps them at the start.
      {"JustifyEndWithNegativeFreeSpace",
       tree_of(with(row, [](LayoutStyle& s) { s.justify_content = 4; }),
               {with(box(80, 10), [](LayoutStyle& s) { s.flex_shrink = 0; }),
                with(box(70, 10), [](LayoutStyle& s) { s.flex_shrink = 0; })}),
       pt(100),
       {},
       "100x10 [ @-50,0 80x10 @30,0 70x10 ]"},
      {"SpaceBetweenWithNegativeFreeSpace",
       tree_of(with(row, [](LayoutStyle& s) { s.justify_content = 6; }),
               {with(box(80, 10), [](LayoutStyle& s) { s.flex_shrink = 0; }),
                with(box(70, 10), [](LayoutStyle& s) { s.flex_shrink = 0; })}),
       pt(100),
       {},
       "100x10 [ @0,0 80x10 @80,0 70x10 ]"},
      {"AlignItemsCenter",
       tree_of(with(row, [](LayoutStyle& s) { s.align_items = 6; }), {box(20, 10), box(20, 30)}),
       pt(100),
       {},
       "100x30 [ @0,10 20x10 @20,0 20x30 ]"},
      {"AlignSelfFlexEnd",
       tree_of(row, {with(box(20, 10), [](LayoutStyle& s) { s.align_self = 6; }), box(20, 30)}),
       pt(100),
       {},
       "100x30 [ @0,20 20x10 @20,0 20x30 ]"},
      {"StretchToTheLine",
       tree_of(row, {box(20), box(20, 30)}),
       pt(100),
       {},
       "100x30 [ @0,0 20x30 @20,0 20x30 ]"},
      {"BothCrossMarginsAutoCentre",
       tree_of(row, {with(box(20, 10),
                          [](LayoutStyle& s) {
                            // A default StyleLength is auto. With both cross margins auto the
                            // spare height is halved: 31 - 10 = 21 points is 1344 units, which
                            // puts the box at 672u. The odd height is chosen so that the offset is
                            // not a whole point.
                            s.margin[0] = StyleLength{};
                            s.margin[2] = StyleLength{};
                          }),
                     box(20, 31)}),
       pt(100),
       {},
       "100x31 [ @0,672u 20x10 @20,0 20x31 ]"},
      {"ColumnStacksAndStretches",
       tree_of(flex_box(2), {box({}, 10), box(50, 20)}),
       pt(100),
       {},
       "100x30 [ @0,0 100x10 @0,10 50x20 ]"},
      {"ColumnReverse",
       tree_of(flex_box(3, {}, 50), {box({}, 10), box(50, 20)}),
       pt(100),
       {},
       "100x50 [ @0,40 100x10 @0,20 50x20 ]"},
      // Orders 1, -1, 0, -1 for A, B, C, D lay out B, D, C, A.
      {"OrderSortsItems",
       tree_of(row, {with(box(10, 10), [](LayoutStyle& s) { s.order = 1; }),
                     with(box(20, 10), [](LayoutStyle& s) { s.order = -1; }), box(30, 10),
                     with(box(40, 10), [](LayoutStyle& s) { s.order = -1; })}),
       pt(200),
       {},
       "200x10 [ @0,0 20x10 @20,0 40x10 @60,0 30x10 @90,0 10x10 ]"},
      {"RowReverse",
       tree_of(flex_box(1), {box(20, 10), box(30, 10)}),
       pt(100),
       {},
       "100x10 [ @80,0 20x10 @50,0 30x10 ]"},
      {"RightToLeftRow",
       tree_of(with(row, [](LayoutStyle& s) { s.direction = 1; }), {box(20, 10), box(30, 10)}),
       pt(100),
       {},
       "100x10 [ @80,0 20x10 @50,0 30x10 ]"},
      {"AutoMarginTakesTheFreeSpace",
       tree_of(row, {box(20, 10), with(box(30, 10), [](LayoutStyle& s) { s.margin[3] = {}; })}),
       pt(100),
       {},
       "100x10 [ @0,0 20x10 @70,0 30x10 ]"},
      // Ten spare units over three lines: 3, 4 and 3.
      {"AlignContentStretchSharesOverLines",
       tree_of(with(row, [](LayoutStyle& s) { s.flex_wrap = 1; }),
               {box(100, 10), box(100, 10), box(100, 10)}),
       pt(100), 3 * 640 + 10, "100x1930u [ @0,0 100x10 @0,643u 100x10 @0,1287u 100x10 ]"},
      {"AlignContentCenter",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      s.flex_wrap = 1;
                      s.align_content = 6;
                      // The row gap lies between the two lines and is taken off before centring:
                      // 10 + 4 + 10 = 24 of 40 leaves 16, so the lines start at 8 and at 8 + 10 +
                      // 4 = 22.
                      s.row_gap = points(4);
                    }),
               {box(100, 10), box(100, 10)}),
       pt(100), pt(40), "100x40 [ @0,8 100x10 @0,22 100x10 ]"},
      {"WrapReverse",
       tree_of(with(row, [](LayoutStyle& s) { s.flex_wrap = 2; }), {box(100, 10), box(100, 20)}),
       pt(100),
       {},
       "100x30 [ @0,20 100x10 @0,0 100x20 ]"},
      {"NestedColumnInRow",
       [](fakes::FakeTreeView& t) {
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         // The column has no height of its own. Its children add up to 30, which becomes the
         // height of the row's line, while the 5-tall sibling keeps its stated height instead of
         // being stretched.
         const NodeKey column = t.add(root, flex_box(2, 100));
         t.add(column, box({}, 10));
         t.add(column, box({}, 20));
         t.add(root, box(50, 5));
         return root;
       },
       pt(200),
       {},
       "200x30 [ @0,0 100x30 [ @0,0 100x10 @0,10 100x20 ] @100,0 50x5 ]"},
      {"ContentsAndNoneChildren",
       [](fakes::FakeTreeView& t) {
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         t.add(root, box(10, 10));
         LayoutStyle contents = box();
         // This child makes no box: its two children become items of the root, placed after the
         // first box at 10 and 30, and the expected text shows no level for it.
         contents.display = 14;
         const NodeKey c = t.add(root, contents);
         t.add(c, box(20, 10));
         t.add(c, box(30, 10));
         LayoutStyle none = box(40, 10);
         // This child is left out entirely. Its 40 points would otherwise appear as a further item
         // at 60.
         none.display = 1;
         t.add(root, none);
         return root;
       },
       pt(100),
       {},
       "100x10 [ @0,0 10x10 @10,0 20x10 @30,0 30x10 ]"},
      {"PaddingAndBorder",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      s.padding = {points(5), points(5), points(5), points(5)};
                      // Border widths are integers in 1/64 pt, unlike the padding, which takes
                      // style lengths. The left border and padding put the item at 2 + 5 = 7; no
                      // top border is set, so it sits at 5 vertically.
                      s.border_widths[3] = pt(2);
                    }),
               {box(20, 10)}),
       pt(100),
       {},
       "100x20 [ @7,5 20x10 ]"},
      {"PercentBasisAndGrowAfterIt",
       tree_of(row, {with(box({}, 10),
                          [](LayoutStyle& s) { s.flex_basis = StyleLength::fraction(0.25f); }),
                     grow_item(1, 10, 10)}),
       pt(200),
       {},
       "200x10 [ @0,0 50x10 @50,0 150x10 ]"},
      {"MaximumFreezesAGrowingItem",
       tree_of(row, {with(grow_item(1, 0, 10), [](LayoutStyle& s) { s.max_width = points(30); }),
                     grow_item(1, 0, 10)}),
       pt(100),
       {},
       "100x10 [ @0,0 30x10 @30,0 70x10 ]"},
      // Keyword limits take the content's sizes (a 60-wide child): a
      // min-content minimum holds a zero basis at 60, a max-content maximum
      // stops growth there.
      {"KeywordMinimumAndMaximumWidths",
       [](fakes::FakeTreeView& t) {
         const NodeKey root = t.add(std::nullopt, flex_box(0));
         const NodeKey a = t.add(root, with(box(), [](LayoutStyle& s) {
                                   s.flex_basis = points(0);
                                   // The item does not grow, so its zero basis would leave it at
                                   // width 0; the keyword minimum is what brings it to 60.
                                   s.min_width = StyleLength::of(SizeKeyword::MinContent);
                                 }));
         t.add(a, box(60, 10));
         const NodeKey b = t.add(root, with(box(), [](LayoutStyle& s) {
                                   s.flex_grow = 1;
                                   // After the first item 140 points are left, but this item's
                                   // content is 30 wide, so it stops at 30 and 110 points stay
                                   // empty at the end of the line.
                                   s.max_width = StyleLength::of(SizeKeyword::MaxContent);
                                 }));
         t.add(b, box(30, 10));
         return root;
       },
       pt(200),
       {},
       "200x10 [ @0,0 60x10 [ @0,0 60x10 ] @60,0 30x10 [ @0,0 30x10 ] ]"},
      {"AbsoluteChildOfAPositionedContainer",
       tree_of(with(row, [](LayoutStyle& s) { s.position_type = 1; }),
               {box(20, 10), with(box(10, 10),
                                  [](LayoutStyle& s) {
                                    // The child takes no room on the line and does not affect the
                                    // container's height. Because the container is positioned, the
                                    // child is placed against it, by its top inset of 5 and left
                                    // inset of 7.
                                    s.position_type = 2;
                                    s.inset[0] = points(5);
                                    s.inset[3] = points(7);
                                  })}),
       pt(100),
       {},
       "100x10 [ @0,0 20x10 @7,5 10x10 ]"},
      {"AbsoluteChildFromTheEnds",
       tree_of(with(flex_box(0, {}, 50), [](LayoutStyle& s) { s.position_type = 1; }),
               {with(box({}, {}),
                     [](LayoutStyle& s) {
                       s.position_type = 2;
                       // With a width and height of auto, opposite insets decide the size: 100 -
                       // 60 - 10 = 30 wide and 50 - 10 - 10 = 30 tall, starting at the left inset
                       // 60 and the top inset 10.
                       s.inset = {points(10), points(10), points(10), points(60)};
                     })}),
       pt(100),
       {},
       "100x50 [ @60,10 30x30 ]"},
      {"OnlyPositionedChildrenOfAStaticContainer",
       tree_of(flex_box(0, {}, 20),
               {with(box(10, 10), [](LayoutStyle& s) { s.position_type = 2; })}),
       pt(100),
       {},
       "100x20"},
      {"NoChildren", tree_of(flex_box(0, {}, 15), {}), pt(100), {}, "100x15"},
      {"RelativeItemMoves",
       tree_of(row, {with(box(20, 10),
                          [](LayoutStyle& s) {
                            s.position_type = 1;
                            // The insets of a relative item shift it after it has been placed. The
                            // container stays 10 tall, although the shifted item now reaches down
                            // to 13.
                            s.inset[0] = points(3);
                            s.inset[3] = points(4);
                          })}),
       pt(100),
       {},
       "100x10 [ @4,3 20x10 ]"},
      // Width 100 through a 2/1 ratio gives height 50; the content's 80
      // is the height's automatic minimum, unless the overflow is hidden.
      {"RatioHeightHoldsTheContent",
       tree_of(with(row, [](LayoutStyle& s) { ratio(s, 2, 1); }), {box(40, 80)}),
       pt(100),
       {},
       "100x80 [ @0,0 40x80 ]"},
      {"RatioHeightWithHiddenOverflow",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      ratio(s, 2, 1);
                      // Index 1 is the vertical axis, the one in which the ratio gives the size.
                      // The container then stays at 50 and the 80-tall child runs over its bottom
                      // edge.
                      s.overflow[1] = 1;
                    }),
               {box(40, 80)}),
       pt(100),
       {},
       "100x50 [ @0,0 40x80 ]"},
      // Height 40 through the ratio gives width 80; an item of 120 is the
      // width's automatic minimum (within the maximum), one of 30 is not.
      {"RatioWidthHoldsTheMinContent",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      ratio(s, 2, 1);
                      // The stated height is what the ratio works from: 40 times 2/1 is 80. The
                      // 120-wide item then raises the container to 120.
                      s.height = points(40);
                    }),
               {box(120, 10)}),
       pt(300),
       {},
       "120x40 [ @0,0 120x10 ]"},
      {"RatioWidthAboveTheMinContent",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      ratio(s, 2, 1);
                      s.height = points(40);
                    }),
               {box(30, 10)}),
       pt(300),
       {},
       "80x40 [ @0,0 30x10 ]"},
      {"RatioWidthMinimumWithinTheMaximum",
       tree_of(with(row,
                    [](LayoutStyle& s) {
                      ratio(s, 2, 1);
                      s.height = points(40);
                      // The maximum is applied after the minimum has been limited to it: 80 from
                      // the ratio is raised towards 120 but ends at 100. The item keeps its 120
                      // and overflows.
                      s.max_width = points(100);
                    }),
               {box(120, 10)}),
       pt(300),
       {},
       "100x40 [ @0,0 120x10 ]"},
  };
}

// Holds no state. It ties the table to the two tests below, and each test makes its own Job, so no
// fragments or counters pass from one case to the next.
class FlexLayout : public ::testing::TestWithParam<Case> {};

TEST_P(FlexLayout, PlacesTheItems) {
  const Case& c = GetParam();
  Job job;
  const NodeKey root = c.build(job.tree);
  auto done = job.layout_root(root, c.width, c.height);
  // Stops the test before the fragment of a refused layout is read, and prints the refusal.
  ASSERT_TRUE(done.ok()) << layout_refusal_debug(done.error());
  // One comparison covers the whole tree, since describe goes down through all placed children
  // with their sizes and offsets.
  EXPECT_EQ(job.describe(done->fragment), c.expected);
}

// One budget unit per call: the run stops after every step and goes on
// where it stopped.
TEST_P(FlexLayout, SteppedLayoutEqualsOneShot) {
  // The helper builds the tree twice, once per job, and demands strictly more calls from the
  // stepped run. So each case, even the one without children, must take more than one step.
  testing::expect_stepped_equals_one_shot<Job>(GetParam());
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FlexLayout, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A static container cannot place a positioned child itself. It records the child on its own
// fragment, with the area it would have been aligned in, for an ancestor to place.
TEST(FlexSolver, PositionedChildOfAStaticContainerTravelsUp) {
  Job job;
  LayoutStyle container = flex_box(0, {}, 20);
  // The left padding makes the content box differ from the border box: it starts at 3 and is 100 -
  // 3 = 97 wide. Without it the expected record could not tell the two boxes apart.
  container.padding[3] = points(3);
  const NodeKey root = job.tree.add(std::nullopt, container);
  LayoutStyle abs = box(10, 10);
  abs.position_type = 2;
  const NodeKey child = job.tree.add(root, abs);
  auto done = job.layout_root(root, pt(100));
  ASSERT_TRUE(done.ok());
  const Fragment& f = job.store.fragment(done->fragment);
  // The size is asserted first because the first entry is read right after.
  ASSERT_EQ(f.positioned.size(), 1u);
  // With the content box it would have been aligned in, at the start of
  // both axes.
  EXPECT_EQ(f.positioned[0], (PendingPositioned{child, pt(3), 0, 2, pt(97), pt(20), 0, 0}));
}

// A flex row inside a block box, and a floated one sized from its content.
TEST(FlexSolver, InsideBlockFlow) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, box());
  LayoutStyle row = flex_box(0);
  // The gap is taken off before growing: a quarter of 200 is 50, and the growing item gets 200 -
  // 50 - 5 = 145.
  row.column_gap = points(5);
  const NodeKey a = job.tree.add(root, row);
  job.tree.add(a,
               with(box({}, 10), [](LayoutStyle& s) { s.width = StyleLength::fraction(0.25f); }));
  job.tree.add(a, grow_item(1, 0, 20));
  LayoutStyle floated = flex_box(0);
  // A floated row does not fill the 200 available but takes the width of its content, 30 + 12 =
  // 42. It goes below the first row, at 20, and the root's height of 30 reaches to its bottom.
  floated.float_side = 1;
  const NodeKey b = job.tree.add(root, floated);
  job.tree.add(b, box(30, 10));
  job.tree.add(b, box(12, 5));
  SolverQuestion q = Job::root_question(root, pt(200));
  // root_question asks on behalf of a flex parent, while this root is a block box to be laid out
  // in block flow. That is why the question is changed here and passed to solve directly.
  q.context = ContextKind::Block;
  auto done = job.solve(q);
  ASSERT_TRUE(done.ok()) << layout_refusal_debug(done.error());
  EXPECT_EQ(
      job.describe(done->fragment),
      "200x30 [ @0,0 200x20 [ @0,0 50x10 @55,0 145x20 ] @0,20 42x10 [ @0,0 30x10 @30,0 12x5 ] ]");
}

TEST(FlexSolver, MaxContentWidthMeasuresItselfFirst) {
  Job job;
  LayoutStyle row = flex_box(0);
  row.column_gap = points(10);
  const NodeKey root = job.tree.add(std::nullopt, row);
  job.tree.add(root, box(30, 10));
  job.tree.add(root, box(40, 10));
  SolverQuestion q = Job::root_question(root, 0);
  // The kind of available space decides here, not the basis of 0. The row first finds its
  // max-content width, 30 + 10 + 40 = 80, and then lays its items out in that width, so nothing
  // shrinks.
  q.space.inline_available = {SpaceAvailable::Kind::MaxContent, 0};
  auto done = job.solve(q);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.describe(done->fragment), "80x10 [ @0,0 30x10 @40,0 40x10 ]");
}

// A column of no definite width takes its width from its items and its
// height from that width through the ratio.
TEST(FlexSolver, ColumnOfContentWidthTakesItsHeightFromTheRatio) {
  Job job;
  LayoutStyle column = flex_box(2);
  ratio(column, 2, 1);
  const NodeKey root = job.tree.add(std::nullopt, column);
  // The item is 60 wide, so the column becomes 60 wide and 60 / 2 = 30 tall. The item's own height
  // of 10 is smaller and does not raise that.
  job.tree.add(root, box(60, 10));
  SolverQuestion q = Job::root_question(root, 0);
  q.space.inline_available = {SpaceAvailable::Kind::MaxContent, 0};
  auto done = job.solve(q);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.describe(done->fragment), "60x30 [ @0,0 60x10 ]");
}

// The layout that measures a column item is final only when the item's
// height cannot depend on its width; the fragments are the same either way.
TEST(FlexSolver, ColumnMeasuresFinallyOnlyWidthIndependentItems) {
  // Adds a leaf with a measurer and no children, which the Job answers from the measurer instead
  // of making a solver for it.
  auto text_leaf = [](fakes::FakeTreeView& t, NodeKey parent) {
    const NodeKey key = t.add(parent, box());
    auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
    LeafMeasure& a = leaf->answer;
    // The leaf is 30 by 12 points at its narrowest and its widest. The rows still expect a
    // provisional question for it: the kind of question follows from the leaf being measured, not
    // from the numbers it gives.
    a.inline_size = a.min_content = a.max_content = 30 * 64;
    a.block_size = a.block_at_min = a.block_at_max = 12 * 64;
    t.node(key).measurer = leaf;
    return key;
  };
  // The item function adds the item under the given column and returns the item's own key, not
  // that of a descendant, because the first question is compared with it.
  struct Row {
    const char* name;
    std::function<NodeKey(fakes::FakeTreeView&, NodeKey)> item;
    std::uint8_t wrap;
    QuestionKind expected;
  };
  const std::vector<Row> rows = {
      {"plain blocks",
       [](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, box());
         // Stated widths below the item do no harm. Only heights matter here, and none of these
         // three boxes states one or derives one from its width.
         t.add(t.add(k, box()), box(50));
         return k;
       },
       0, QuestionKind::Layout},
      {"a wrapping column", [](fakes::FakeTreeView& t, NodeKey p) { return t.add(p, box()); }, 1,
       QuestionKind::Provisional},
      {"a measured leaf", text_leaf, 0, QuestionKind::Provisional},
      {"a block holding a leaf",
       [&](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, box());
         // The leaf sits one level below the item, so the decision has to look at descendants and
         // not just at the item's own style.
         text_leaf(t, k);
         return k;
       },
       0, QuestionKind::Provisional},
      {"a fixed-height grandchild",
       [](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, box());
         // The stated height is two levels down. It differs from the plain blocks in that height
         // alone, and that is enough to make the first layout provisional.
         t.add(t.add(k, box()), box({}, 20));
         return k;
       },
       0, QuestionKind::Provisional},
      {"an aspect ratio",
       [](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, box());
         // A ratio ties the child's height to its width, so a layout at a width that is not final
         // could give the wrong height.
         t.add(k, with(box(), [](LayoutStyle& s) { ratio(s, 1, 1); }));
         return k;
       },
       0, QuestionKind::Provisional},
      {"a scrolling child",
       [](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, box());
         t.add(k, with(box(), [](LayoutStyle& s) { s.overflow[1] = 4; }));
         return k;
       },
       0, QuestionKind::Provisional},
      {"a nested row",
       [](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, flex_box(0));
         t.add(k, box(20));
         return k;
       },
       0, QuestionKind::Layout},
      {"too deep",
       [](fakes::FakeTreeView& t, NodeKey p) {
         const NodeKey k = t.add(p, box());
         NodeKey at = k;
         // All of these boxes are plain, as in the first row, but they are nested 13 deep below
         // the item. The look at the descendants goes down a limited number of levels and takes
         // the cautious answer beyond them.
         for (int i = 0; i < 13; ++i) at = t.add(at, box());
         return k;
       },
       0, QuestionKind::Provisional},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Job job;
    const NodeKey root = job.tree.add(
        std::nullopt, with(flex_box(2), [&](LayoutStyle& s) { s.flex_wrap = r.wrap; }));
    const NodeKey item = r.item(job.tree, root);
    auto done = job.layout_root(root, pt(100));
    ASSERT_TRUE(done.ok());
    ASSERT_FALSE(job.asked.empty());
    // A question is noted before its child is solved, so the first entry is the column's first
    // question and not one that the item asked in turn.
    EXPECT_EQ(job.asked.front().first, item);
    EXPECT_EQ(job.asked.front().second, r.expected);
  }
}

TEST(FlexSolver, IntrinsicSizesOfRowsAndWrappingRows) {
  struct Row {
    std::uint8_t direction;
    std::uint8_t wrap;
    // Along an unwrapped row all items count: 30 + 10 + 40 + 4 of padding is 84 for both sizes.
    // When wrapping, each item may stand on its own line, so the minimum is 40 + 4 = 44. A column
    // takes its widest item, also 44, and the column gap adds nothing to its width.
    std::int32_t min, max;
  };
  // Items of 30 and 40 with a gap of 10 and 2 of padding each side.
  const Row rows[] = {{0, 0, pt(84), pt(84)}, {0, 1, pt(44), pt(84)}, {2, 0, pt(44), pt(44)}};
  for (const Row& r : rows) {
    Job job;
    LayoutStyle s = flex_box(r.direction);
    s.flex_wrap = r.wrap;
    s.column_gap = points(10);
    // Padding is set on the right and left only, as the top and bottom would not show in an inline
    // size.
    s.padding[1] = s.padding[3] = points(2);
    const NodeKey root = job.tree.add(std::nullopt, s);
    job.tree.add(root, box(30, 10));
    job.tree.add(root, box(40, 10));
    // The question states no space, because intrinsic sizes must come from the items and the style
    // alone.
    SolverQuestion q;
    q.kind = QuestionKind::Intrinsic;
    q.node = root;
    q.context = ContextKind::Flex;
    auto done = job.solve(q);
    ASSERT_TRUE(done.ok());
    // The two content sizes have a meaning only in an intrinsic answer, so the kind is checked
    // along with them.
    EXPECT_EQ(done->kind, DoneAnswer::Kind::Intrinsic);
    EXPECT_EQ(done->min_content, r.min) << int(r.direction) << int(r.wrap);
    EXPECT_EQ(done->max_content, r.max) << int(r.direction) << int(r.wrap);
  }
}

// A wrapping column of a fixed height measures its max-content width by
// laying itself out: items of 30 and 40 wide, 20 tall, in a 30-tall column
// take two lines, 70 wide; its min-content width is the widest item. The
// measuring layout takes the lines as they are: a keyword width or a width
// from the ratio does not ask for the intrinsic sizes again (which would
// measure again, without end).
TEST(FlexSolver, WrappingColumnMeasuresItsLines) {
  struct Row {
    const char* name;
    void (*edit)(LayoutStyle&);
    // The minimum and maximum differ only for the auto width. A keyword width, or a width from the
    // ratio, settles the container's size and so gives both answers the same value.
    std::int32_t min;
    std::int32_t max;
  };
  const Row rows[] = {
      {"auto width", [](LayoutStyle&) {}, pt(40), pt(70)},
      {"max-content width",
       [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::MaxContent); }, pt(70), pt(70)},
      {"min-content width",
       [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::MinContent); }, pt(40), pt(40)},
      // 30 wide from the ratio, raised to the min-content width.
      {"ratio width", [](LayoutStyle& s) { ratio(s, 1, 1); }, pt(40), pt(40)},
  };
  for (const Row& r : rows) {
    Job job;
    // The height must be definite for lines to break: 20 + 20 = 40 does not fit in 30, so the
    // second item starts a new line and the widths add up to 30 + 40 = 70.
    LayoutStyle s = flex_box(2, {}, 30);
    s.flex_wrap = 1;
    r.edit(s);
    const NodeKey root = job.tree.add(std::nullopt, s);
    job.tree.add(root, box(30, 20));
    job.tree.add(root, box(40, 20));
    SolverQuestion q;
    q.kind = QuestionKind::Intrinsic;
    q.node = root;
    q.context = ContextKind::Flex;
    auto done = job.solve(q);
    ASSERT_TRUE(done.ok()) << r.name;
    EXPECT_EQ(done->min_content, r.min) << r.name;
    EXPECT_EQ(done->max_content, r.max) << r.name;
    // The measuring fragment is given back.
    for (const auto& e : job.store.fragments) {
      if (e.fragment->node == root) {
        // The store keeps entries whose references have dropped to zero, so the count is checked
        // and not whether the entry is there. The answer is a pair of sizes, so nothing should
        // still hold a fragment of the root.
        EXPECT_EQ(e.references, 0) << r.name;
      }
    }
  }
}

TEST(FlexSolver, Refusals) {
  {
    Job job;
    const NodeKey root = job.tree.add(std::nullopt, flex_box(0));
    LayoutStyle item = box({}, 10);
    // The factory takes NaN without complaint. The failure shows up when the solver resolves the
    // basis, and arrives as a refusal that names the cause.
    item.flex_basis = points(std::nanf(""));
    job.tree.add(root, item);
    auto done = job.layout_root(root, pt(100));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), LayoutRefusal::invalid_length(LengthFailure::NanInput));
  }
  {
    // A baseline-aligned scrolling flex row inside another, in a
    // multi-column box, whose child forces a break.
    Job job;
    LayoutStyle columns = box();
    columns.multi_column = MultiColumnPart{};
    columns.multi_column->count = 2;
    const NodeKey outer_box = job.tree.add(std::nullopt, columns);
    LayoutStyle scroll_row = flex_box(0);
    // Both the scrolling and the alignment are shared by the outer and the inner row, since the
    // refusal applies when one such row is nested in another.
    scroll_row.overflow = {3, 3};
    scroll_row.align_items = 7;
    const NodeKey outer = job.tree.add(outer_box, scroll_row);
    const NodeKey inner = job.tree.add(outer, scroll_row);
    LayoutStyle breaking = box(10, 10);
    breaking.multi_column = MultiColumnPart{};
    breaking.multi_column->flags[0] = 2;
    job.tree.add(inner, breaking);
    // Only the inner row is laid out. The outer row and the multi-column box are never asked
    // about, so the solver has to find them by looking up the tree.
    auto done = job.layout_root(inner, pt(100));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), LayoutRefusal::unsupported_fragmentation(
                                "forced breaks inside nested baseline-aligned scrolling rows"));
    // The columns are removed and all else stays, including the forced break and both rows. The
    // same layout now succeeds, which shows that the multi-column ancestor is needed for the
    // refusal.
    job.tree.node(outer_box).style.multi_column.reset();
    EXPECT_TRUE(job.layout_root(inner, pt(100)).ok());
  }
}

// A refused run gives back the fragments it held when it is dropped.
TEST(FlexSolver, ARefusedRunReleasesWhatItHeld) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, flex_box(2));
  // Measured for their bases: their fragments are held for the line.
  job.tree.add(root, box());
  job.tree.add(root, box());
  LayoutStyle bad = box({}, 10);
  // The bad basis comes last on purpose: the two items before it have been measured by then, and
  // the run holds their fragments when it is refused.
  bad.flex_basis = points(std::nanf(""));
  job.tree.add(root, bad);
  auto done = job.layout_root(root, pt(100));
  ASSERT_FALSE(done.ok());
  // Without this check the loop below would pass on an empty store and prove nothing.
  ASSERT_FALSE(job.store.fragments.empty());
  // The Job drops the refused solver before it returns, so at this point each count must already
  // be back at zero.
  for (const auto& e : job.store.fragments) EXPECT_EQ(e.references, 0);
}

TEST(FlexSolver, AFinishedRunIsNotSteppedAgain) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, flex_box(0));
  FlexSolver solver(Job::root_question(root, pt(100)));
  ASSERT_TRUE(job.run(solver, Job::root_question(root, pt(100))).ok());
  SolverContext context(job.tree, job.store, root);
  // The budget is not empty, so the call cannot end early as Pending and does reach the check for
  // a finished run.
  StepBudget budget{10, 0};
  // The step runs in a child process that is expected to stop with this message; the solver in the
  // test itself is not changed.
  EXPECT_DEATH(solver.step(context, budget), "a finished flex run is not stepped again");
}

TEST(FlexSolver, EmptyBudgetAnswersPendingAndChangesNothing) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, flex_box(0));
  job.tree.add(root, box(10, 10));
  FlexSolver solver(Job::root_question(root, pt(100)));
  SolverContext context(job.tree, job.store, root);
  // The first number is the limit and the second what has been used. With a limit of 0 the solver
  // must return before its first step, so it asks nothing, uses nothing and commits no fragment.
  StepBudget empty{0, 0};
  EXPECT_EQ(solver.step(context, empty).tag, SolverAnswer::Tag::Pending);
  EXPECT_EQ(empty.used, 0u);
  EXPECT_EQ(job.store.commits, 0);
}

TEST(FlexSolver, ACallStopsAfterSixtyFourSteps) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, flex_box(0));
  // Both sizes are stated and there are enough items to fill two whole calls with steps, so
  // neither call ends early with a question.
  for (int i = 0; i < 100; ++i) job.tree.add(root, box(1, 1));
  FlexSolver solver(Job::root_question(root, pt(1000)));
  SolverContext context(job.tree, job.store, root);
  StepBudget budget{1000, 0};
  EXPECT_EQ(solver.step(context, budget).tag, SolverAnswer::Tag::Pending);
  EXPECT_EQ(budget.used, 64u);
  EXPECT_EQ(solver.step(context, budget).tag, SolverAnswer::Tag::Pending);
  // The budget is passed on as it was, so `used` adds up over the calls: 64 + 64 = 128. The limit
  // of 64 holds per call, even though 1000 units were allowed.
  EXPECT_EQ(budget.used, 128u);
}

// Asks about the only item, then steps again with `answer` in the slot.
void answer_first_question(const AnswerSlot& answer) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, flex_box(0));
  // The width is auto, so the row needs the item's intrinsic sizes before it can go on, and that
  // is the question left open.
  job.tree.add(root, box({}, 10));
  FlexSolver solver(Job::root_question(root, pt(100)));
  SolverContext context(job.tree, job.store, root);
  StepBudget budget{1000, 0};
  // If no question comes, the function returns normally, and the death tests that call it then
  // fail instead of passing by accident.
  if (!solver.step(context, budget).is_ask()) return;
  context.answer = answer;
  solver.step(context, budget);
}

TEST(FlexSolver, ChildAnswersOfTheWrongKindStop) {
  // A fragment answer in the slot must not be read as a pair of sizes, so the solver checks the
  // kind and stops.
  EXPECT_DEATH(answer_first_question(AnswerSlot::of_fragment(1)),
               "expected the flex item's intrinsic inline sizes");
  // An empty slot stands for a child without an answer. The stepping helper returns as soon as a
  // child is refused and does not step the parent again, so a solver that sees this has been
  // driven wrongly.
  EXPECT_DEATH(answer_first_question(AnswerSlot{}),
               "a flex child refusal ends the job before its parent resumes");
}

// The one child that grows and shrinks takes its stated minimum as its base
// instead of being measured. Its twin tree adds a last empty item that also
// may shrink (so no child is the only flexible one) but takes no space: the
// shortcut tree must place every other child exactly as its twin does.
TEST(FlexSolver, ASoleFlexibleChildIsNotMeasuredAndEndsWhereAMeasuredOneDoes) {
  // The fixed seed makes the rounds repeat, so a failing round number can be run again with the
  // same library.
  std::mt19937 rng(41);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int shortcuts = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const bool column = pick(0, 1) == 1;
    const float main_size = static_cast<float>(pick(40, 240));
    // A column needs a definite height to have room to share out. A row gets its main size from
    // the width passed to layout_root, which is the same number.
    LayoutStyle container = column ? flex_box(2, {}, main_size) : flex_box(0);
    std::vector<LayoutStyle> before;
    for (int i = pick(0, 3); i > 0; --i) {
      LayoutStyle s = column
                          ? box({}, static_cast<float>(pick(5, 60)))
                          : box(static_cast<float>(pick(5, 60)), static_cast<float>(pick(5, 30)));
      // The siblings can neither grow nor shrink, which leaves a single flexible child in the
      // quick tree.
      s.flex_shrink = 0;
      before.push_back(s);
    }
    LayoutStyle sole = box();
    // The grow factor is at least 1 and the shrink factor above 0. The child can then take all the
    // spare room or give up all that is missing, so its end size does not depend on where it
    // starts.
    sole.flex_grow = static_cast<float>(pick(1, 3));
    sole.flex_shrink = pick(0, 1) ? 1.0F : 2.5F;
    const float minimum = static_cast<float>(pick(0, 80));
    (column ? sole.min_height : sole.min_width) = StyleLength::points(minimum);
    if (pick(0, 2) == 0)
      (column ? sole.max_height : sole.max_width) =
          StyleLength::points(minimum + static_cast<float>(pick(0, 100)));
    if (pick(0, 3) == 0)
      for (StyleLength& m : sole.margin) m = StyleLength::points(static_cast<float>(pick(0, 8)));
    // The content may be smaller or larger than the minimum, so a measured base often differs from
    // the stated one. With 100 of room, a minimum of 20 and content of 300, one child grows from
    // 20 to 100 and the other shrinks from 300 to 100.
    const float content = static_cast<float>(pick(0, 300));
    const std::size_t place = static_cast<std::size_t>(pick(0, static_cast<int>(before.size())));
    // Draws no random numbers itself, so both calls build the same tree apart from the twin's
    // extra item.
    auto build = [&](Job& job, bool twin) {
      const NodeKey root = job.tree.add(std::nullopt, container);
      NodeKey item{};
      // Runs one index past the last sibling, because `place` may equal the number of siblings and
      // the flexible child is then added at the end.
      for (std::size_t i = 0; i <= before.size(); ++i) {
        if (i == place) {
          item = job.tree.add(root, sole);
          job.tree.add(item, column ? box({}, content) : box(content, 10));
        }
        if (i < before.size()) job.tree.add(root, before[i]);
      }
      if (twin) {
        LayoutStyle empty = box(0, 0);
        // With a base of 0 the empty item has no weight when shrinking is scaled by base, so it
        // takes none of the shortage away from the flexible child. Being last, it also moves no
        // sibling.
        empty.flex_basis = StyleLength::points(0);
        empty.align_self = 3;
        job.tree.add(root, empty);
      }
      return std::pair{root, item};
    };
    Job quick, twin;
    const auto [quick_root, quick_item] = build(quick, false);
    const auto [twin_root, twin_item] = build(twin, true);
    auto a = quick.layout_root(quick_root, pt(main_size));
    auto b = twin.layout_root(twin_root, pt(main_size));
    ASSERT_TRUE(a.ok() && b.ok());
    const Fragment& fa = quick.store.fragment(a->fragment);
    const Fragment& fb = twin.store.fragment(b->fragment);
    EXPECT_EQ(fa.width, fb.width);
    EXPECT_EQ(fa.height, fb.height);
    const auto& ca = quick.store.children(a->fragment);
    const auto& cb = twin.store.children(b->fragment);
    // The twin has just one more child, the empty item at the end, so the indexes of the others
    // match between the two trees.
    ASSERT_EQ(ca.size() + 1, cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i) {
      EXPECT_EQ(ca[i].x, cb[i].x) << i;
      EXPECT_EQ(ca[i].y, cb[i].y) << i;
      // Each fragment is described by its own job, as fragment ids refer to that job's store.
      // Comparing the texts also covers the content inside the flexible child.
      EXPECT_EQ(quick.describe(ca[i].fragment), twin.describe(cb[i].fragment)) << i;
    }
    // Counts the questions put to one node over the whole run, measuring and final layout
    // together.
    auto questions_to = [](const Job& job, NodeKey node) {
      int n = 0;
      for (const auto& [asked, kind] : job.asked) n += asked == node ? 1 : 0;
      return n;
    };
    // A column's measuring layout may be kept as the final one.
    EXPECT_LE(questions_to(quick, quick_item), questions_to(twin, twin_item));
    // The twin must ask strictly more for a round to count, which means that the quick tree saved
    // the measuring question.
    shortcuts += questions_to(quick, quick_item) < questions_to(twin, twin_item) ? 1 : 0;
  }
  // Equal placements alone would also pass if the shortcut were never taken. This demands that it
  // was taken in more than half of the 200 rounds.
  EXPECT_GT(shortcuts, 100);
}

// What keeps the shortcut off: the child is measured before its final layout.
TEST(FlexSolver, TheSoleFlexibleChildIsMeasuredOutsideItsConditions) {
  // Meets all the conditions: it grows by at least 1, may shrink and has a stated minimum width.
  // The rows below change one thing each, in the child or in the container.
  auto sole = [] {
    LayoutStyle s = box();
    s.flex_grow = 1;
    s.min_width = StyleLength::points(20);
    return s;
  };
  struct Row {
    const char* name;
    LayoutStyle container;
    LayoutStyle item;
    // One question is the final layout alone; two are a measuring question followed by the final
    // layout.
    int questions;
  };
  const std::vector<Row> rows = {
      {"the shortcut", flex_box(0), sole(), 1},
      {"no stated minimum", flex_box(0), with(sole(), [](LayoutStyle& s) { s.min_width = {}; }), 2},
      {"grows by less than 1", flex_box(0),
       with(sole(), [](LayoutStyle& s) { s.flex_grow = 0.5F; }), 2},
      {"does not shrink", flex_box(0), with(sole(), [](LayoutStyle& s) { s.flex_shrink = 0; }), 2},
      {"a wrapping container", with(flex_box(0), [](LayoutStyle& s) { s.flex_wrap = 1; }), sole(),
       2},
      {"a container of content width",
       with(flex_box(0),
            [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::MaxContent); }),
       sole(), 2},
      {"a container with a ratio", with(flex_box(0), [](LayoutStyle& s) { ratio(s, 2, 1); }),
       sole(), 2},
      {"a child with a ratio", flex_box(0), with(sole(), [](LayoutStyle& s) { ratio(s, 2, 1); }),
       2},
      {"a keyword maximum", flex_box(0),
       with(sole(), [](LayoutStyle& s) { s.max_width = StyleLength::of(SizeKeyword::MaxContent); }),
       2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Job job;
    const NodeKey root = job.tree.add(std::nullopt, r.container);
    const NodeKey item = job.tree.add(root, r.item);
    // The content is wider than the minimum of 20, so there is something for a measurement to
    // find.
    job.tree.add(item, box(50, 10));
    LayoutStyle other = box(30, 10);
    // The second child must stay rigid. If it could shrink, the first would no longer be the only
    // flexible one and even the first row would ask twice.
    other.flex_shrink = 0;
    job.tree.add(root, other);
    auto done = job.layout_root(root, pt(200));
    ASSERT_TRUE(done.ok());
    int n = 0;
    // Questions to the other child are left out, so the count does not depend on how that one is
    // handled.
    for (const auto& [asked, kind] : job.asked) n += asked == item ? 1 : 0;
    EXPECT_EQ(n, r.questions);
  }
}

}  // namespace
}  // namespace telso::flex

namespace telso::flex {
namespace {

// A scroll container 100 x 50 reaches to its item's margin box, towards
// the item's end, or towards the start on a physically reversed axis: a
// box 150 x 20 that does not shrink, with a 10 margin on one side.
TEST(FlexSolver, ScrollRangesReachTheMarginBoxes) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint8_t direction;
    // The side that gets the margin is the one at the item's far end: right when the row runs from
    // left to right, left when the block axis starts at the right. The right-to-left row has it on
    // the right, where the box starts.
    std::size_t margin_side;
    ScrollArea expected;  // width, height, x, y; scrollport
  };
  // The same for each case, since the container has no border or padding and always measures 100
  // by 50.
  const LayoutRect port{0, 0, pt(100), pt(50)};
  const Case cases[] = {
      // At 0, the right margin ends at 160.
      {"LeftToRight", 0, 0, 1, {pt(160), pt(50), 0, 0, port}},
      // Right to left the box starts 10 from the right, at -60.
      {"RightToLeft", 0, 1, 1, {pt(160), pt(50), pt(-60), 0, port}},
      // The block axis runs from the right: the box starts at -50, its
      // left margin at -60.
      {"BlockFromTheRight", 1, 0, 3, {pt(160), pt(50), pt(-60), 0, port}},
  };
  for (const Case& c : cases) {
    Job job;
    LayoutStyle row = flex_box(0, 100, 50);
    row.overflow = {3, 3};
    row.direction = c.direction;
    row.writing_mode = c.mode;
    const NodeKey root = job.tree.add(std::nullopt, row);
    LayoutStyle child = box(150, 20);
    // Without this the box would be allowed to shrink towards the 100 available, and the overflow
    // that the test measures could vanish.
    child.flex_shrink = 0;
    // The child gets the container's writing mode, so the axes of both run the same way.
    child.writing_mode = c.mode;
    // The margin adds to the 150 of the box, giving a range of 160 in each case. Right to left,
    // the box ends at 100 - 10 = 90 and starts at 90 - 150 = -60, and from -60 to the container's
    // edge at 100 is again 160.
    child.margin[c.margin_side] = StyleLength::points(10);
    job.tree.add(root, child);
    auto done = job.layout_root(root, pt(100));
    ASSERT_TRUE(done.ok()) << c.name;
    const Fragment& f = job.store.fragment(done->fragment);
    // The scroll area is optional on a fragment, so its presence is asserted before it is read.
    ASSERT_TRUE(f.scroll_area) << c.name;
    EXPECT_EQ(*f.scroll_area, c.expected) << c.name << " " << f.scroll_area->x << " "
                                          << f.scroll_area->width;
  }
}

}  // namespace
}  // namespace telso::flex
