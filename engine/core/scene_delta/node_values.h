// The values contract handlers read from the plan for a node: a literal
// decoded by its declared type, and the kind of an image source text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

// A handler's input value.
struct PropertyLiteral {
  enum class Kind : std::uint8_t { Text = 0, Flag = 1, Small = 2, Number = 3, Absent = 255 };
  Kind kind = Kind::Absent;
  std::string text;
  std::uint8_t flag = 0;
  std::int64_t small = 0;
  double number = 0;
};

// The declared types of a node value: 0 text, 1 boolean, 2 whole number,
// 3 number.
using NodeValue = std::variant<std::string, bool, std::int64_t, double>;

// Type 0 hands a text or number literal to the context's converter.
using NodeTextConverter =
    std::function<support::Result<std::string, CoreStatus>(const PropertyLiteral&)>;

// 22 for a literal of another kind or a number that is not a whole number
// within 64 bits (type 2); type 3 makes every NaN the canonical one.
support::Result<NodeValue, CoreStatus> decode_node_value(std::uint8_t type,
                                                         const PropertyLiteral& literal,
                                                         const NodeTextConverter& converter);

struct ImageSourceClass {
  // 0 remote, 1 any other text, 2 a symbol, 255 no source.
  std::uint8_t kind = 255;
  std::string symbol;  // kind 2: the mapped name
  // Kind 2: none when the tint follows the text colour, else light and dark.
  std::optional<std::array<std::uint32_t, 2>> tint;
};

using SymbolNameMapper = std::function<std::string(std::string_view)>;

ImageSourceClass classify_image_source(const std::optional<std::string>& source,
                                       const SymbolNameMapper& mapper,
                                       std::optional<std::array<std::uint32_t, 2>> tint);

}  // namespace telso
