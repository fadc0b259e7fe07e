// The JSON object text a native view receives from NativeProps, and the shape
// language that tells how a structured property value is encoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/value.h"

namespace telso {

// A parsed JSON node of a shape text; only the syntax of numbers is kept.
struct ShapeNode {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;               // String: its text
  std::vector<ShapeNode> items;   // Array items, Object values
  std::vector<std::string> keys;  // Object keys, beside `items`

  // The value of `key` in an Object, the last of equal keys; none otherwise.
  const ShapeNode* entry(std::string_view key) const;
};

// A strict JSON reader; none for anything that is not one JSON value
// (surrounded only by whitespace) or that nests more than 64 levels below it.
std::optional<ShapeNode> parse_shape(std::string_view text);

// Appends the JSON encoding of `value` under `shape`; false when the value
// does not fit the shape.
bool write_shaped(const Value& value, const ShapeNode& shape, std::string& out);

}  // namespace telso
