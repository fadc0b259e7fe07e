// Writing one property value into a ComputedStyle and the default style a
// computation starts from.
#pragma once

#include <cstdint>

#include "engine/core/computed_style.h"
#include "engine/core/core_status.h"

namespace telso {

// Flag bits of ComputedStyle::flags.
inline constexpr std::uint8_t kFlagFontSizeSet = 1 << 0;
inline constexpr std::uint8_t kFlagColourSet = 1 << 1;
inline constexpr std::uint8_t kFlagDirectionSet = 1 << 2;
inline constexpr std::uint8_t kFlagWeightSet = 1 << 3;
inline constexpr std::uint8_t kFlagColourIndex = 1 << 4;
inline constexpr std::uint8_t kFlagColourPair = 1 << 5;
inline constexpr std::uint8_t kFlagTextAlignSet = 1 << 6;

// Bits of ComputedStyle::inherit_mask: the group comes from the parent.
enum InheritBit : std::uint16_t {
  kInheritColour = 1 << 0,
  kInheritFontSize = 1 << 1,
  kInheritDirection = 1 << 2,
  kInheritTokens = 1 << 3,
  kInheritTextAlign = 1 << 4,
  kInheritWeight = 1 << 5,
  kInheritLineHeight = 1 << 6,
  kInheritKey54 = 1 << 7,
  kInheritKey55 = 1 << 8,
  kInheritFontFamily = 1 << 9,
  kInheritEntries = 1 << 10,
  kInheritKey63 = 1 << 11,
  kInheritDisplayNone = 1 << 12,
};

inline constexpr float kDefaultBorderWidth = 3.0f;
inline constexpr double kMaxFontSizePoints = 3355443.0;

// Auto sizes and offsets, zero paddings and margins, 3-point borders, flex
// shrink 1, stretch alignment, opaque black text, border-box sizing.
ComputedStyle default_computed_style();

// The keys with a place of their own (1, 2, 6..14, 23..52); false for any
// other key or a value of the wrong kind.
bool set_style_ir_property(ComputedStyle& style, StyleKey key, const StyleValue& value);

// Every key the computation writes: 255, 29 for a key or kind it does not
// take, 13 for a font size out of range, 27 for a key above 87, 25 when the
// entries cannot grow.
CoreStatus set_computed_property(ComputedStyle& style, StyleKey key, const StyleValue& value,
                                 float parent_font_size);

// Stores a font size in points: 13 outside 0..3,355,443 points. A size given
// relative to the parent's keeps the font-size inherit bit.
CoreStatus set_font_size_points(ComputedStyle& style, double points, bool parent_relative);

}  // namespace telso
