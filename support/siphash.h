// SipHash, the keyed hash of short messages: reply tags and the keys of
// hash maps whose keys an outsider could choose or predict.
#pragma once

#include <cstdint>
#include <span>

namespace support {

// SipHash with `c` compression and `d` finalisation rounds over `bytes`.
std::uint64_t siphash(int c, int d, const std::uint8_t key[16],
                      std::span<const std::uint8_t> bytes);

}  // namespace support
