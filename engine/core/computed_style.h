// The core's style values: StyleValue (one tagged value), StyleEntry (a keyed
// value), StyleKey (the properties the core computes) and ComputedStyle, the
// computed style of one node that layout, paint and publication read.
#pragma once

#include <cstdint>
#include <vector>

namespace telso {

// kind 0..30; 255 means no value (or a refused one).
struct StyleValue {
  static constexpr std::uint8_t kNone = 255;
  std::uint8_t kind = kNone;
  std::uint8_t small = 0;
  std::uint16_t payload = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool present() const { return kind != kNone; }
  friend bool operator==(const StyleValue&, const StyleValue&) = default;
};
static_assert(sizeof(StyleValue) == 12);

// The core's own property numbers 1..87 (not the style property registry).
using StyleKey = std::uint16_t;
inline constexpr StyleKey kStyleKeyWidth = 1;
inline constexpr StyleKey kStyleKeyHeight = 2;
inline constexpr StyleKey kStyleKeyFontSize = 4;
inline constexpr StyleKey kStyleKeyLineHeight = 53;
inline constexpr StyleKey kStyleKeyFieldSizing = 87;
inline constexpr StyleKey kStyleKeyLast = 87;

// Keys of a computed style's entries: design tokens have bit 15 clear,
// properties are 0x8000 | StyleKey, and the top four keys are internal.
inline constexpr std::uint16_t kPropertyEntryBit = 0x8000;
inline constexpr std::uint16_t kEntryDecorationLines = 0xFFFC;
inline constexpr std::uint16_t kEntryRemBase = 0xFFFE;
inline constexpr std::uint16_t kEntryEnvironmentBits = 0xFFFF;

struct StyleEntry {
  std::uint16_t key = 0;
  StyleValue value;
  friend bool operator==(const StyleEntry&, const StyleEntry&) = default;
};

// Line-height kinds: 0 normal, 2 number, 3 length. Readers also take 4 as
// normal, the form text runs carry.
enum class LineHeightKind : std::uint8_t { Normal = 0, Number = 2, Length = 3, RunNormal = 4 };
constexpr bool line_height_is_normal(std::uint8_t kind) {
  return kind == 0 || kind == 4;
}

struct ComputedStyle {
  std::vector<StyleEntry> entries;  // sorted by key
  StyleValue keys_32_35[4];
  StyleValue keys_28_31[4];
  StyleValue keys_49_52[4];
  StyleValue keys_24_25[2];
  StyleValue keys_19_22[4];
  float border_widths[4] = {0, 0, 0, 0};  // keys 36..39
  std::uint64_t set_keys = 0;             // bit k-1: key k set by the node's own declarations
  std::uint16_t font_family = 0;          // key 56
  std::uint8_t key_54 = 0;
  std::uint8_t key_55 = 0;
  float precise_font_size = 0;  // 0 when the 1/64 pt size is precise
  float line_height = 0;
  std::uint16_t font_weight = 0;
  std::uint8_t line_height_kind = 0;
  std::uint8_t weight_set = 0;
  std::uint16_t font_weight_again = 0;
  std::uint8_t flags =
      0;  // font size, colour, direction, weight set; colour index; light-dark pair
  std::uint8_t key_15 = 0;
  StyleValue keys_1_2_11_48[4];
  std::uint16_t key_45 = 0;
  std::uint16_t key_46 = 0;
  std::uint8_t border_styles[4] = {0, 0, 0, 0};  // keys 40..43
  std::uint32_t colour = 0;
  std::uint32_t second_colour = 0;  // key 3
  std::int32_t font_size = 0;       // key 4, 1/64 pt
  float key_13 = 0;
  float key_47 = 0;
  std::uint16_t keys_26_27_44_23[4] = {0, 0, 0, 0};
  std::uint16_t inherit_mask = 0x0FFF;
  std::uint8_t direction = 0;
  std::uint8_t box_sizing = 0;
  std::uint8_t positioned = 0;
  std::uint8_t text_scale_dependent = 0;
  std::uint8_t display_none_subtree = 0;
  std::uint8_t display = 0;
  std::uint8_t key_7 = 0;
  std::uint8_t key_8 = 0;
  std::uint8_t key_17 = 0;
  std::uint8_t position = 0;
  std::uint8_t opacity = 0;  // key 64
  // Bit 0: the weight, bit 1: the line height was set last by a named text
  // style that overrides the node's own rules.
  std::uint8_t named_override = 0;
};

// Every field; style values by their kinds, entries key by key, floats bit
// for bit.
bool computed_style_eq(const ComputedStyle& a, const ComputedStyle& b);

}  // namespace telso
