/*
 * Builds the wording of JSON errors. A value that was found is named by describe(), and the
 * functions in json_message set that name, or a field or variant name, into a fixed sentence with
 * what was expected. Their results carry no position; to_string adds one when the error has it.
 */
#include "support/json_error.h"

#include "support/debug_text.h"
#include "support/json_writer.h"

namespace support {

std::string JsonError::to_string() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string JsonUnexpected::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(unsigned_value) + "`";
    case Kind::Signed:
      return "integer `" + std::to_string(signed_value) + "`";
    case Kind::Float:
      return "floating point `" + format_json_f64(float_value) + "`";
    case Kind::Str:
      return "string " + quoted_debug_text(text);
    case Kind::Seq:
      return "sequence";
    case Kind::Map:
      return "map";
  }
  // Reached only for a kind outside the enumerators, as each case above returns.
  return "value";
}

namespace json_message {

std::string invalid_type(const JsonUnexpected& got, std::string_view expected) {
  return "invalid type: " + got.describe() + ", expected " + std::string(expected);
}

// For a value of the right kind outside its range: 256 read with a maximum of 255 gives "invalid
// value: integer `256`".
std::string invalid_value(const JsonUnexpected& got, std::string_view expected) {
  return "invalid value: " + got.describe() + ", expected " + std::string(expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

// Two names are joined by "or" and three or more are listed. An empty list would leave a bare "one
// of ", so unknown_variant answers that case itself.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  if (expected.empty()) {
    return "unknown variant `" + std::string(variant) + "`, there are no variants";
  }
  return "unknown variant `" + std::string(variant) + "`, expected " + one_of(expected);
}

}  // namespace json_message
}  // namespace support
