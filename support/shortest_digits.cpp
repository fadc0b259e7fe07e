#include "support/shortest_digits.h"

#include <charconv>
#include <cmath>
#include <string_view>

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
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = text.find('e');
  // d1.d2..dk e X is 0.d1..dk x 10^(X + 1).
  int32_t exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  ShortestDigits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.point = exponent + 1;
  return out;
}

void append_plain_digits(std::string& out, const ShortestDigits& d) {
  const int32_t length = static_cast<int32_t>(d.digits.size());
  if (d.point < 1) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point < length) {
    out.append(d.digits, 0, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(d.point));
  } else {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.point - length), '0');
  }
}

void append_exponent_digits(std::string& out, const ShortestDigits& d, bool plus_sign) {
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  const int32_t exponent = d.point - 1;
  if (exponent < 0) {
    out += '-';
  } else if (plus_sign) {
    out += '+';
  }
  out += std::to_string(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent);
}

}  // namespace support
