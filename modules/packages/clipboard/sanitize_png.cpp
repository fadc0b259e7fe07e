/*
 * Copies a PNG stream chunk by chunk into a new buffer, leaving out the chunks that aren't on the
 * kept list. Each round of the loop checks one chunk's bounds, then its type letters, then its
 * CRC, and only then decides whether to copy, skip or refuse it. The loop succeeds only at an IEND
 * chunk, and a refusal returns no partial output.
 */
#include "modules/packages/clipboard/sanitize_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace telso::clipboard {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

constexpr std::array<std::string_view, 12> kKeptTypes = {
    "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "acTL", "fcTL", "fdAT", "sRGB", "gAMA", "pHYs", "cHRM"};

// The caller must make sure that four bytes can be read at `p`.
std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

bool is_ascii_letter(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// CRC-32 over the type and the data, fed to zlib in pieces its length type
// can hold.
std::uint32_t chunk_crc(const std::uint8_t* type_and_data, std::size_t size) {
  // With a null buffer, zlib returns the starting value of the checksum.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = crc32(crc, type_and_data, step);
    type_and_data += step;
    size -= step;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_png(
    std::span<const std::uint8_t> bytes) {
  using support::Err;
  if (bytes.size() > TELSO_CLIPBOARD_MAX_BYTES) return Err{TELSO_CLIPBOARD_PAYLOAD_TOO_LARGE};
  if (bytes.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    return Err{TELSO_CLIPBOARD_INVALID_PNG_SIGNATURE};
  }
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  out.insert(out.end(), kSignature.begin(), kSignature.end());

  const std::uint8_t* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t offset = kSignature.size();
  bool first = true;
  while (true) {
    // The input ended on a chunk boundary without IEND; `first` tells an empty stream from one
    // that merely lacks its end.
    if (offset == size) {
      return Err{first ? TELSO_CLIPBOARD_MISSING_IHDR : TELSO_CLIPBOARD_MISSING_IEND};
    }
    const std::size_t remaining = size - offset;
    // 12 bytes is the smallest chunk: 4 of length, 4 of type, 4 of CRC and no data.
    if (remaining < 12) return Err{TELSO_CLIPBOARD_TRUNCATED_CHUNK};
    const std::uint32_t length = read_be32(data + offset);
    const std::uint8_t* type = data + offset + 4;
    // Subtracting on this side, which the check above keeps from wrapping, avoids a sum that a
    // huge length could overflow. This must precede the CRC, which reads `length` bytes of data.
    if (remaining - 12 < length) return Err{TELSO_CLIPBOARD_TRUNCATED_CHUNK};
    if (!std::all_of(type, type + 4, is_ascii_letter)) {
      return Err{TELSO_CLIPBOARD_INVALID_CHUNK_TYPE};
    }
    if (chunk_crc(type, 4 + std::size_t{length}) != read_be32(type + 4 + length)) {
      return Err{TELSO_CLIPBOARD_BAD_CHUNK_CRC};
    }
    const std::uint8_t* chunk = data + offset;
    const std::size_t chunk_size = std::size_t{length} + 12;
    offset += chunk_size;

    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (first && name != "IHDR") return Err{TELSO_CLIPBOARD_MISSING_IHDR};
    if (std::find(kKeptTypes.begin(), kKeptTypes.end(), name) != kKeptTypes.end()) {
      // Copies the whole chunk with its CRC, which stays valid because nothing in it changes.
      out.insert(out.end(), chunk, chunk + chunk_size);
    } else if (type[0] >= 'A' && type[0] <= 'Z') {
      return Err{TELSO_CLIPBOARD_UNKNOWN_CRITICAL_CHUNK};
    }
    // IEND is on the kept list, so it is already in the output here.
    if (name == "IEND") return out;
    first = false;
  }
}

}  // namespace telso::clipboard
