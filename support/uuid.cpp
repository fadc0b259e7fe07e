/*
 * Creates, parses and prints UUIDs. Parsing picks the text form by length alone, checks what
 * surrounds the digits, then hands the rest to one digit reader, which is told where its part
 * starts so that error positions refer to the whole input. Printing goes through one formatter
 * that differs only in its digit table.
 */
#include "support/uuid.h"

#include "support/ascii_case.h"
#include "support/check.h"
#include "support/hex_digit.h"
#include "support/random.h"

namespace support {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
// Offsets within the 36-character form, not within the braced or prefixed text.
constexpr std::size_t kHyphenAt[] = {8, 13, 18, 23};

// How a faulty character is shown: printable ASCII as itself, anything else
// as its byte value, so the message stays valid UTF-8.
std::string shown(char c) {
  // Plain char may be signed; without the cast, a byte such as 0xC3 could turn negative and index
  // outside kDigits.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

std::string invalid_character(char c, std::size_t position, std::string_view expected) {
  return "invalid character: expected " + std::string(expected) + ", found " + shown(c) + " at " +
         std::to_string(position);
}

// Reads 32 hex digits, skipping hyphens at the given places; `base` is the
// position of `digits` inside the whole text, for messages.
Result<Uuid, std::string> read_digits(std::string_view digits, std::size_t base, bool hyphenated) {
  // The caller must pass 32 characters, or 36 when hyphenated: nothing here checks the count, and
  // more digits would index past the 16 bytes.
  Uuid uuid;
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    const bool hyphen_place = hyphenated && (i == kHyphenAt[0] || i == kHyphenAt[1] ||
                                             i == kHyphenAt[2] || i == kHyphenAt[3]);
    if (hyphen_place) {
      if (c != '-') return Err{invalid_character(c, base + i, "'-'")};
      continue;
    }
    const int value = hex_digit_value(c);
    if (value < 0) return Err{invalid_character(c, base + i, "a hexadecimal digit")};
    auto& byte = uuid.bytes[nibble / 2];
    // The first digit of a pair sets the high half and clears the low, the second fills it: "4f"
    // gives 0x40, then 0x4F. Hyphens do not advance `nibble`, so it trails `i`.
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
    ++nibble;
  }
  return uuid;
}

std::string format(const Uuid& uuid, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
    // Hyphens before these bytes land at characters 8, 13, 18 and 23, where read_digits expects
    // them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[uuid.bytes[i] >> 4];
    out += digits[uuid.bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

Uuid Uuid::new_v4() {
  Uuid uuid;
  if (!secure_random_bytes(uuid.bytes).ok()) fatal("secure random source delivers bytes");
  // Overwrites the version bits, then the variant bits, leaving 122 random: 0xAB becomes 0x4B
  // here, and 0xFF becomes 0xBF in byte 8.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return uuid;
}

Result<Uuid, std::string> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32:
      return read_digits(text, 0, false);
    case 36:
      return read_digits(text, 0, true);
    case 38:
      // Both braces are checked before the digits, so a missing brace is reported ahead of a bad
      // digit.
      if (text.front() != '{') return Err{invalid_character(text.front(), 0, "'{'")};
      if (text.back() != '}') return Err{invalid_character(text.back(), 37, "'}'")};
      return read_digits(text.substr(1, 36), 1, true);
    case 45:
      if (!equal_ignoring_ascii_case(text.substr(0, kUrnPrefix.size()), kUrnPrefix)) {
        return Err{std::string("invalid prefix: expected \"urn:uuid:\"")};
      }
      // The digits start at 9, so a fault at their index 3 is reported at 12.
      return read_digits(text.substr(kUrnPrefix.size()), kUrnPrefix.size(), true);
    default:
      return Err{"invalid length: expected 32, 36, 38 or 45 characters, found " +
                 std::to_string(text.size())};
  }
}

std::string Uuid::to_lower_string() const {
  return format(*this, "0123456789abcdef");
}
std::string Uuid::to_upper_string() const {
  return format(*this, "0123456789ABCDEF");
}

}  // namespace support
