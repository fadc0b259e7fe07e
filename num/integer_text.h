// Unsigned 64-bit integers as decimal digits, without allocation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace telso {

using DigitBuffer = std::array<char, 20>;

// Writes the digits right to left into `buffer` and answers the used tail ("0" for zero).
constexpr std::string_view write_u64_digits(uint64_t value, DigitBuffer& buffer) {
  size_t pos = buffer.size();
  do {
    buffer[--pos] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::string_view(buffer.data() + pos, buffer.size() - pos);
}

}  // namespace telso
