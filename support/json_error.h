// JsonError and the message texts of the JSON reader.
//
// The stored files of the system were written and read by a reader whose
// messages users and tests see ("missing field `title` at line 1 column 42"),
// so the texts and the places they point at are part of the file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace support {

struct JsonError {
  std::string message;
  // 1-based line; column counts the bytes before the place on its line.
  // Line 0 means the error has no position yet.
  size_t line = 0;
  size_t column = 0;

  bool has_position() const { return line != 0; }
  // "message at line L column C", or the message alone without a position.
  std::string to_string() const;
};

// What a value turned out to be, for "invalid type" and "invalid value".
struct JsonUnexpected {
  enum class Kind { Null, Bool, Unsigned, Signed, Float, Str, Seq, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;
  std::string text;

  static JsonUnexpected null() { return {}; }
  static JsonUnexpected of_bool(bool b) {
    JsonUnexpected u;
    u.kind = Kind::Bool;
    u.boolean = b;
    return u;
  }
  static JsonUnexpected of_unsigned(uint64_t v) {
    JsonUnexpected u;
    u.kind = Kind::Unsigned;
    u.unsigned_value = v;
    return u;
  }
  static JsonUnexpected of_signed(int64_t v) {
    JsonUnexpected u;
    u.kind = Kind::Signed;
    u.signed_value = v;
    return u;
  }
  static JsonUnexpected of_float(double v) {
    JsonUnexpected u;
    u.kind = Kind::Float;
    u.float_value = v;
    return u;
  }
  static JsonUnexpected of_str(std::string s) {
    JsonUnexpected u;
    u.kind = Kind::Str;
    u.text = std::move(s);
    return u;
  }
  static JsonUnexpected seq() {
    JsonUnexpected u;
    u.kind = Kind::Seq;
    return u;
  }
  static JsonUnexpected map() {
    JsonUnexpected u;
    u.kind = Kind::Map;
    return u;
  }

  // "null", "boolean `true`", "integer `5`", "floating point `1.5`",
  // "string \"x\"", "sequence", "map".
  std::string describe() const;
};

// The message texts, written once.
namespace json_message {
std::string invalid_type(const JsonUnexpected& got, std::string_view expected);
std::string invalid_value(const JsonUnexpected& got, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `x`, expected `a` or `b`" / "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
}  // namespace json_message

}  // namespace support
