/*
 * Converts between float points and 1/64 pt integers, refusing input that does not fit on the way
 * in and dividing by 64 on the way out. Checks are made on doubles and differences are taken in 64
 * bits, so narrowing to 32 bits happens after the range is known. A refused viewport comes back as
 * a default record with valid false, not as an error.
 */
#include "engine/core/viewport.h"

#include <algorithm>
#include <cmath>

namespace telso {
namespace {

constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo52 = 4503599627370496.0;

std::optional<std::int32_t> scaled(float points) {
  if (!std::isfinite(points) || points < 0.0f) return std::nullopt;
  double units = static_cast<double>(points) * 64.0;
  // From 2^52 up a double has no fraction left to round. Below that, 0.0078125 pt is 0.5 units and
  // becomes 1.
  if (std::fabs(units) < kTwoTo52) units = std::round(units);  // halves away from zero
  if (units < 0.0 || units > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(units);
}

std::int64_t clamp_zero(std::int64_t v) {
  return std::max<std::int64_t>(v, 0);
}

}  // namespace

std::optional<std::array<std::int32_t, 4>> scaled_length_64(const std::array<float, 4>& points) {
  std::array<std::int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto v = scaled(points[i]);
    if (!v) return std::nullopt;
    out[i] = *v;
  }
  return out;
}

ViewportGeometry viewport_from_points(float width, float height, const InsetsPoints& insets,
                                      std::uint8_t flag) {
  // Adding 0.5 before the later truncation rounds to the nearest unit: 100.3 pt is about 6419.2
  // units, 6419.7 with the half, stored as 6419. The lower bound of 1 therefore refuses sizes that
  // would round to zero.
  const double w = static_cast<double>(width) * 64.0 + 0.5;
  const double h = static_cast<double>(height) * 64.0 + 0.5;
  // Written so that NaN fails too.
  if (!(w >= 1.0 && w < kTwoTo31) || !(h >= 1.0 && h < kTwoTo31)) return {};
  const auto converted = scaled_length_64(insets);
  if (!converted) return {};
  const auto iw = static_cast<std::int64_t>(w);
  const auto ih = static_cast<std::int64_t>(h);
  const auto& [top, right, bottom, left] = *converted;
  // Opposite insets must leave at least one unit between them. With a height of 100 units, top 60
  // and bottom 40 fail because 60 < 60 is false.
  if (!(top < ih - bottom) || !(left < iw - right)) return {};
  ViewportGeometry g;
  g.valid = true;
  g.width = static_cast<std::int32_t>(iw);
  g.height = static_cast<std::int32_t>(ih);
  g.insets = *converted;
  g.flag = flag;
  return g;
}

Insets64 deflate_insets(std::int64_t screen_width, std::int64_t screen_height,
                        const Insets64& insets, std::int64_t x, std::int64_t y,
                        std::int64_t window_width, std::int64_t window_height) {
  // The inset shrinks by the window edge's distance from the screen edge. An edge beyond the
  // screen has a negative distance, counted as 0 so that the inset does not grow. An inset of 3008
  // with a window 1280 units down leaves 1728.
  const auto cut = [](std::int64_t inset, std::int64_t distance) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(clamp_zero(inset - clamp_zero(distance)), INT32_MAX));
  };
  return {cut(insets[0], y), cut(insets[1], screen_width - x - window_width),
          cut(insets[2], screen_height - y - window_height), cut(insets[3], x)};
}

BoxPoints box_insets_points(std::int32_t width, std::int32_t height,
                            const std::optional<BoxGeometry>& geometry) {
  BoxGeometry g;
  if (geometry && geometry->kind != 255) {
    g = *geometry;
  } else {
    g.visible_width = g.content_width = width;
    g.visible_height = g.content_height = height;
  }
  BoxPoints out;
  for (std::size_t i = 0; i < 4; ++i) out.insets[i] = static_cast<float>(g.insets[i]) / 64.0f;
  out.offset_x = static_cast<float>(g.offset_x) / 64.0f;
  out.offset_y = static_cast<float>(g.offset_y) / 64.0f;
  out.width = static_cast<float>(g.visible_width) / 64.0f;
  out.height = static_cast<float>(g.visible_height) / 64.0f;
  // The subtraction is widened first, since an extreme content size minus a negative visible size
  // could overflow 32 bits. Content of 12800 in a visible 6400 gives 100 pt; smaller content gives
  // 0.
  const auto overflow = [](std::int32_t content, std::int32_t visible) {
    return static_cast<double>(std::max<std::int64_t>(std::int64_t{content} - visible, 0)) / 64.0;
  };
  out.overflow_x = overflow(g.content_width, g.visible_width);
  out.overflow_y = overflow(g.content_height, g.visible_height);
  return out;
}

}  // namespace telso
