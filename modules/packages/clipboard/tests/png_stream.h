// Builds PNG streams chunk by chunk, with their CRCs computed, for tests.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telso::clipboard::testing {

inline std::vector<std::uint8_t> signature() {
  return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk: length, type, data and the CRC over type and data (or `crc`
// when given, to make a bad one).
inline std::vector<std::uint8_t> chunk(std::string_view type, std::string_view data,
                                       std::optional<std::uint32_t> crc = std::nullopt) {
  std::vector<std::uint8_t> out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong sum = crc32(0L, Z_NULL, 0);
  sum = crc32(sum, out.data() + 4, static_cast<uInt>(out.size() - 4));
  put_be32(out, crc.value_or(static_cast<std::uint32_t>(sum)));
  return out;
}

inline std::vector<std::uint8_t> ihdr() {
  return chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
}
inline std::vector<std::uint8_t> iend() {
  return chunk("IEND", "");
}

inline std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace telso::clipboard::testing
