// A node's text font record: its font size, line height and weight as the
// line-height resolution reads them from its computed style.
#pragma once

#include <cstdint>

#include "engine/core/computed_style.h"

namespace telso {

inline constexpr std::uint32_t kNormalLineHeightBits = 0xFFFFFFFF;
struct TextRunFont {
  std::int32_t size = 0;  // 1/64 pt
  float size_points = 0;
  float line_height = 0;  // points; the all-ones pattern for normal
  std::uint32_t spacing = 0;
  std::uint16_t weight = 400;
  std::uint8_t key_54 = 0, key_55 = 0;
  std::uint8_t flags = 0;
};
TextRunFont resolve_line_height(const ComputedStyle& style, std::uint32_t run_flag);

}  // namespace telso
