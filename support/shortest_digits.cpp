/*
 * Takes std::to_chars's scientific text apart into digits and a point position, and lays these out
 * again as plain or exponent text. The append functions wrap the write functions.
 * append_plain_digits sizes the string with plain_digits_size before writing, so that function and
 * write_plain_digits must agree in all three of their cases.
 */
#include "support/shortest_digits.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "support/check.h"

namespace support {

ShortestDigits shortest_digits(double x) {
  expect(x != 0, "shortest digits of a non-zero value");
  expect(std::isfinite(x), "shortest digits of a finite value");
  // At most 17 digits, a point, "e-" and three exponent digits.
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
  expect(written.ec == std::errc(), "shortest digits fit their buffer");
  // The text is "d" or "d.dd..d", then 'e', a sign and two or three digits;
  // d1.d2..dk e X is 0.d1..dk x 10^(X + 1).
  ShortestDigits out;
  out.held[0] = buffer[0];
  const char* p = buffer + 1;
  std::size_t length = 1;
  if (*p == '.') {
    const char* e = static_cast<const char*>(std::memchr(p, 'e', written.ptr - p));
    // Counts the digits between the point and the 'e': "1.5e-04" has one, so length becomes 2.
    length += static_cast<std::size_t>(e - p - 1);
    expect(length <= ShortestDigits::kMaxDigits, "at most 17 shortest digits");
    std::memcpy(out.held + 1, p + 1, length - 1);
    p = e;
  }
  while (length > 1 && out.held[length - 1] == '0') --length;
  out.length = static_cast<uint8_t>(length);
  const bool negative = p[1] == '-';
  int32_t exponent = 0;
  for (const char* q = p + 2; q < written.ptr; ++q) exponent = exponent * 10 + (*q - '0');
  // For "1.5e-04" the exponent -4 gives point -3, since 0.15 x 10^-3 is the same value.
  out.point = (negative ? -exponent : exponent) + 1;
  return out;
}

std::size_t plain_digits_size(const ShortestDigits& d) {
  // 0.0015 has digits "15" and point -2: "0.", two zeros and two digits make 6 bytes.
  if (d.point < 1) return 2 + static_cast<std::size_t>(-d.point) + d.length;
  // 1.5 has point 1 and length 2: both digits and the point make 3 bytes.
  if (d.point < d.length) return d.length + 1u;
  // 1500 has length 2 and point 4: two zeros fill it up to 4 bytes.
  return static_cast<std::size_t>(d.point);
}

char* write_plain_digits(char* p, const ShortestDigits& d) {
  if (d.point < 1) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(-d.point));
    p += -d.point;
    std::memcpy(p, d.held, d.length);
    return p + d.length;
  }
  if (d.point < d.length) {
    std::memcpy(p, d.held, static_cast<std::size_t>(d.point));
    p += d.point;
    *p++ = '.';
    std::memcpy(p, d.held + d.point, static_cast<std::size_t>(d.length - d.point));
    return p + (d.length - d.point);
  }
  std::memcpy(p, d.held, d.length);
  p += d.length;
  std::memset(p, '0', static_cast<std::size_t>(d.point - d.length));
  return p + (d.point - d.length);
}

void append_plain_digits(std::string& out, const ShortestDigits& d) {
  const std::size_t start = out.size();
  out.resize(start + plain_digits_size(d));
  write_plain_digits(out.data() + start, d);
}

char* write_exponent_digits(char* p, const ShortestDigits& d, bool plus_sign) {
  *p++ = d.held[0];
  if (d.length > 1) {
    *p++ = '.';
    std::memcpy(p, d.held + 1, d.length - 1u);
    p += d.length - 1u;
  }
  *p++ = 'e';
  // One digit stands before the point here, while `point` counts from 0.d1d2.., hence one less.
  int32_t exponent = d.point - 1;
  if (exponent < 0) {
    *p++ = '-';
    exponent = -exponent;
  } else if (plus_sign) {
    *p++ = '+';
  }
  // The exponent gets no leading zeros, so 7 stays "7"; the % 10 below keeps the middle zero of
  // 105.
  if (exponent >= 100) *p++ = static_cast<char>('0' + exponent / 100);
  if (exponent >= 10) *p++ = static_cast<char>('0' + exponent / 10 % 10);
  *p++ = static_cast<char>('0' + exponent % 10);
  return p;
}

void append_exponent_digits(std::string& out, const ShortestDigits& d, bool plus_sign) {
  char text[kMaxExponentText];
  out.append(text, static_cast<std::size_t>(write_exponent_digits(text, d, plus_sign) - text));
}

}  // namespace support
