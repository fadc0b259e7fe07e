// ElementKind: the kind byte of a node row, and its names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

enum class ElementKind : uint8_t {
  View = 0,
  Text = 1,
  Image = 2,
  ScrollView = 3,
  List = 4,
  TextInput = 5,
  Pressable = 6,
  Svg = 7,
  Control = 8,
  NativeView = 9,
  Canvas = 10,
  WebView = 11,
  Video = 12,
  Head = 13,
  SvgGroup = 14,
  SvgPath = 15,
  SvgPolyline = 16,
  SvgPolygon = 17,
  SvgCircle = 18,
  SvgLine = 19,
  SvgRect = 20,
  SvgEllipse = 21,
  SvgViewport = 22,
  SvgDefs = 23,
  SvgLinearGradient = 24,
  SvgRadialGradient = 25,
  SvgStop = 26,
  SvgUse = 27,
  SvgSymbol = 28,
  SvgClipPath = 29,
  SvgText = 30,
  SvgTSpan = 31,
  SvgMarker = 32,
  SvgMask = 33,
  SvgPattern = 34,
  SvgForeignObject = 35,
  SvgFilter = 36,
  SvgFe = 37,
};

inline constexpr uint16_t kElementKindCount = 38;

// Whether a node row's kind byte is `kind`.
constexpr bool is_element(uint8_t byte, ElementKind kind) {
  return byte == static_cast<uint8_t>(kind);
}

// "View", "Text", ...; none for numbers without a name.
std::optional<std::string_view> element_kind_name(uint16_t kind);

}  // namespace telso
