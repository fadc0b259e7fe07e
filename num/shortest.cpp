/*
 * Finds the fewest decimal digits that read back to a double and writes them in plain or exponent
 * form. The standard library converts first; where a tie is possible it is passed over for an
 * exact path, which tries integers, then short fractions in 128-bit arithmetic, then big naturals.
 * Each route yields digits without trailing zeros plus a decimal point position, which the layout
 * step turns into text. Zero and non-finite values must be handled before digits are asked for.
 */
#include "num/shortest.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#include "num/big_nat.h"
#include "num/integer_text.h"
#include "support/check.h"

namespace telso {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kHiddenBit = uint64_t{1} << 52;

struct Decoded {
  uint64_t m;
  int32_t e;
  bool subnormal;
};

Decoded decode_finite(double x) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  uint64_t fraction = bits & (kHiddenBit - 1);
  int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7ff);
  // A subnormal has no hidden bit. Doubling its fraction lets the exponent be -1075: fraction 1
  // becomes 2 * 2^-1075 = 2^-1074.
  if (biased == 0) return {fraction * 2, -1075, true};
  return {fraction + kHiddenBit, biased - 1075, false};
}

int decimal_length(uint64_t n) {
  int len = 1;
  while (n >= 10) {
    n /= 10;
    ++len;
  }
  return len;
}

// The value is n * 10^point_offset. The point is counted before trailing zeros go, as they do not
// move the leading digit: 1500 with offset 0 gives "15" and point 4.
ShortestDigits from_integer(uint64_t n, int32_t point_offset) {
  DigitBuffer buffer;
  std::string_view text = write_u64_digits(n, buffer);
  int32_t point = static_cast<int32_t>(text.size()) + point_offset;
  while (text.size() > 1 && text.back() == '0') text.remove_suffix(1);
  return {std::string(text), point};
}

// The rounding interval around the value: centre W, lower half-gap 1, upper half-gap V, all in
// units of 2^X; its ends belong to it when `inclusive`.
struct Interval {
  uint64_t w;
  uint64_t v;
  int32_t x;
  bool inclusive;
};

Interval interval_of(const Decoded& d) {
  bool inclusive = (d.m & 1) == 0;
  if (d.subnormal) return {d.m, 1, d.e, inclusive};
  // At a power of two the gap below is half the gap above, so a finer unit is used: the lower
  // half-gap stays 1 and the upper becomes 2.
  if (d.m == kHiddenBit) return {uint64_t{1} << 54, 2, d.e - 2, inclusive};
  return {d.m * 2, 1, d.e - 1, inclusive};
}

struct FractionFit {
  bool fits;
  u128 n;
};

// Whether a multiple of 10^-a lies in the interval, and the nearest such multiple (scaled).
FractionFit fit_fraction(const Interval& iv, int a) {
  // Gathering the powers of two turns W * 2^X = n * 10^-a into W * 5^a = n * 2^s. With s <= 0 the
  // value is already such a multiple; the n of 0 makes the caller give up on this path.
  int32_t s = -a - iv.x;
  if (s <= 0) return {true, 0};
  // With a at most 27, 5^a is below 2^63 and W is at most 2^54, so the products and candidates
  // below stay inside 128 bits.
  if (s >= 120) return {false, 0};
  uint64_t p5 = 1;
  for (int i = 0; i < a; ++i) p5 *= 5;
  u128 t = static_cast<u128>(iv.w) * p5;
  u128 lo = t - p5;
  u128 hi = t + static_cast<u128>(iv.v) * p5;
  auto inside = [&](u128 c) { return iv.inclusive ? (lo <= c && c <= hi) : (lo < c && c < hi); };
  u128 l = t >> s;
  u128 c1 = l << s;
  u128 c2 = (l + 1) << s;
  bool in1 = inside(c1);
  bool in2 = inside(c2);
  if (in1 && in2) return {true, (t - c1) < (c2 - t) ? l : l + 1};
  if (in1) return {true, l};
  if (in2) return {true, l + 1};
  return {false, 0};
}

std::optional<ShortestDigits> short_fraction(const Interval& iv) {
  // A multiple of 10^-a is also one of 10^-(a+1), so bisection finds the fewest places, and
  // failure at 27 rules out fewer. For 0.5 it ends at one place with n = 5.
  if (!fit_fraction(iv, 27).fits) return std::nullopt;
  int lo = 1;
  int hi = 27;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (fit_fraction(iv, mid).fits) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  FractionFit fit = fit_fraction(iv, lo);
  if (!fit.fits || fit.n == 0 || (fit.n >> 64) != 0) return std::nullopt;
  return from_integer(static_cast<uint64_t>(fit.n), -lo);
}

