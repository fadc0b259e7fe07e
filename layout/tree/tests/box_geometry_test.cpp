/*
 * Checks how style lengths become the integer units of box edges, sizes and overflow rectangles,
 * at 64 units to the point. The edge tests give one length to four sides, so reading side 0 is
 * often enough. A calc length holds just an index, so the table that interned the expression has
 * to be passed along with it.
 */
#include "layout/tree/box_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace telso {
namespace {

std::array<StyleLength, 4> all(StyleLength l) {
  return {l, l, l, l};
}

TEST(BoxGeometry, PaddingsFloorAtZeroWhileMarginsKeepTheirSign) {
  CalcTable calc;
  const auto minus_ten = all(StyleLength::points(-10));
  EXPECT_EQ(resolve_padding_lengths(minus_ten, true, 0, calc).sides,
            (std::array<std::int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(resolve_edge_lengths(minus_ten, true, 0, calc).sides,
            (std::array<std::int32_t, 4>{-640, -640, -640, -640}));
  // 10% of 6400 units.
  EXPECT_EQ(resolve_padding_lengths(all(StyleLength::fraction(0.1f)), true, 6400, calc).sides[0],
            640);
  // A percentage of an indefinite basis gives 0.
  EXPECT_EQ(resolve_padding_lengths(all(StyleLength::fraction(0.1f)), false, 0, calc).sides[0], 0);
  // NaN is reported in the result's invalid field, which a caller has to look at besides the
  // sides.
  const FourSides nan = resolve_edge_lengths(all(StyleLength::points(NAN)), true, 0, calc);
  EXPECT_EQ(nan.invalid, LengthFailure::NanInput);
}

TEST(BoxGeometry, ACalcPaddingAgainstAnIndefiniteBasisUsesZero) {
  CalcTable calc;
  const std::uint32_t index = calc.intern({10, 0.5, 0, 0});  // 10pt + 50%
  const auto sides = all(StyleLength::calc(index));
  // With no definite basis the 50% part counts as 0 and the 10 points stay: 10 * 64 = 640.
  EXPECT_EQ(resolve_padding_lengths(sides, false, 0, calc).sides[0], 640);
  EXPECT_EQ(resolve_padding_lengths(sides, true, 1280, calc).sides[0], 640 + 640);
}

TEST(BoxGeometry, BorderBoxSizeOfOneAxis) {
  LayoutStyle content_box;
  EXPECT_EQ(adjust_axis_size_for_edges(content_box, 1000, BoxAxis::Inline, 100), 1100);
  // The negative content size is floored at 0 before the edges are added, giving 100 and not 95.
  EXPECT_EQ(adjust_axis_size_for_edges(content_box, -5, BoxAxis::Inline, 100), 100);
  LayoutStyle border_box;
  border_box.box_sizing = 1;
  // A border box already contains its edges, so they act as a minimum: max(50, 100).
  EXPECT_EQ(adjust_axis_size_for_edges(border_box, 50, BoxAxis::Inline, 100), 100);
  EXPECT_EQ(adjust_axis_size_for_edges(border_box, 500, BoxAxis::Inline, 100), 500);
  // A scroll container's gutters leave room in the edges: f = 100 - 40.
  LayoutStyle scrolling;
  scrolling.overflow = {3, 3};
  scrolling.scrollbar_gutters = {0, 30, 0, 10};
  // Gutters 30 and 10 lie on the inline axis, so 1000 + (100 - 40) = 1060; the block axis has none
  // and adds the full 100.
  EXPECT_EQ(adjust_axis_size_for_edges(scrolling, 1000, BoxAxis::Inline, 100), 1060);
  EXPECT_EQ(adjust_axis_size_for_edges(scrolling, 1000, BoxAxis::Block, 100), 1100);
}

TEST(BoxGeometry, AChildExtendsTheLayoutRectangle) {
  // A child at (10, 10) with overflow (-20, 0, 5, 5) in a 100 x 100 box.
  EXPECT_EQ(overflow_rect_with_child(100, 100, 10, 10, {-20, 0, 5, 5}),
            (LayoutRect{-10, 0, 110, 100}));
  // The right edge grows to 300, while the child's bottom at 50 leaves the box's own 100 in place.
  EXPECT_EQ(overflow_rect_with_child(100, 100, 0, 0, {0, 0, 300, 50}),
            (LayoutRect{0, 0, 300, 100}));
}

}  // namespace
}  // namespace telso
