// The style literal parser: a flag byte, a number or a text for one StyleKey
// becomes a typed StyleValue, or the refused value (kind 255). Pure: no state,
// no allocation, no other failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "engine/core/computed_style.h"

namespace telso {

struct StyleLiteral {
  enum class Kind : std::uint8_t { Flag = 0, Number = 1, Text = 2 };
  Kind kind = Kind::Text;
  std::uint8_t flag = 0;
  double number = 0;
  std::string_view text;  // not owned

  static constexpr StyleLiteral of_flag(std::uint8_t b) { return {Kind::Flag, b, 0, {}}; }
  static constexpr StyleLiteral of_number(double x) { return {Kind::Number, 0, x, {}}; }
  static constexpr StyleLiteral of_text(std::string_view t) { return {Kind::Text, 0, 0, t}; }
};

// The session's token table as the parser sees it: a token name to its id.
class TokenResolver {
 public:
  virtual ~TokenResolver() = default;
  virtual std::optional<std::uint16_t> resolve_token(std::string_view name) const = 0;
};

StyleValue parse_style_keyword(StyleKey key, const StyleLiteral& literal,
                               const TokenResolver* resolver = nullptr);

// "transparent", "#RRGGBB" or "#RRGGBBAA" as 0xRRGGBBAA.
std::optional<std::uint32_t> parse_colour(std::string_view text);
// The text before a '%' as a count of 1/100 percent.
std::optional<std::int32_t> parse_percentage(std::string_view text);
// A number as a ratio of two 32-bit floats that keeps its decimal value.
std::pair<float, float> style_number_ratio(double x);
// "16 / 9", "auto 4/3", "auto": kinds 24, 25, 4 or 255.
StyleValue parse_aspect_ratio(std::string_view text);
// The position of the first entry equal to `text`, byte for byte.
std::optional<std::size_t> find_keyword_index(std::span<const std::string_view> table,
                                              std::string_view text);

}  // namespace telso
