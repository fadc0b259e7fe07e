#include "num/js_number.h"

#include <cmath>

#include "num/integer_text.h"
#include "num/shortest.h"

namespace telso {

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
  const ShortestDigits shortest = shortest_digits(x);
  const std::string& d = shortest.digits;
  // x = d1.d2..dk x 10^j.
  const int64_t j = static_cast<int64_t>(shortest.point) - 1;
  const int64_t k = static_cast<int64_t>(d.size());
  const int64_t n = j + 1;
  if (x < 0) out += '-';
  if (k <= n && n <= 21) {
    out += d;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (j >= 0 && j <= 20) {
    out.append(d, 0, static_cast<size_t>(n));
    out += '.';
    out.append(d, static_cast<size_t>(n), std::string::npos);
  } else if (j >= -6 && j <= -1) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += d;
  } else {
    out += d[0];
    if (k > 1) {
      out += '.';
      out.append(d, 1, std::string::npos);
    }
    out += 'e';
    out += j >= 0 ? '+' : '-';
    DigitBuffer buffer;
    out += write_u64_digits(static_cast<uint64_t>(j < 0 ? -j : j), buffer);
  }
}

}  // namespace telso
