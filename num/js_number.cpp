#include "num/js_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "support/check.h"

namespace telso {

// The digits are std::to_chars's shortest scientific text, the tree's one digit generator (see
// support/shortest_digits.h), rearranged where they were written: the number text is on the
// path of every builtin, and a copy through support::ShortestDigits costs as much again.
void js_number_to_string(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (x == 0) {
    out += "0";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
    return;
  }
  // Room before the digits for a sign and "0.00000", and after them for 21 places.
  constexpr int kLead = 8;
  char text[48];
  char* const start = text + kLead;
  const auto written =
      std::to_chars(start, text + sizeof text, std::fabs(x), std::chars_format::scientific);
  support::expect(written.ec == std::errc(), "shortest digits fit their buffer");
  // The text is "d" or "d.dd..d", then 'e', a sign and two or three digits.
  const char* e = start + 1;
  while (*e != 'e') ++e;
  int32_t count = e - start == 1 ? 1 : static_cast<int32_t>(e - start - 1);
  while (count > 1 && start[count] == '0') --count;
  int32_t exponent = 0;
  for (const char* q = e + 2; q < written.ptr; ++q) exponent = exponent * 10 + (*q - '0');
  if (e[1] == '-') exponent = -exponent;
  // The value is 0.d1..dk x 10^point; plain from 1e-6 up to 21 places before the point.
  const int32_t point = exponent + 1;
  char* begin = start;
  char* end;
  if (point < -5 || point > 21) {
    end = start + (count == 1 ? 1 : count + 1);
    *end++ = 'e';
    *end++ = exponent < 0 ? '-' : '+';
    const int32_t magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) *end++ = static_cast<char>('0' + magnitude / 100);
    if (magnitude >= 10) *end++ = static_cast<char>('0' + magnitude / 10 % 10);
    *end++ = static_cast<char>('0' + magnitude % 10);
  } else if (point <= 0) {
    // d1 moves onto the point, so that d1..dk stand together after "0." and the zeros.
    start[1] = start[0];
    end = start + 1 + count;
    begin = start + 1 - (2 - point);
    begin[0] = '0';
    begin[1] = '.';
    std::memset(begin + 2, '0', static_cast<std::size_t>(-point));
  } else if (point < count) {
    std::memmove(start + 1, start + 2, static_cast<std::size_t>(point - 1));
    start[point] = '.';
    end = start + count + 1;
  } else {
    if (count > 1) std::memmove(start + 1, start + 2, static_cast<std::size_t>(count - 1));
    std::memset(start + count, '0', static_cast<std::size_t>(point - count));
    end = start + point;
  }
  if (x < 0) *--begin = '-';
  out.append(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace telso
