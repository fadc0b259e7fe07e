/*
 * Reads decimal text into correctly rounded floating-point bits. parse_decimal_float reduces the
 * text to an integer digit string times 10^g, settles zeros and far out-of-range values at once,
 * and hands the rest to fast_path when the digits and power fit in machine integers, or else to
 * big_path, which divides big naturals exactly. parse_f64 tries the standard library first and
 * falls back to this reader. The literal checks accept a stricter spelling than the parser does.
 */
#include "num/decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "num/big_nat.h"
#include "support/ascii_case.h"
#include "support/try.h"

namespace telso {
namespace {

using u128 = unsigned __int128;

// Ties between neighbouring doubles need fewer significant digits than this, so digits cut off
// beyond it can only matter by being non-zero.
constexpr size_t kMaxBigDigits = 800;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// n may be at most 27: 5^27 is about 7.5e18, while 5^28 no longer fits in 64 bits.
uint64_t pow5(int n) {
  uint64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 5;
  return p;
}

// Rounds a non-zero 128-bit integer to the format's mantissa width (half to even) and scales it
// by 2^shift, the power applied in two halves so that neither factor leaves the exponent range.
template <typename F>
F scaled_from_u128(u128 value, int64_t shift, int mantissa_bits) {
  // A zero value would never stop this search.
  int top = 127;
  while (((value >> top) & 1) == 0) --top;
  // One bit more than the stored mantissa, for the leading bit.
  int keep = mantissa_bits + 1;
  int drop = top + 1 - keep;
  uint64_t q;
  if (drop > 0) {
    u128 mask = (static_cast<u128>(1) << drop) - 1;
    u128 rest = value & mask;
    u128 half = static_cast<u128>(1) << (drop - 1);
    q = static_cast<uint64_t>(value >> drop);
    // Keeping 3 bits, binary 1011 is a tie with odd q = 101 and rounds up to 110, while 1001 is a
    // tie with even q = 100 and stays.
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    shift += drop;
  } else {
    q = static_cast<uint64_t>(value);
  }
  F result = static_cast<F>(q);  // at most mantissa_bits + 2 bits: exact
  int64_t first = shift / 2;
  result = std::ldexp(result, static_cast<int>(first));
  return std::ldexp(result, static_cast<int>(shift - first));
}

// A float's 32 bits are widened, so both formats share one result type.
template <typename F>
uint64_t bits_of(F value) {
  if constexpr (sizeof(F) == 4) {
    return std::bit_cast<uint32_t>(value);
  } else {
    return std::bit_cast<uint64_t>(value);
  }
}

// Computes d * 10^g for non-zero d and |g| up to 27.
template <typename F>
uint64_t fast_path(uint64_t d, int64_t g, const FloatFormat& format) {
  uint64_t abs_g = static_cast<uint64_t>(g < 0 ? -g : g);
  if (d <= format.fast_integer_limit && abs_g <= format.fast_power_limit) {
    F power = 1;
    for (uint64_t i = 0; i < abs_g; ++i) power *= 10;
    // With both operands exact in F, this single operation rounds once and correctly: "1.5"
    // becomes 15 / 10.
    F value = g >= 0 ? static_cast<F>(d) * power : static_cast<F>(d) / power;
    return bits_of(value);
  }
  // 10^g is 5^g * 2^g, so only the power of five enters the integer and the power of two goes into
  // the shift.
  uint64_t f = pow5(static_cast<int>(abs_g));
  if (g >= 0) {
    u128 product = static_cast<u128>(d) * f;
    return bits_of(scaled_from_u128<F>(product, g, format.mantissa_bits));
  }
  // Moves the top bit of d to bit 127. As f is below 2^63, the quotient keeps over 64 bits, more
  // than the mantissa needs.
  int lead = std::countl_zero(d) + 64;
  u128 numerator = static_cast<u128>(d) << lead;
  u128 quotient = numerator / f;
  // Marks a lost remainder in the lowest bit, so that an inexact quotient can't pass for an exact
  // tie.
  if (numerator % f != 0) quotient |= 1;
  return bits_of(scaled_from_u128<F>(quotient, g - lead, format.mantissa_bits));
}

// Finds q and j with num / den close to q * 2^j, where q has mantissa_bits + 1 bits, or fewer for
// subnormals, then rounds by the exact remainder.
uint64_t big_path(std::string_view digits, int64_t g, const FloatFormat& format) {
  bool dropped = digits.size() > kMaxBigDigits;
  if (dropped) {
    // Each digit cut off the end makes the rest count ten times more.
    g += static_cast<int64_t>(digits.size() - kMaxBigDigits);
    digits = digits.substr(0, kMaxBigDigits);
  }
  BigNat num;
  for (char c : digits) num.mul_add_small(10, static_cast<uint32_t>(c - '0'));
  BigNat den = BigNat::from_u64(1);
  if (g >= 0) {
    num.mul_pow10(static_cast<uint64_t>(g));
  } else {
    den.mul_pow10(static_cast<uint64_t>(-g));
  }
  const int mb = format.mantissa_bits;
  // The bit lengths fix the quotient only to within a factor of four, so this i gives q either the
  // right width or one bit too many.
  int64_t i =
      static_cast<int64_t>(num.bit_length()) - static_cast<int64_t>(den.bit_length()) - mb - 1;
  for (;;) {
    // Below the lowest exponent the scale stays put and q gets shorter, which yields subnormals.
    int64_t j = std::max<int64_t>(i, format.lowest_binary_exponent);
    BigNat n = num;
    BigNat d = den;
    // The power of two goes to whichever side keeps both numbers whole.
    if (j < 0) {
      n.shl(static_cast<uint64_t>(-j));
    } else {
      d.shl(static_cast<uint64_t>(j));
    }
    uint64_t q = 0;
    // Binary long division: step runs from d * 2^(mb + 1) down to d, giving one quotient bit each
    // round and leaving the remainder in n.
    BigNat step = d;
    step.shl(static_cast<uint64_t>(mb + 1));
    for (int bit = 0; bit < mb + 2; ++bit) {
      q <<= 1;
      if (step <= n) {
        n.sub(step);
        q |= 1;
      }
      step.shr(1);
    }
    const uint64_t limit = static_cast<uint64_t>(1) << (mb + 1);
    // q came out one bit too wide, so divide again with the next exponent.
    if (i >= format.lowest_binary_exponent && q >= limit) {
      ++i;
      continue;
    }
    // Twice the remainder against the divisor tells whether the rest is below, at or above one
    // half.
    n.shl(1);
    int c = compare(n, d);
    // Dropped digits end in a non-zero one, so an apparent tie then really lies above the half.
    if (c > 0 || (c == 0 && ((q & 1) != 0 || dropped))) {
      ++q;
      // Rounding up all ones carries into a new bit; halving q and raising j keeps the value.
      if (q == limit) {
        q >>= 1;
        ++j;
      }
    }
    // Checked after rounding, as the carry can push the exponent over the limit.
    if (j > format.highest_binary_exponent) return format.infinity_bits;
    // The leading bit of a normal q adds one to the exponent field; a subnormal q lacks it and
    // leaves the field at zero.
    return q + (static_cast<uint64_t>(j - format.lowest_binary_exponent) << mb);
  }
}

}  // namespace

support::Result<uint64_t, DecimalError> parse_decimal_float(std::string_view text,
                                                            const FloatFormat& format) {
  if (text.empty()) return support::Err{DecimalError::Empty};
  uint64_t sign = 0;
  size_t pos = 0;
  if (text[0] == '+' || text[0] == '-') {
    if (text[0] == '-') sign = format.sign_bit;
    pos = 1;
  }
  if (pos == text.size()) return support::Err{DecimalError::Invalid};
  const std::string_view body = text.substr(pos);

  size_t int_begin = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  size_t int_end = pos;
  size_t frac_begin = pos;
  size_t frac_end = pos;
  if (pos < text.size() && text[pos] == '.') {
    frac_begin = ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    frac_end = pos;
  }
  // Digits on one side of the point are enough, so "5." and ".5" both pass here.
  bool number = int_end > int_begin || frac_end > frac_begin;
  int64_t exponent = 0;
  if (number && pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative = text[pos] == '-';
      ++pos;
    }
    size_t exp_begin = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      // Saturates: past this any digits decide nothing but overflow.
      if (exponent < 65536) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == exp_begin) number = false;
    if (negative) exponent = -exponent;
  }
  if (!number || pos != text.size()) {
    if (support::equal_ignoring_ascii_case(body, "inf") ||
        support::equal_ignoring_ascii_case(body, "infinity")) {
      return format.infinity_bits | sign;
    }
    if (support::equal_ignoring_ascii_case(body, "nan")) return format.nan_bits | sign;
    return support::Err{DecimalError::Invalid};
  }

  // The integer and fraction digits as one sequence without leading and trailing zeros.
  std::string_view int_digits = text.substr(int_begin, int_end - int_begin);
  std::string_view frac_digits = text.substr(frac_begin, frac_end - frac_begin);
  size_t lead = 0;
  while (lead < int_digits.size() && int_digits[lead] == '0') ++lead;
  // digits may point into this string, so it has to live until the end of the function.
  std::string joined;
  std::string_view digits;
  // For "12.50" g starts at -2 with digits 1250; dropping the trailing zero gives 125 and g = -1.
  int64_t g = exponent - static_cast<int64_t>(frac_digits.size());
  if (lead == int_digits.size()) {
    size_t flead = 0;
    while (flead < frac_digits.size() && frac_digits[flead] == '0') ++flead;
    digits = frac_digits.substr(flead);
  } else if (frac_digits.empty()) {
    digits = int_digits.substr(lead);
  } else {
    joined.reserve(int_digits.size() - lead + frac_digits.size());
    joined.append(int_digits.substr(lead));
    joined.append(frac_digits);
    digits = joined;
  }
  size_t trail = digits.size();
  while (trail > 0 && digits[trail - 1] == '0') --trail;
  // Zero keeps its sign, and the paths below can rely on a non-zero number.
  if (trail == 0) return sign;
  g += static_cast<int64_t>(digits.size() - trail);
  digits = digits.substr(0, trail);
  const int64_t n = static_cast<int64_t>(digits.size());
  // The value lies in [10^(p - 1), 10^p): 125 * 10^-1 has p = 2, between 10 and 100.
  const int64_t p = g + n;
  if (p <= format.zero_limit) return sign;
  if (p > format.infinity_limit) return format.infinity_bits | sign;

  // 19 digits fit in 64 bits, and 27 is the limit of pow5.
  if (n <= 19 && g >= -27 && g <= 27) {
    uint64_t d = 0;
    for (char c : digits) d = d * 10 + static_cast<uint64_t>(c - '0');
    if (format.mantissa_bits == kFloat32Format.mantissa_bits) {
      return fast_path<float>(d, g, format) | sign;
    }
    return fast_path<double>(d, g, format) | sign;
  }
  return big_path(digits, g, format) | sign;
}

