/*
 * Checks the conversion between points and integer units of 1/64 point, in both directions, and
 * the insets a window keeps of its screen. The viewport insets run top, right, bottom, left.
 * Lengths that are negative, not finite or too large are expected to come back as an empty or
 * invalid result, not as a clamped one.
 */
#include "engine/core/viewport.h"

#include <gtest/gtest.h>

#include <limits>

namespace telso {
namespace {

// Only the first part varies; the other three are 0, which is accepted, so a refusal is due to
// `points`.
std::optional<std::int32_t> one(float points) {
  const auto out = scaled_length_64({points, 0, 0, 0});
  if (!out) return std::nullopt;
  return (*out)[0];
}

TEST(Viewport, ScaledLengths) {
  EXPECT_EQ(one(0.5f), 32);
  EXPECT_EQ(one(0.0078125f), 1);  // 0.5 unit rounds away from zero
  EXPECT_EQ(one(-0.0f), 0);
  EXPECT_EQ(one(10.0f), 640);
  EXPECT_EQ(one(33554430.0f), 2147483520);  // the largest float below 2^25
  EXPECT_EQ(one(-1.0f), std::nullopt);
  EXPECT_EQ(one(std::numeric_limits<float>::infinity()), std::nullopt);
  EXPECT_EQ(one(std::numeric_limits<float>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(one(33554432.0f), std::nullopt);  // 2^31 units
  EXPECT_EQ(scaled_length_64({1, 2, -3, 4}), std::nullopt);
}

TEST(Viewport, FromPoints) {
  const ViewportGeometry g = viewport_from_points(320.5f, 200.0f, {1, 2, 3, 4}, 7);
  ASSERT_TRUE(g.valid);
  EXPECT_EQ(g.width, 20512);
  EXPECT_EQ(g.height, 12800);
  EXPECT_EQ(g.insets, (Insets64{64, 128, 192, 256}));
  EXPECT_EQ(g.flag, 7);
  EXPECT_EQ(viewport_from_points(0.5f, 1, {}, 0).width, 32);
  // 0.005 * 64 is 0.32, which rounds to a width of 0.
  EXPECT_FALSE(viewport_from_points(0.005f, 10, {}, 0).valid);
  // Top and bottom together must stay below the height: 640 + 640 fills all 1280 units and is
  // refused, while 9.98 rounds to 639 and leaves one unit.
  EXPECT_FALSE(viewport_from_points(10, 20, {10, 0, 10, 0}, 0).valid);
  EXPECT_TRUE(viewport_from_points(10, 20, {9.98f, 0, 10, 0}, 0).valid);
  EXPECT_FALSE(viewport_from_points(10, 20, {0, 5, 0, 5}, 0).valid);
  EXPECT_FALSE(viewport_from_points(33554432.0f, 20, {}, 0).valid);
  EXPECT_FALSE(viewport_from_points(std::numeric_limits<float>::quiet_NaN(), 20, {}, 0).valid);
  EXPECT_FALSE(viewport_from_points(10, 20, {-1, 0, 0, 0}, 0).valid);
  EXPECT_EQ(viewport_from_points(-3, 20, {}, 9), ViewportGeometry{});
}

TEST(Viewport, DeflateInsets) {
  // Screen 1000 x 800, insets 50 each side; a window of 400 x 300 at (-5, 10)
  // keeps its left inset, loses 10 of its top; the right and bottom edges are
  // far from the screen's.
  EXPECT_EQ(deflate_insets(1000, 800, {50, 50, 50, 50}, -5, 10, 400, 300),
            (Insets64{40, 0, 0, 50}));
  EXPECT_EQ(deflate_insets(1000, 800, {50, 50, 50, 50}, 600, 500, 400, 300),
            (Insets64{0, 50, 50, 0}));
  // The right edge is at 1020, 20 past the screen, yet the right inset stays 50 and does not grow.
  EXPECT_EQ(deflate_insets(1000, 800, {50, 50, 50, 50}, 620, 0, 400, 300),
            (Insets64{50, 50, 0, 0}));
}

TEST(Viewport, BoxGeometryInPoints) {
  const BoxPoints plain = box_insets_points(640, 320, std::nullopt);
  EXPECT_EQ(plain.width, 10.0f);
  EXPECT_EQ(plain.height, 5.0f);
  EXPECT_EQ(plain.overflow_x, 0.0);
  EXPECT_EQ(plain.overflow_y, 0.0);
  BoxGeometry g;
  g.kind = 1;
  g.insets = {64, 0, 32, 0};
  g.offset_y = 128;
  g.visible_width = 640;
  g.visible_height = 640;
  g.content_width = 600;
  g.content_height = 1280;
  const BoxPoints box = box_insets_points(0, 0, g);
  EXPECT_EQ(box.insets[0], 1.0f);
  EXPECT_EQ(box.insets[2], 0.5f);
  EXPECT_EQ(box.offset_y, 2.0f);
  EXPECT_EQ(box.overflow_x, 0.0);
  // (1280 - 640) / 64 gives 10, while the content is 40 units narrower than the visible width, and
  // that overflow stops at 0.
  EXPECT_EQ(box.overflow_y, 10.0);
  g.kind = 255;
  EXPECT_EQ(box_insets_points(64, 64, g).overflow_y, 0.0);
}

}  // namespace
}  // namespace telso
