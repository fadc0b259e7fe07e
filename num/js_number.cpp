#include "num/js_number.h"

#include <cmath>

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
  const ShortestDigits digits = shortest_digits(x);
  if (x < 0) out += '-';
  // Plain from 1e-6 up to 21 places before the point.
  if (digits.point >= -5 && digits.point <= 21) {
    support::append_plain_digits(out, digits);
  } else {
    support::append_exponent_digits(out, digits, true);
  }
}

}  // namespace telso
