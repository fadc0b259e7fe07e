// TextRunStyle: the small record of one node that the layout side of the core
// hands on (font group, colours, font size, layout bytes with a flags byte,
// and the placement layout last produced); compared between commits to find
// the nodes that changed.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"
#include "engine/core/layout_seam.h"

namespace telso {

// Bits of TextRunStyle::flags beside the key 17 byte in bits 0-2.
inline constexpr std::uint8_t kRunFlagOwnKey17 = 1 << 3;
inline constexpr std::uint8_t kRunFlagSticky = 1 << 4;
inline constexpr std::uint8_t kRunFlagStickyTop0 = 1 << 5;
inline constexpr std::uint8_t kRunFlagAbsoluteAutoTopBottom = 1 << 6;

struct TextRunStyle {
  std::uint32_t directory_key_present = 0;
  std::uint64_t directory_key = 0;
  // The font group, in the computed style's order.
  std::uint16_t font_family = 0;
  std::uint8_t key_54 = 0;
  std::uint8_t key_55 = 0;
  float precise_font_size = 0;
  float line_height = 0;
  std::uint16_t font_weight = 0;
  std::uint8_t line_height_kind = 0;
  std::uint8_t weight_set = 0;
  // The four bytes after it.
  std::uint16_t font_weight_again = 0;
  std::uint8_t style_flags = 0;
  std::uint8_t key_15 = 0;
  std::uint32_t extra_present = 0;  // always absent here
  float placement_points = 0;
  std::int32_t placement[4] = {0, 0, 0, 0};  // 1/64 pt: x, y, width, height
  std::uint32_t layout_word = 0;
  std::uint32_t colours[2] = {0, 0};
  std::int32_t font_size = 0;
  std::uint8_t positioned = 0;
  std::uint8_t direction = 0;
  std::uint8_t display = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const TextRunStyle&, const TextRunStyle&) = default;
};

// None when the node has no live layout record of that generation.
std::optional<TextRunStyle> text_run_style(const LayoutSeam& seam, CoreId node,
                                           const ComputedStyle& style);

}  // namespace telso
