#include "num/js_number.h"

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

// Enough fractional digits for the exact expansion of any double (at most 1074).
constexpr int kExpansionDigits = 1100;

struct Expansion {
  std::string significant;
  int64_t exponent;
};

// The exact decimal expansion of |x|: its significant digits and the exponent of the first.
Expansion exact_expansion(double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t m = biased == 0 ? fraction * 2 : fraction + (uint64_t{1} << 52);
  int e = biased == 0 ? -1075 : biased - 1075;
  BigNat n = BigNat::from_u64(m);
  n.mul_pow10(kExpansionDigits);
  if (e >= 0) {
    n.shl(static_cast<uint64_t>(e));
  } else {
    n.shr(static_cast<uint64_t>(-e));
  }
  std::string text = n.is_zero() ? std::string() : n.to_decimal();
  std::string integer;
  std::string frac;
  if (text.size() <= kExpansionDigits) {
    frac = std::string(kExpansionDigits - text.size(), '0') + text;
  } else {
    integer = text.substr(0, text.size() - kExpansionDigits);
    frac = text.substr(text.size() - kExpansionDigits);
  }
  size_t lead = integer.find_first_not_of('0');
  if (lead != std::string::npos) {
    integer.erase(0, lead);
    std::string sig = integer + frac;
    sig.erase(sig.find_last_not_of('0') + 1);
    return {sig, static_cast<int64_t>(integer.size()) - 1};
  }
  size_t first = frac.find_first_not_of('0');
  if (first == std::string::npos) return {"", 0};
  std::string sig = frac.substr(first);
  sig.erase(sig.find_last_not_of('0') + 1);
  return {sig, -static_cast<int64_t>(first) - 1};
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
    Expansion exact = exact_expansion(magnitude);
    if (exact.significant == midpoint && exact.exponent == j) {
      d = *candidate;
      return;
    }
  }
}

}  // namespace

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
