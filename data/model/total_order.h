// The IEEE 754 total order of 64-bit floats, the order every sort of dates
// and times uses (so NaN and -0 sort predictably instead of breaking the sort).
#pragma once

#include <bit>
#include <cstdint>

namespace sonvale {

// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
constexpr std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  // Negative values order backwards by their magnitude bits; flipping those
  // bits makes a plain signed comparison follow the total order.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

constexpr bool total_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

}  // namespace sonvale
