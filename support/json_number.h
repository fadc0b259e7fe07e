// JsonNumber: a JSON number as read, whole numbers keeping their integer.
#pragma once

#include <cstdint>
#include <optional>

#include "support/json_error.h"

namespace support {

// A JSON number as read: whole numbers keep their exact integer.
struct JsonNumber {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  static JsonNumber of_unsigned(uint64_t v) { return {Kind::Unsigned, v, 0, 0}; }
  static JsonNumber of_signed(int64_t v) {
    return v >= 0 ? of_unsigned(static_cast<uint64_t>(v)) : JsonNumber{Kind::Signed, 0, v, 0};
  }
  static JsonNumber of_f64(double v) { return {Kind::Float, 0, 0, v}; }

  double as_f64() const;
  std::optional<uint64_t> as_u64() const;  // a whole number >= 0
  std::optional<int64_t> as_i64() const;   // a whole number in range
  bool operator==(const JsonNumber& other) const;
  // What it is, for "invalid type" and "invalid value" messages.
  JsonUnexpected unexpected() const;
};

}  // namespace support
