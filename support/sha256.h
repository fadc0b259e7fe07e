// SHA-256 digests (FIPS 180-4) and their lower-case hexadecimal text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// Two lower-case hexadecimal digits per byte, in order.
std::string hex_lower(std::string_view bytes);
std::string sha256_hex_of(std::string_view bytes);

}  // namespace support
