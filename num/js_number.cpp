#include "num/js_number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "num/big_nat.h"
#include "num/decimal.h"
#include "num/integer_text.h"
#include "num/shortest.h"
#include "num/template_writer.h"

namespace telso {
namespace {

// Whether |x| equals the decimal 0.d1..dk x 10^(j + 1) exactly: both sides are scaled to
// integers and compared, which gives what comparing x's full decimal expansion with the digits
// gives, at a fraction of the cost.
bool equals_decimal(double magnitude, const std::string& digits, int64_t j) {
  uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7ff);
  uint64_t m = biased == 0 ? fraction * 2 : fraction + (uint64_t{1} << 52);
  int64_t e = biased == 0 ? -1075 : biased - 1075;
  int64_t t = j + 1 - static_cast<int64_t>(digits.size());
  int64_t s2 = std::max<int64_t>({0, -e, -t});
  int64_t s5 = std::max<int64_t>(0, -t);
  auto times_pow5 = [](BigNat& n, int64_t k) {
    n.mul_pow10(static_cast<uint64_t>(k));
    n.shr(static_cast<uint64_t>(k));
  };
  BigNat a = BigNat::from_u64(m);
  a.shl(static_cast<uint64_t>(e + s2));
  times_pow5(a, s5);
  BigNat b;
  for (char c : digits) b.mul_add_small(10, static_cast<uint32_t>(c - '0'));
  b.shl(static_cast<uint64_t>(t + s2));
  times_pow5(b, t + s5);
  return a == b;
}

size_t count_digits(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (c >= '0' && c <= '9') ? 1 : 0;
  return n;
}

// The digit string one unit lower (or higher) in the last place, or nothing when the change
// runs past the first digit or leaves a leading zero.
std::optional<std::string> neighbour(const std::string& d, bool up) {
  std::string c = d;
  size_t i = c.size();
  while (i-- > 0) {
    if (up) {
      if (c[i] != '9') {
        ++c[i];
        return c;
      }
      c[i] = '0';
    } else {
      if (c[i] != '0') {
        --c[i];
        if (c[0] == '0') return std::nullopt;
        return c;
      }
      c[i] = '9';
    }
  }
  return std::nullopt;
}

std::string exponent_text(const std::string& digits, int64_t j) {
  std::string text(1, digits[0]);
  text += '.';
  text.append(digits, 1, std::string::npos);
  text += 'e';
  text += std::to_string(j);
  return text;
}

// When x lies exactly halfway between two digit strings that both read back to x, the even one.
void prefer_even_tie(std::string& d, int64_t j, double magnitude) {
  if (d.size() < 16 || ((d.back() - '0') & 1) == 0) return;
  for (bool up : {false, true}) {
    std::optional<std::string> candidate = neighbour(d, up);
    if (!candidate) continue;
    auto back = parse_f64(exponent_text(*candidate, j));
    if (!back || *back != magnitude) continue;
    std::string midpoint = (up ? d : *candidate) + "5";
    if (equals_decimal(magnitude, midpoint, j)) {
      d = *candidate;
      return;
    }
  }
}

// The ECMAScript layout of the digits d with decimal exponent j (x = d1.d2... x 10^j).
void append_js_layout(std::string& out, bool negative, std::string_view d, int64_t j) {
  const int64_t k = static_cast<int64_t>(d.size());
  const int64_t n = j + 1;
  if (negative) out += '-';
  if (k <= n && n <= 21) {
    out += d;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (j >= 0 && j <= 20) {
    out.append(d.substr(0, static_cast<size_t>(n)));
    out += '.';
    out.append(d.substr(static_cast<size_t>(n)));
  } else if (j >= -6 && j <= -1) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += d;
  } else {
    out += d[0];
    if (k > 1) {
      out += '.';
      out.append(d.substr(1));
    }
    out += 'e';
    out += j >= 0 ? '+' : '-';
    DigitBuffer buffer;
    out += write_u64_digits(static_cast<uint64_t>(j < 0 ? -j : j), buffer);
  }
}

}  // namespace

void js_number_to_string(std::string& out, double x) {
  if (std::isfinite(x) && x != 0) {
    // Without a possible tie the nearest shortest digits are unique, so the standard library's
    // answer is ECMAScript's.
    char digits[17];
    int32_t point = 0;
    if (const size_t count = shortest_digits_fast(x, digits, point)) {
      append_js_layout(out, x < 0, std::string_view(digits, count), point - 1);
      return;
    }
  }
  js_number_to_string_exact(out, x);
}

void js_number_to_string_exact(std::string& out, double x) {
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
  double magnitude = std::fabs(x);
  if (magnitude >= 1e-6 && magnitude < 1e21) {
    size_t before = out.size();
    write_template(out, "{}", x, append_shortest_plain);
    if (count_digits(std::string_view(out).substr(before)) < 16) return;
    out.resize(before);
  }
  std::string scratch;
  StringSink sink(scratch);
  format_shortest(magnitude, ShortestMode::Exponent, sink);
  size_t e = scratch.find('e');
  std::string mantissa = scratch.substr(0, e);
  int32_t exponent = 0;
  std::from_chars(scratch.data() + e + 1, scratch.data() + scratch.size(), exponent);
  const int64_t j = exponent;
  std::string d;
  for (char c : mantissa) {
    if (c != '.') d += c;
  }
  prefer_even_tie(d, j, magnitude);
  append_js_layout(out, x < 0, d, j);
}

}  // namespace telso
