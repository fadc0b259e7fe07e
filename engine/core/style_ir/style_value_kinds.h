// The kinds of a StyleValue and small constructors for each payload form.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/core/computed_style.h"

namespace telso {

enum class StyleKind : std::uint8_t {
  Length = 0,      // first: i32 in 1/64 pt
  EdgeLength = 1,  // a margin the layout may replace by the observed edge
  PaddingEdgeLength = 2,
  Percent = 3,         // first: i32 in 1/100 percent
  Auto = 4,            // line height: normal
  Rgba = 5,            // first: 0xRRGGBBAA
  ColourIndex = 6,     // small: the index
  LightDark = 7,       // first light, second dark
  DisplayKeyword = 8,  // small
  FlowKeyword = 9,     // small
  AlignKeyword = 10,   // small
  DirectionKeyword = 11,
  LengthPercent = 12,   // first: length, second: percentage
  Keyword = 13,         // payload
  Number = 14,          // first: f32
  TextStyle = 15,       // payload: a named text style (the parser's token reference)
  SizedTextStyle = 16,  // payload: the style, first: f32 size
  HeadingWeight = 17,
  Hairline = 18,
  GridTemplate = 19,  // first: u32
  Integer = 20,       // first: u32
  InsetLength = 21,   // small: the side, first: i32 added to that inset
  Em = 22,            // first: f32 factor of the node's own font size
  Points = 23,        // first: f32
  Ratio = 24,         // first, second: f32
  AutoRatio = 25,
  FunctionRef = 26,    // first: the reference
  FunctionCall = 27,   // payload: the function, first/second: its f64 argument
  Rem = 28,            // first: f32 factor of the root font size
  TextStyleSize = 29,  // small: a row of the text-scaling table
  GridPlacement = 30,  // first, second
  Refused = 255,
};

constexpr StyleKind kind_of(const StyleValue& v) {
  return static_cast<StyleKind>(v.kind);
}
constexpr bool is_kind(const StyleValue& v, StyleKind kind) {
  return v.kind == static_cast<std::uint8_t>(kind);
}

constexpr StyleValue style_value(StyleKind kind) {
  StyleValue v;
  v.kind = static_cast<std::uint8_t>(kind);
  return v;
}
constexpr StyleValue refused_value() {
  return style_value(StyleKind::Refused);
}
constexpr StyleValue word_value(StyleKind kind, std::uint32_t first, std::uint32_t second = 0) {
  StyleValue v = style_value(kind);
  v.first = first;
  v.second = second;
  return v;
}
constexpr StyleValue length_value(std::int32_t sixty_fourths) {
  return word_value(StyleKind::Length, static_cast<std::uint32_t>(sixty_fourths));
}
constexpr StyleValue percent_value(std::int32_t hundredths) {
  return word_value(StyleKind::Percent, static_cast<std::uint32_t>(hundredths));
}
constexpr StyleValue float_value(StyleKind kind, float f) {
  return word_value(kind, std::bit_cast<std::uint32_t>(f));
}
constexpr StyleValue float_pair_value(StyleKind kind, float a, float b) {
  return word_value(kind, std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b));
}
constexpr StyleValue keyword_value(std::uint16_t payload) {
  StyleValue v = style_value(StyleKind::Keyword);
  v.payload = payload;
  return v;
}
constexpr StyleValue small_value(StyleKind kind, std::uint8_t small) {
  StyleValue v = style_value(kind);
  v.small = small;
  return v;
}

constexpr float first_float(const StyleValue& v) {
  return std::bit_cast<float>(v.first);
}
constexpr float second_float(const StyleValue& v) {
  return std::bit_cast<float>(v.second);
}
constexpr std::int32_t first_int(const StyleValue& v) {
  return static_cast<std::int32_t>(v.first);
}

}  // namespace telso
