/*
 * Turns doubles into decimal, currency, percent, fixed and compact texts, and reads typed numbers
 * back into doubles. There are two routes to the digits, and they can round differently. The
 * styled and compact texts work on the shortest decimal text of the number, while the fixed and
 * unit texts scale its exact binary value with big integers. So 1.005 at two digits is 1.01 in the
 * decimal style but 1.00 as a fixed text. Non-finite input gives an empty text on both routes.
 * Parsing checks the syntax itself, then hands a shortened text to the decimal reader.
 */
#include "engine/stdlib/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/stdlib/text_helpers.h"
#include "num/big_nat.h"
#include "num/decimal.h"
#include "num/js_number.h"
#include "num/shortest.h"
#include "support/check.h"

namespace telso::stdlib {
namespace {

// The digits field is both the minimum and the maximum number of fraction digits, so a yen amount
// has none and a dollar amount has two. The symbol is UTF-8 and may be several characters long.
struct Currency {
  std::string_view code;
  std::string_view symbol;
  std::uint32_t digits;
};

constexpr std::array<Currency, 24> kCurrencies = {{
    {"USD", "$", 2},        {"EUR", "\u20AC", 2}, {"GBP", "\u00A3", 2}, {"JPY", "\u00A5", 0},
    {"CNY", "CN\u00A5", 2}, {"INR", "\u20B9", 2}, {"CAD", "CA$", 2},    {"AUD", "A$", 2},
    {"NZD", "NZ$", 2},      {"HKD", "HK$", 2},    {"SGD", "SGD", 2},    {"CHF", "CHF", 2},
    {"SEK", "SEK", 2},      {"NOK", "NOK", 2},    {"DKK", "DKK", 2},    {"PLN", "PLN", 2},
    {"MXN", "MX$", 2},      {"BRL", "R$", 2},     {"KRW", "\u20A9", 0}, {"ZAR", "ZAR", 2},
    {"TWD", "NT$", 2},      {"ILS", "\u20AA", 2}, {"PHP", "\u20B1", 2}, {"VND", "\u20AB", 0},
}};

// The match is exact and case-sensitive, so "usd" is not found and the caller reports failure with
// nullopt.
const Currency* find_currency(std::string_view code) {
  if (code.size() != 3) return nullptr;
  for (const Currency& c : kCurrencies) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Digits with "," before every group of three counted from the right.
void append_grouped(std::string& out, std::string_view digits) {
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come are a multiple of three: 1234567 gets one before
    // the 2 and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
}

// Adds one at the last digit with carry; all nines become 1 and zeros.
void increment_digits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  // The text grows by one digit here, as when 999 becomes 1000, so callers must count the fraction
  // from the right end.
  digits.insert(digits.begin(), '1');
}

// The 53-bit integer significand and binary exponent of a finite magnitude.
struct BinaryParts {
  std::uint64_t mantissa;
  std::int64_t exponent;
};
// The value equals mantissa x 2^exponent. For 1.0 the biased exponent is 1023, giving 2^52 and
// -52. Zero and subnormals have no implicit leading bit, hence the separate case.
BinaryParts binary_parts(double magnitude) {
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const std::uint64_t fraction = bits & ((1ull << 52) - 1);
  const auto biased = static_cast<std::int64_t>((bits >> 52) & 0x7FF);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (1ull << 52), biased - 1075};
}

}  // namespace

