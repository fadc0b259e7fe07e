// Uuid: a 128-bit identifier held as its 16 bytes, with its text forms.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace support {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A new random (version 4, RFC 4122 variant) identifier from the secure
  // random source. Stops the program when that source fails: nothing sound
  // can be identified without it.
  static Uuid new_v4();

  // Reads the standard text forms, letters in either case: 32 hex digits;
  // hyphenated 8-4-4-4-12; hyphenated in braces; hyphenated after
  // "urn:uuid:". On failure the error describes the fault, such as
  // "invalid character: expected a hexadecimal digit, found 'g' at 3".
  static Result<Uuid, std::string> parse(std::string_view text);

  // The 36-character hyphenated form.
  std::string to_lower_string() const;
  std::string to_upper_string() const;

  constexpr int version() const { return bytes[6] >> 4; }

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace support
