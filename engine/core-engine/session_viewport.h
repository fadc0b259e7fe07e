// The viewport a session lays out in, in 1/64-point units, converted from
// the host's points; and the keyboard overlap the visible height gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace telso {

inline constexpr double kBodyFontLimit = 3'355'443;  // points

struct ViewportUnits {
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  std::int32_t body_font = 0;
  // The font size as the host gave it, for sizes between whole 1/64 points.
  float body_font_size = 0;

  friend bool operator==(const ViewportUnits&, const ViewportUnits&) = default;
};

// Why a viewport was refused: a width or height that is not a positive
// finite length of at most 2^31 - 1 units, or a font size outside its range.
enum class ViewportRefusal : std::uint8_t { Size, FontRange };

struct ViewportConversion {
  std::optional<ViewportUnits> units;
  std::optional<ViewportRefusal> refusal;
};

// `value * 64 + 0.5`, truncated; none when it is not in 1 .. 2^31 - 1.
inline std::optional<std::int32_t> length_units(float value) {
  const double scaled = static_cast<double>(value) * 64.0 + 0.5;
  if (!(scaled >= 1.0 && scaled < 2147483648.0)) return std::nullopt;
  return static_cast<std::int32_t>(scaled);
}

inline ViewportConversion convert_viewport(float width, float height, float body_font_size) {
  const auto w = length_units(width);
  const auto h = length_units(height);
  const double font = body_font_size;
  if (!(font > 0 && font <= kBodyFontLimit)) return {std::nullopt, ViewportRefusal::FontRange};
  if (!w || !h) return {std::nullopt, ViewportRefusal::Size};
  const auto font_units = static_cast<std::int32_t>(font * 64.0 + 0.5);
  return {ViewportUnits{*w, *h, font_units, body_font_size}, std::nullopt};
}

// Where an on-screen keyboard covers the viewport. Hosts without one supply
// no keyboard facts, and nothing overlaps.
struct KeyboardOverlap {
  bool overlapping = false;
  std::int32_t keyboard_top = 0;  // points
  std::int32_t keyboard_height = 0;
  std::int32_t visible_height = 0;

  friend bool operator==(const KeyboardOverlap&, const KeyboardOverlap&) = default;
};

inline KeyboardOverlap keyboard_overlap_without_facts(std::int32_t height_units) {
  const std::int32_t visible = height_units / 64;
  return {false, 0, 0, visible > 0 ? visible : 0};
}

}  // namespace telso