std::optional<std::string> format_number_value(std::string_view style, std::string_view currency,
                                               std::optional<std::uint32_t> fraction_digits,
                                               double x) {
  std::uint32_t max_fraction = 0, min_fraction = 0;
  const Currency* money = nullptr;
  const bool percent = style == "percent";
  if (style == "decimal") {
    max_fraction = fraction_digits.value_or(3);
    min_fraction = fraction_digits.value_or(0);
  } else if (style == "currency") {
    money = find_currency(currency);
    if (!money) return std::nullopt;
    max_fraction = min_fraction = money->digits;
  } else if (!percent) {
    return std::nullopt;
  }
  // Style and currency are checked first, so an unknown one is nullopt even for NaN, while a known
  // one gives the empty text.
  if (!std::isfinite(x)) return std::string();

  std::string text;
  js_number_to_string(text, std::fabs(x));
  std::string_view mantissa = text;
  std::int64_t exponent = 0;
  if (const std::size_t e = mantissa.find('e'); e != std::string_view::npos) {
    std::string_view exp_text = mantissa.substr(e + 1);
    // std::from_chars does not accept a leading plus, which the exponent of a large number has, as
    // in 1e+21.
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    if (std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent).ec !=
        std::errc()) {
      exponent = 0;
    }
    mantissa = mantissa.substr(0, e);
  }
  const std::size_t point = mantissa.find('.');
  const std::string_view int_digits = mantissa.substr(0, point);
  std::string all(int_digits);
  if (point != std::string_view::npos) all += mantissa.substr(point + 1);
  // This is how many of the digits stand before the decimal point. 1.5e-7 has digits 15 and
  // position -6, so six zeros go in front of them; 1e21 has position 22 and is padded with zeros
  // on the right.
  const std::int64_t position = exponent + static_cast<std::int64_t>(int_digits.size());

  std::string integer, fraction;
  if (position <= 0) {
    integer = "0";
    fraction.assign(static_cast<std::size_t>(-position), '0');
    fraction += all;
  } else {
    if (all.size() < static_cast<std::size_t>(position)) all.resize(position, '0');
    integer = all.substr(0, position);
    fraction = all.substr(position);
  }

  // Percent keeps two more digits instead of multiplying by 100, which could add a rounding error.
  // For 0.1256 the kept digits are 012, the next is 5, and the result is 13%.
  const std::size_t m = max_fraction + (percent ? 2 : 0);
  // The deciding digit must be read before the resize below cuts it off. Halves round away from
  // zero, since the sign is not part of these digits.
  const bool round_up = fraction.size() > m && fraction[m] >= '5';
  fraction.resize(m, '0');
  std::string kept = integer + fraction;
  if (round_up) increment_digits(kept);

  // Splitting from the right allows for a carry that lengthened the text: 9.99 at one digit goes
  // from 99 to 100 and splits into 10 and 0. Both views point into kept, which must not change
  // from here on.
  std::string_view whole(kept.data(), kept.size() - max_fraction);
  std::string_view frac(kept.data() + whole.size(), max_fraction);
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  while (frac.size() > min_fraction && frac.back() == '0') frac.remove_suffix(1);

  std::string out;
  // The sign comes from x and not from the rounded digits, so -0.001 at two fixed digits gives
  // -0.00, and negative zero keeps its minus.
  if (std::signbit(x)) out += '-';
  if (money) {
    out += money->symbol;
    // Symbols ending in a letter, such as CHF, are separated from the digits by a no-break space.
    // The last byte of a symbol like the euro sign is not ASCII, so it gets none.
    if (is_ascii_letter(money->symbol.back())) out += "\u00A0";
  }
  append_grouped(out, whole);
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
  if (percent) out += '%';
  return out;
}

std::string format_decimal_fixed(std::uint32_t digits, double x) {
  std::optional<std::string> text = format_number_value("decimal", "", digits, x);
  support::expect(text.has_value(), "decimal is a style");
  return std::move(*text);
}

PlainDigits plain_digits(double x) {
  std::string text;
  append_shortest_plain(text, x);
  PlainDigits out;
  const std::size_t point = text.find('.');
  out.integer = text.substr(0, point);
  if (point != std::string::npos) out.fraction = text.substr(point + 1);
  // An empty integer part marks a magnitude below 1, which compact_number_text relies on to choose
  // its branch.
  if (out.integer == "0") out.integer.clear();
  return out;
}

void place_point(std::string_view digits, std::uint32_t f, std::string& out) {
  // Zeros in front guarantee a digit before the point: 5 with f = 2 becomes 005 and then 0.05.
  // They go after whatever out already holds, such as a minus sign.
  if (digits.size() < std::size_t{f} + 1) out.append(std::size_t{f} + 1 - digits.size(), '0');
  out.append(digits);
  if (f > 0) out.insert(out.end() - f, '.');
}

// Gives |x| x 10^digits rounded to an integer, halves up, with no floating-point step. x must be
// finite.
std::string exact_scaled_digits(double x, std::uint32_t digits) {
  const BinaryParts parts = binary_parts(std::fabs(x));
  BigNat n = BigNat::from_u64(parts.mantissa);
  n.mul_pow10(digits);
  if (parts.exponent >= 0) {
    n.shl(static_cast<std::uint64_t>(parts.exponent));
  } else {
    const auto shift = static_cast<std::uint64_t>(-parts.exponent);
    // Adding half of 2^shift before the shift rounds to nearest. For 2.5 and no digits, 5 x 2^50
    // plus 2^50, shifted by 51, is 3. The shift is at least 1 here, so shift - 1 cannot wrap.
    BigNat half = BigNat::from_u64(1);
    half.shl(shift - 1);
    n.add(half);
    n.shr(shift);
  }
  return n.to_decimal();
}

std::string to_fixed_text(double x, std::uint32_t digits) {
  std::string out;
  if (!std::isfinite(x)) return out;
  if (std::fabs(x) >= 1e21) {
    js_number_to_string(out, x);
    return out;
  }
  // Negative zero fails this test and gets no minus, unlike in format_number_value. A small
  // negative number that rounds to zero still gets one.
  if (x < 0) out += '-';
  place_point(exact_scaled_digits(x, digits), digits, out);
  return out;
}

// A fractional n gives the empty text, as it is no count of whole units. An n of -5 with 2 digits
// gives -0.05.
std::string decimal_units_text(double n, std::uint32_t digits) {
  std::string out;
  if (!std::isfinite(n) || n != std::trunc(n)) return out;
  if (n < 0) out += '-';
  place_point(exact_scaled_digits(n, 0), digits, out);
  return out;
}