support::Result<double, DecimalError> parse_f64(std::string_view text) {
  // The fast reader takes no '+', and it also reads words ("inf", "nan(...)") that have their
  // own rules here: only texts that start with a digit or a point go to it.
  std::string_view number = text;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
  if (!number.empty() && (is_digit(number[0]) || number[0] == '.')) {
    double value = 0;
    const char* first = text[0] == '+' ? text.data() + 1 : text.data();
    const auto done = std::from_chars(first, text.data() + text.size(), value);
    // Out-of-range results such as "1e999" and partly read texts go on to the full reader, which
    // decides between infinity, zero and an error.
    if (done.ec == std::errc() && done.ptr == text.data() + text.size() && std::isfinite(value)) {
      return value;
    }
  }
  SUPPORT_TRY(auto bits, parse_decimal_float(text, kFloat64Format));
  return std::bit_cast<double>(bits);
}

bool is_decimal_literal(std::string_view text) {
  auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return is_digit(c); });
  };
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  std::string_view mantissa = text;
  // Stands in when there is no exponent; "1e" leaves it empty and fails at the end.
  std::string_view exponent = "0";
  size_t e = text.find_first_of("eE");
  if (e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    exponent = text.substr(e + 1);
  }
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
  size_t dot = mantissa.find('.');
  if (dot != std::string_view::npos) {
    std::string_view before = mantissa.substr(0, dot);
    std::string_view after = mantissa.substr(dot + 1);
    // ".5" is a literal, "5." is not.
    if (!all_digits(before) || after.empty() || !all_digits(after)) return false;
  } else if (mantissa.empty() || !all_digits(mantissa)) {
    return false;
  }
  return !exponent.empty() && all_digits(exponent);
}

std::optional<double> decimal_literal_f64(std::string_view text) {
  if (!is_decimal_literal(text)) return std::nullopt;
  auto value = parse_f64(text);
  // Unlike motion_number, this refuses literals that overflow to infinity.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value;
}

bool is_f32_literal(std::string_view text) {
  if (!is_decimal_literal(text)) return false;
  auto bits = parse_decimal_float(text, kFloat32Format);
  // All exponent bits set means infinity, so "1e39" is refused although it fits a double.
  return bits && (*bits & kFloat32Format.infinity_bits) != kFloat32Format.infinity_bits;
}

}  // namespace telso