// Free-format digit generation (Steele and White, Dragon4 form) with the scaling estimate of
// Burger and Dybvig.
ShortestDigits big_digits(const Interval& iv) {
  // The value is r / s and the half-gaps are m_minus / s and m_plus / s, so each scaling must keep
  // all three ratios in step.
  BigNat r = BigNat::from_u64(iv.w);
  BigNat s = BigNat::from_u64(1);
  BigNat m_minus = BigNat::from_u64(1);
  BigNat m_plus = BigNat::from_u64(iv.v);
  if (iv.x >= 0) {
    r.shl(static_cast<uint64_t>(iv.x));
    m_minus.shl(static_cast<uint64_t>(iv.x));
    m_plus.shl(static_cast<uint64_t>(iv.x));
  } else {
    s.shl(static_cast<uint64_t>(-iv.x));
  }
  // The estimate of k can be one too low. If the upper end reaches 10^k, k rises; otherwise the
  // numerators grow tenfold, so that r / s starts with the first digit either way.
  int64_t high_bits = std::bit_width(iv.w + iv.v - 1);
  int64_t k = ((iv.x + high_bits) * int64_t{1292913986}) >> 32;
  if (k >= 0) {
    s.mul_pow10(static_cast<uint64_t>(k));
  } else {
    r.mul_pow10(static_cast<uint64_t>(-k));
    m_minus.mul_pow10(static_cast<uint64_t>(-k));
    m_plus.mul_pow10(static_cast<uint64_t>(-k));
  }
  auto reaches = [&](const BigNat& value, const BigNat& limit) {
    return iv.inclusive ? limit <= value : limit < value;
  };
  BigNat sum = r;
  sum.add(m_plus);
  if (reaches(sum, s)) {
    ++k;
  } else {
    r.mul_add_small(10);
    m_minus.mul_add_small(10);
    m_plus.mul_add_small(10);
  }
  // With r below 10 * s, subtracting 8s, 4s, 2s and s in falling order builds a digit bit by bit:
  // 7 takes 4s, 2s and s.
  BigNat multiples[4];
  for (int i = 0; i < 4; ++i) {
    multiples[i] = s;
    multiples[i].shl(static_cast<uint64_t>(3 - i));
  }
  uint64_t acc = 0;
  for (int guard = 0; guard < 40; ++guard) {
    uint32_t digit = 0;
    for (int i = 0; i < 4; ++i) {
      if (multiples[i] <= r) {
        r.sub(multiples[i]);
        digit |= 8u >> i;
      }
    }
    acc = acc * 10 + digit;
    // Generation stops once the digits so far (low) or the same with one added to the last (high)
    // lie in the interval. If both do, the nearer wins and an exact half goes up.
    bool low = iv.inclusive ? r <= m_minus : r < m_minus;
    BigNat top = r;
    top.add(m_plus);
    bool high = reaches(top, s);
    if (!low && !high) {
      r.mul_add_small(10);
      m_minus.mul_add_small(10);
      m_plus.mul_add_small(10);
      continue;
    }
    bool round_up = high;
    if (low && high) {
      BigNat twice = r;
      twice.shl(1);
      round_up = !(twice < s);
    }
    if (round_up) {
      int before = decimal_length(acc);
      ++acc;
      // A carry through nines adds a digit, as when 9 becomes 10, and moves the point one place
      // right.
      if (decimal_length(acc) > before) ++k;
    }
    ShortestDigits out = from_integer(acc, 0);
    out.point = static_cast<int32_t>(k);
    return out;
  }
  support::fatal("shortest digits end within 17 places");
}

bool layout(const ShortestDigits& d, ShortestMode mode, TextSink& sink) {
  const int32_t k = static_cast<int32_t>(d.digits.size());
  const int32_t p = d.point;
  std::string_view digits = d.digits;
  // The digits "15" give 0.0015 for p = -2, 1.5 for p = 1 and 1500 for p = 4.
  if (mode == ShortestMode::Plain) {
    if (p < 1) {
      if (!sink.write_text("0.")) return false;
      for (int32_t i = 0; i < -p; ++i) {
        if (!sink.write_char('0')) return false;
      }
      return sink.write_text(digits);
    }
    if (p < k) {
      return sink.write_text(digits.substr(0, static_cast<size_t>(p))) && sink.write_char('.') &&
             sink.write_text(digits.substr(static_cast<size_t>(p)));
    }
    if (!sink.write_text(digits)) return false;
    for (int32_t i = 0; i < p - k; ++i) {
      if (!sink.write_char('0')) return false;
    }
    return true;
  }
  if (!sink.write_char(digits[0])) return false;
  if (k > 1 && !(sink.write_char('.') && sink.write_text(digits.substr(1)))) return false;
  if (!sink.write_char('e')) return false;
  // One digit now stands before the point, so the exponent is one less than p: "15" with p = 4 is
  // 1.5e3.
  int64_t exponent = static_cast<int64_t>(p) - 1;
  if (exponent < 0 && !sink.write_char('-')) return false;
  DigitBuffer buffer;
  return sink.write_text(
      write_u64_digits(static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), buffer));
}

}  // namespace