std::string compact_number_text(double x) {
  if (!std::isfinite(x)) return {};
  if (x == 0) return "0";
  const PlainDigits d = plain_digits(std::fabs(x));
  // g is the number of thousands steps, capped at 4 to stay inside kSuffix: 4 to 6 integer digits
  // give 1, 7 to 9 give 2.
  const std::size_t g =
      d.integer.size() < 4 ? 0 : std::min<std::size_t>((d.integer.size() - 1) / 3, 4);
  const std::string_view lead = std::string_view(d.integer).substr(0, d.integer.size() - 3 * g);
  const std::string rest = d.integer.substr(lead.size()) + d.fraction;
  std::string kept;
  // Digits are cut off, not rounded. A one-digit lead keeps one decimal, so 1999 gives 1.9K; a
  // lead of two digits or more keeps none, so 12345 gives 12K.
  if (lead.size() == 1) {
    if (!rest.empty()) kept = rest.substr(0, 1);
  } else if (lead.empty()) {
    const std::size_t first = rest.find_first_not_of('0');
    // Below 1, two digits are kept from the first nonzero one: 0.01234 gives 0.012.
    kept = first == std::string::npos ? rest : rest.substr(0, std::min(rest.size(), first + 2));
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  std::string out;
  if (x < 0) out += '-';
  if (lead.empty()) {
    // Only the capped last step can leave this many digits in front: 1e17 gives 100,000T, while a
    // four-digit lead as in 1000T stays without a comma.
    out += '0';
  } else if (lead.size() >= 5) {
    append_grouped(out, lead);
  } else {
    out += lead;
  }
  if (!kept.empty()) {
    out += '.';
    out += kept;
  }
  constexpr std::string_view kSuffix[] = {"", "K", "M", "B", "T"};
  out += kSuffix[g];
  return out;
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number text cut to what the decimal reader needs: at most 800
// significant digits, the 801st replaced by a 1 that keeps the rounding
// direction, and an exponent saturated to 1e400 or 1e-400.
std::string reduce_long_mantissa(bool negative, std::string_view int_part,
                                 std::string_view frac_part, std::int64_t exponent) {
  // At least one digit must be nonzero, which parse_user_number checks before calling. For 0012.50
  // the digits become 125 with the point at 2, and the result is 125e-1.
  std::string digits(int_part);
  digits += frac_part;
  std::int64_t point = static_cast<std::int64_t>(int_part.size());
  const std::size_t lead = digits.find_first_not_of('0');
  digits.erase(0, lead);
  point -= static_cast<std::int64_t>(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  constexpr std::int64_t kCap = std::int64_t{1} << 50;
  // The value is 0.digits x 10^(point + exponent).
  std::int64_t scale = std::clamp<std::int64_t>(point + exponent, -kCap, kCap);
  if (digits.size() > 800) {
    digits.resize(800);
    // Trailing zeros are already gone, so the part cut off is not zero, and the 1 records that the
    // value lies just above the 800 digits kept.
    digits += '1';
  }
  const std::int64_t e = scale - static_cast<std::int64_t>(digits.size());
  if (scale > 400) return out + "1e400";
  if (scale < -400) return out + "1e-400";
  out += digits;
  out += 'e';
  out += std::to_string(e);
  return out;
}

}  // namespace

std::optional<double> parse_user_number(std::string_view text) {
  const std::string_view s = trim_white_space(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t int_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  const std::string_view int_part = s.substr(int_begin, i - int_begin);
  std::string_view frac_part;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_begin = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_part = s.substr(frac_begin, i - frac_begin);
  }
  // One side of the point may be empty, so ".5" and "5." are accepted, but a lone sign or point is
  // not.
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    const std::size_t exp_begin = i;
    while (i < s.size() && is_digit(s[i])) {
      // Growth stops once the exponent passes 2^50, so a long run of digits cannot overflow the
      // integer. The loop still consumes the remaining digits, which the end check below needs.
      if (exponent < (std::int64_t{1} << 50)) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  // Leftover characters reject the whole text, so "12px" and "1,000" are not read as their leading
  // digits.
  if (i != s.size()) return std::nullopt;
  const bool has_nonzero = int_part.find_first_not_of('0') != std::string_view::npos ||
                           frac_part.find_first_not_of('0') != std::string_view::npos;
  double value;
  if (!has_nonzero) {
    // Zeros skip the decimal reader: "-0" keeps its sign, and "0e999" is zero whatever its
    // exponent.
    value = negative ? -0.0 : 0.0;
  } else {
    const std::string reduced = reduce_long_mantissa(negative, int_part, frac_part, exponent);
    auto parsed = parse_f64(reduced);
    if (!parsed.ok()) return std::nullopt;
    value = parsed.value();
  }
  if (std::isinf(value)) return std::nullopt;
  // A nonzero text that rounds to zero, such as 1e-400, is rejected just like one too large for a
  // double.
  if (value == 0 && has_nonzero) return std::nullopt;
  return value;
}

}  // namespace telso::stdlib
