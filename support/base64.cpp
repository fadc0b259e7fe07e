/*
 * Converts between bytes and base64 text by regrouping bits, 8 at a time on one side and 6 on the
 * other. Both directions take their characters from the same alphabet string, which decoding
 * inverts into a lookup table.
 */
#include "support/base64.h"

#include <cstdint>

namespace support {

namespace {

const char* alphabet_chars(Base64Alphabet a) {
  return a == Base64Alphabet::Standard
             ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad) {
  const char* chars = alphabet_chars(alphabet);
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through uint8_t keeps bytes from 0x80 up from sign-extending over their neighbours'
    // bits.
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                 (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
    out += chars[(v >> 18) & 63];
    out += chars[(v >> 12) & 63];
    out += chars[(v >> 6) & 63];
    out += chars[v & 63];
  }
  size_t rest = bytes.size() - i;
  // One byte fills two characters, the second padded with four zero bits: "M" gives "TQ==".
  if (rest == 1) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += chars[(v >> 18) & 63];
    out += chars[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += chars[(v >> 18) & 63];
    out += chars[(v >> 12) & 63];
    out += chars[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  const char* chars = alphabet_chars(alphabet);
  int8_t value[256];
  for (auto& v : value) v = -1;
  for (int k = 0; k < 64; ++k) value[static_cast<uint8_t>(chars[k])] = static_cast<int8_t>(k);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single character past a whole group carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int8_t v = value[static_cast<uint8_t>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // At most one byte is ready per character. The 2 or 4 bits left at the end are dropped, so
    // "TR" decodes to "M" just as "TQ" does.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace support
