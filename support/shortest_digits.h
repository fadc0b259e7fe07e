// The shortest decimal digits that read back as a given double.
//
// This is the one digit generator of the tree: JSON numbers, plain number
// texts and ECMAScript's Number-to-String all lay out these digits (the last
// rearranges std::to_chars's text where it was written). It needs
// no generator of its own for ECMAScript: std::to_chars's shortest form
// picks, among the fewest digits that read back to the value, the ones
// nearest to it and breaks a remaining tie to the even digit, which is the
// choice ECMAScript's Number::toString makes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// The digits d1..dk (d1 != '0', dk != '0') with value 0.d1..dk x 10^point.
// A double needs at most 17 digits; they are held in place, so that making
// and passing the digits never allocates.
struct ShortestDigits {
  static constexpr std::size_t kMaxDigits = 17;

  char held[kMaxDigits] = {};
  uint8_t length = 0;
  int32_t point = 0;

  std::string_view digits() const { return {held, length}; }
};

// For a finite non-zero value; the sign is ignored.
ShortestDigits shortest_digits(double x);

// Appends the digits as a plain decimal without sign or exponent: "0.0015",
// "1.5", "1500".
void append_plain_digits(std::string& out, const ShortestDigits& d);
// The number of bytes of that text, and the text written at `p` (which must
// have room for them); answers the end of what was written.
std::size_t plain_digits_size(const ShortestDigits& d);
char* write_plain_digits(char* p, const ShortestDigits& d);

// Appends the digits with one before the point and an exponent: "1.5e-7",
// "1e21", or "1e+21" with `plus_sign`.
void append_exponent_digits(std::string& out, const ShortestDigits& d, bool plus_sign);
// The same text written at `p`, which has room for kMaxExponentText bytes;
// answers the end of what was written.
inline constexpr std::size_t kMaxExponentText = 23;  // "1.2345678901234567e-308"
char* write_exponent_digits(char* p, const ShortestDigits& d, bool plus_sign);

}  // namespace support
