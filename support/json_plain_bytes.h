// Runs of bytes a JSON string holds as they are, eight at a time.
#pragma once

#include <cstdint>

namespace support {

// Whether one of eight bytes needs an escape: below 0x20, a quotation mark
// or a backslash. Exact, from the usual "has a zero byte" test.
constexpr bool word_needs_escape(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below_space = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
  return below_space || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'));
}

}  // namespace support
