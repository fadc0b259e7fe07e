/*
 * Turns style lengths and box measurements into 32-bit layout units, 64 to the point. Paddings and
 * margins share one side resolver and differ in whether a negative side is raised to 0. The size
 * and overflow calculations work in 64 bits and narrow at the end, so extreme inputs clamp to the
 * 32-bit range instead of overflowing. Nothing here keeps state between calls.
 */
#include "layout/tree/box_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/tree/length.h"

namespace telso {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kMin, kMax));
}

// Truncates toward zero, so 1.5 gives 96 and -0.01 gives 0. The clamp comes before the cast
// because casting an out-of-range double is undefined; a NaN would pass through the clamp, so the
// caller must reject it first.
std::int32_t points_units(float v) {
  const double scaled = std::trunc(static_cast<double>(v) * 64.0);
  return static_cast<std::int32_t>(
      std::clamp(scaled, static_cast<double>(kMin), static_cast<double>(kMax)));
}

FourSides resolve_sides(const std::array<StyleLength, 4>& lengths, bool basis_definite,
                        std::int32_t basis, const CalcTable& calc, bool floor_at_zero) {
  FourSides out;
  for (std::size_t i = 0; i < 4; ++i) {
    const StyleLength& l = lengths[i];
    std::int32_t v = 0;
    if (l.tag == StyleLength::Tag::Auto) {
      v = 0;
    } else if (l.tag == StyleLength::Tag::Points) {
      if (std::isnan(l.value())) {
        out.invalid = LengthFailure::NanInput;
        return out;
      }
      v = l.value() == 0 ? 0 : points_units(l.value());
    } else {
      // A calc side resolves against the basis, or 0 when there is none.
      const bool calc_side = l.tag == StyleLength::Tag::Calc;
      const LengthResolution r = resolve_length(l, calc_side || basis_definite,
                                                calc_side && !basis_definite ? 0 : basis, calc);
      if (r.kind == LengthResolution::Kind::Invalid) {
        out.invalid = r.reason;
        // Sides before the failing one keep their resolved values and later ones stay 0, so a
        // caller must look at invalid before using the sides.
        return out;
      }
      v = r.kind == LengthResolution::Kind::Value ? r.value : 0;
    }
    out.sides[i] = floor_at_zero ? std::max(v, 0) : v;
  }
  return out;
}

}  // namespace

FourSides resolve_padding_lengths(const std::array<StyleLength, 4>& lengths, bool basis_definite,
                                  std::int32_t basis, const CalcTable& calc) {
  return resolve_sides(lengths, basis_definite, basis, calc, true);
}

FourSides resolve_edge_lengths(const std::array<StyleLength, 4>& lengths, bool basis_definite,
                               std::int32_t basis, const CalcTable& calc) {
  return resolve_sides(lengths, basis_definite, basis, calc, false);
}

bool is_scroll_container(const LayoutStyle& style) {
  const auto scrolls = [](std::uint8_t b) { return b == 1 || b == 3 || b == 4; };
  return scrolls(style.overflow[0]) || scrolls(style.overflow[1]);
}

std::int32_t adjust_axis_size_for_edges(const LayoutStyle& style, std::int32_t size, BoxAxis axis,
                                        std::int32_t edges) {
  std::int64_t gutters = 0;
  if (is_scroll_container(style)) {
    // Inline axis of horizontal writing: left and right; otherwise top and
    // bottom.
    const bool horizontal_inline = axis == BoxAxis::Inline && style.writing_mode == 0;
    const std::size_t a = horizontal_inline ? 3 : 0;
    const std::size_t b = horizontal_inline ? 1 : 2;
    gutters = std::min<std::int64_t>(std::int64_t{std::max(style.scrollbar_gutters[a], 0)} +
                                         std::max(style.scrollbar_gutters[b], 0),
                                     kMax);
  }
  // With edges 20, gutters 5 and size 100, f is 15: the result is 115 when box_sizing is not 1,
  // and 100 when it is. Taking e into the maximum keeps the result from falling below the full
  // edges, so size 0 gives 20 either way.
  const std::int64_t f = std::int64_t{edges} - gutters;
  const std::int64_t e = edges;
  const std::int64_t s = size;
  if (style.box_sizing != 1) return saturate(std::max({f + std::max<std::int64_t>(s, 0), f, e}));
  return saturate(std::max({s, f, e}));
}

LayoutRect overflow_rect_with_child(std::int32_t box_width, std::int32_t box_height, std::int32_t x,
                                    std::int32_t y, const LayoutRect& child) {
  const std::int64_t cx = std::int64_t{x} + child.x;
  const std::int64_t cy = std::int64_t{y} + child.y;
  // The origin never goes above 0, so the rectangle still covers the box when the child lies
  // inside it. A 100 wide box with a 150 wide child rectangle at -10 gives origin -10 and width
  // 140 + 10 = 150.
  const std::int64_t ox = std::max(std::min<std::int64_t>(cx, 0), kMin);
  const std::int64_t oy = std::max(std::min<std::int64_t>(cy, 0), kMin);
  const std::int64_t w = std::min(std::max<std::int64_t>(box_width, cx + child.width) - ox, kMax);
  const std::int64_t h = std::min(std::max<std::int64_t>(box_height, cy + child.height) - oy, kMax);
  return {static_cast<std::int32_t>(ox), static_cast<std::int32_t>(oy),
          static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

}  // namespace telso
