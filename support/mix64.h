// mix64: the SplitMix64 finaliser, which spreads every input bit over the
// whole 64-bit word; hash tables and hash states fold their words through it.
#pragma once

#include <cstdint>

namespace support {

constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

}  // namespace support
