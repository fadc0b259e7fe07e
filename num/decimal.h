// Decimal text to binary floating point, correctly rounded, and the literal tests built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.h"

namespace telso {

// The target format of a decimal read.
struct FloatFormat {
  int64_t zero_limit;      // leading-digit position at or below which a value reads as zero
  int64_t infinity_limit;  // leading-digit position above which a value reads as infinity
  uint64_t sign_bit;
  uint64_t infinity_bits;
  uint64_t nan_bits;
  uint64_t fast_integer_limit;  // largest digit value held without rounding
  uint64_t fast_power_limit;    // largest power of ten held without rounding
  int32_t mantissa_bits;
  int32_t lowest_binary_exponent;
  int32_t highest_binary_exponent;
};

inline constexpr FloatFormat kFloat32Format{-46,       39, 0x80000000u, 0x7f800000u, 0x7fc00000u,
                                            16777216u, 10, 23,          -149,        104};
inline constexpr FloatFormat kFloat64Format{-324,
                                            309,
                                            0x8000000000000000u,
                                            0x7ff0000000000000u,
                                            0x7ff8000000000000u,
                                            9007199254740992u,
                                            22,
                                            52,
                                            -1074,
                                            971};

enum class DecimalError : uint8_t { Empty, Invalid };

// The bit pattern of the value (the low 32 bits for the 32-bit format). Accepts an optional
// sign, then a decimal number with optional exponent or one of "inf", "infinity", "nan" in any
// letter case; no white space anywhere.
support::Result<uint64_t, DecimalError> parse_decimal_float(std::string_view text,
                                                            const FloatFormat& format);
// The 64-bit read: the standard library's correctly rounded reader for plain decimal texts
// whose value is finite and not rounded to zero, `parse_decimal_float` for everything else.
support::Result<double, DecimalError> parse_f64(std::string_view text);

// A plain decimal literal: sign, digits with an optional fraction that has digits, exponent.
bool is_decimal_literal(std::string_view text);
// A literal whose 64-bit value is finite.
std::optional<double> decimal_literal_f64(std::string_view text);
// A literal whose 32-bit value is finite.
bool is_f32_literal(std::string_view text);

}  // namespace telso
