/*
 * Translates a computed style into the LeafRecord that describes a leaf's text, and derives an
 * attributed run's record from its parent's. Lengths become 1/64 pt integers, while font sizes
 * stay in points. Keywords are renumbered by small mapping functions, which send values they do
 * not know to 0.
 */
#include "engine/core-layout/leaf/text_style_build.h"

#include <cmath>
#include <limits>
#include <optional>

#include "engine/core-layout/convert/text_summary.h"
#include "engine/core/text_font.h"

namespace telso {

namespace {

constexpr std::uint8_t kLineHeightNormal = 4;
constexpr std::uint8_t kLineHeightNumber = 2;
constexpr std::uint8_t kLineHeightLength = 3;
constexpr std::uint8_t kNowrap = 2;

// Rounded to 1/64 pt and saturated to the 32-bit range.
std::int32_t to_units(double points) {
  // NaN would pass both range tests and reach the cast, so callers check that the value is finite
  // first.
  const double v = std::round(points * 64.0);
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::uint8_t white_space_mode(std::uint8_t white_space) {
  switch (white_space) {
    case 1:  // pre-wrap
      return 3;
    case 2:  // nowrap
      return 1;
    case 3:  // pre-line
      return 4;
    case 4:  // pre
      return 2;
    default:
      return 0;
  }
}

std::uint8_t keyword_byte(std::uint8_t keyword) {
  static constexpr std::uint8_t kMapped[7] = {0, 2, 4, 3, 5, 0, 1};
  return keyword < 7 ? kMapped[keyword] : 0;
}

}  // namespace

// Packs the family index and flag into one code whose high bits tell the ranges apart. Index 5
// with the flag set gives 0xFFFFFF0A; index 9 without it gives 0xFFFC0009. A 16-bit index cannot
// reach the tag bits above it.
std::int32_t font_family_code(std::uint16_t index, std::uint8_t flag) {
  constexpr std::uint32_t kHigh = 0xFFFFFF00u;
  std::uint32_t code = 0;
  if (index >= 3 && index <= 7) {
    static constexpr std::uint8_t kGeneric[5] = {1, 1, 2, 2, 3};
    code = kHigh | kGeneric[index - 3] | (flag != 0 ? 0x08u : 0u);
  } else if (index <= 2) {
    code = flag == 0 ? 0u : kHigh | 0x08u;
  } else {
    code = (flag == 0 ? 0xFFFC0000u : 0xFFFD0000u) | index;
  }
  return static_cast<std::int32_t>(code);
}

LeafRecord text_style_build(const ComputedStyle& style, std::uint32_t kind) {
  const TextRunFont font = resolve_line_height(style, kind);
  const double f = font.size_points;
  const TextSummary summary = text_summary(style).value_or(TextSummary{});
  LeafRecord r;
  if (std::isfinite(summary.key_58) && summary.key_58 != 0.0f)
    r.number_length = to_units(summary.key_58);

  const double v = style.line_height;
  if (style.line_height_kind == kLineHeightNormal) {
    r.line_height_absolute = 0;
    r.line_height = 4;
  } else {
    // With line_height_absolute at 1, line_height is a length in 1/64 pt; at 0 it is a small code
    // (4, 1 or 0), so the two must be set together.
    const bool number_or_length =
        style.line_height_kind == kLineHeightNumber || style.line_height_kind == kLineHeightLength;
    std::optional<double> candidate;
    if (style.line_height_kind == kLineHeightNumber) {
      // A number multiplies the font size: 16 points times 1.5 is 24 points, stored as 1536.
      candidate = f * v;
    } else if (style.line_height_kind == kLineHeightLength) {
      candidate = v;
    } else if (v != 0.0) {
      // Any other kind with a non-zero value is treated like a number; with 0 there is no
      // candidate.
      candidate = f * v;
    }
    if (candidate && std::isfinite(*candidate) && *candidate > 0.0) {
      r.line_height_absolute = 1;
      r.line_height = to_units(*candidate);
    } else {
      r.line_height_absolute = 0;
      r.line_height = number_or_length || v != 0.0 ? 1 : 0;
    }
  }
  // The computed style keeps the family's keyword index only.
  r.font_family = font_family_code(style.font_family, 0);
  r.font_size = static_cast<float>(f);
  r.em_size = r.font_size;
  // The first non-zero weight wins, and 400 stands in when both are 0.
  r.font_weight = style.font_weight != 0         ? style.font_weight
                  : style.font_weight_again != 0 ? style.font_weight_again
                                                 : 400;
  r.hyphens = summary.hyphens == 1 || summary.hyphens == 2 ? summary.hyphens : 0;
  // A flags value of 1 takes precedence over nowrap.
  r.wrap_mode = summary.flags == 1 ? 2 : summary.white_space == kNowrap ? 1 : 0;
  r.text_mode = white_space_mode(summary.white_space);
  r.text_keyword = keyword_byte(style.key_54);
  return r;
}

// Starts from the parent's record, so wrapping, hyphens and text mode carry over unchanged. The
// run's line height is already in points and is not multiplied by its font size: 20 becomes 1280.
// Size is always replaced, whereas weight and family keep the parent's value when the run's are 0.
LeafRecord run_metrics(const AttributedRun& run, const LeafRecord& parent) {
  LeafRecord r = parent;
  if (run.line_height && std::isfinite(*run.line_height) && *run.line_height > 0.0f) {
    r.line_height_absolute = 1;
    r.line_height = to_units(*run.line_height);
  }
  if (run.font_family != 0 || run.family_flags != 0)
    r.font_family = font_family_code(run.font_family, run.family_flags);
  r.font_size = run.font_size;
  r.em_size = run.font_size;
  if (run.font_weight != 0) r.font_weight = run.font_weight;
  if (std::isfinite(run.key_58) && run.key_58 != 0.0f) r.number_length = to_units(run.key_58);
  return r;
}

}  // namespace telso