bool shortest_tie_possible(double x) {
  const Decoded d = decode_finite(std::fabs(x));
  if (d.m == 0) return true;  // zero has no digits: the exact path refuses it
  const int zeros = std::countr_zero(d.m);
  const uint64_t odd = d.m >> zeros;
  const int32_t e = d.e + zeros;
  // x = odd * 2^e. An integer (e >= 0) is not a multiple of 5, so all its digits are significant;
  // otherwise x = odd * 5^-e / 10^-e, whose significant digits are those of odd * 5^-e.
  if (e >= 0) return std::fabs(x) < 1e18;
  // 5^28 alone exceeds 10^18, so the answer is known without a product; up to 27 the product fits
  // 128 bits.
  if (-e > 27) return false;
  u128 scaled = odd;
  for (int32_t i = 0; i < -e; ++i) scaled *= 5;
  return scaled < static_cast<u128>(1'000'000'000'000'000'000ull);
}

size_t shortest_digits_fast(double x, char (&digits)[17], int32_t& point) {
  if (shortest_tie_possible(x)) return 0;
  char buffer[32];
  const auto done =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
  // d[.ddd]e[+-]xx
  const char* e = buffer;
  size_t count = 0;
  for (; *e != 'e'; ++e) {
    if (*e != '.') digits[count++] = *e;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  const char* exp_first = e + 1;
  // std::from_chars accepts a minus sign but not a plus.
  if (*exp_first == '+') ++exp_first;
  int32_t exponent = 0;
  std::from_chars(exp_first, done.ptr, exponent);
  point = exponent + 1;
  return count;
}

std::optional<ShortestDigits> shortest_digits_fast(double x) {
  char digits[17];
  int32_t point = 0;
  const size_t count = shortest_digits_fast(x, digits, point);
  if (count == 0) return std::nullopt;
  return ShortestDigits{std::string(digits, count), point};
}

ShortestDigits shortest_digits(double x) {
  if (auto fast = shortest_digits_fast(x)) return std::move(*fast);
  return shortest_digits_exact(x);
}

ShortestDigits shortest_digits_exact(double x) {
  Decoded d = decode_finite(x);
  support::expect(d.m != 0, "shortest digits of a non-zero value");
  // Tests that m << e fits 64 bits. The shift is split because a single one by 64 would be
  // undefined at e = 0.
  if (d.e >= 0 && d.e < 64 && (d.m >> (63 - d.e)) >> 1 == 0) {
    uint64_t n = d.m << d.e;
    // Below 2^53 the half-gap is at most 0.5, so no other integer lies in the interval and the
    // digits of n are the shortest.
    if (n < kHiddenBit * 2) return from_integer(n, 0);
    return big_digits(interval_of(d));
  }
  if (d.e < 0 && d.e >= -63 && (d.m & ((uint64_t{1} << -d.e) - 1)) == 0) {
    uint64_t n = d.m >> -d.e;
    if (n < kHiddenBit * 2) return from_integer(n, 0);
    return big_digits(interval_of(d));
  }
  Interval iv = interval_of(d);
  if (auto fraction = short_fraction(iv)) return *fraction;
  return big_digits(iv);
}

bool format_shortest(double x, ShortestMode mode, TextSink& sink) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  bool negative = (bits >> 63) != 0;
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    // NaN leaves before the sign is written, so it never carries one; zero leaves after it, so -0
    // keeps its minus.
    if ((bits & (kHiddenBit - 1)) != 0) return sink.write_text("NaN");
    return sink.write_text(negative ? "-inf" : "inf");
  }
  if (negative && !sink.write_char('-')) return false;
  if ((bits << 1) == 0) return sink.write_text(mode == ShortestMode::Plain ? "0" : "0e0");
  return layout(shortest_digits(x), mode, sink);
}

void append_shortest_plain(std::string& out, double x) {
  StringSink sink(out);
  format_shortest(x, ShortestMode::Plain, sink);
}

}  // namespace telso
