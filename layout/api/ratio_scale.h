// scale_by_ratio: a length scaled by one side of a ratio over the other,
// exactly from the floats' significands and exponents; shared by the layout
// tree and the solvers.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "support/check.h"

namespace telso {

// length × first / second (forward) or × second / first, exactly, truncated
// toward zero and saturated.
inline std::int32_t scale_by_ratio(std::int32_t length, bool forward, float first, float second) {
  const float num = forward ? first : second;
  const float den = forward ? second : first;
  if (length == 0) return 0;
  struct Parts {
    std::int64_t mantissa;
    std::int32_t exponent;
  };
  const auto split = [](float f) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    const std::uint32_t fraction = bits & 0x7F'FFFF;
    if (biased == 0) return Parts{fraction, -149};
    return Parts{fraction | 0x80'0000, static_cast<std::int32_t>(biased) - 150};
  };
  const Parts n = split(num);
  const Parts d = split(den);
  const std::int32_t k = n.exponent - d.exponent;
  if (k < -63) return 0;
  if (k > 63) {
    return length > 0 ? std::numeric_limits<std::int32_t>::max()
                      : std::numeric_limits<std::int32_t>::min();
  }
  const __int128 numerator =
      static_cast<__int128>(length) * n.mantissa * (__int128{1} << (k > 0 ? k : 0));
  const __int128 denominator =
      static_cast<__int128>(d.mantissa) * (__int128{1} << (k < 0 ? -k : 0));
  support::expect(denominator != 0, "attempt to divide by zero");
  const __int128 q = numerator / denominator;
  if (q > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (q < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(q);
}

}  // namespace telso
