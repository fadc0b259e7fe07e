// Random doubles written by the number-to-text layer read back to the same double, and the
// decimal reader agrees with the standard library's correctly rounded reader.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "num/decimal.h"
#include "num/js_number.h"
#include "num/shortest.h"

namespace telso {
namespace {

double random_double(std::mt19937_64& rng) {
  for (;;) {
    double x = std::bit_cast<double>(rng());
    if (std::isfinite(x)) return x;
  }
}

std::string shortest_reference(double x) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  return std::string(buffer, end.ptr);
}

// The digits of a scientific text without sign, point and exponent, and its exponent.
std::pair<std::string, int> digits_of(const std::string& text) {
  std::string digits;
  size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  }
  return {digits, std::stoi(text.substr(e + 1))};
}

// The ECMAScript digits of x, without sign, point, exponent and trailing zeros.
std::string js_digits(double x) {
  std::string js;
  js_number_to_string(js, x);
  std::string digits;
  for (char c : js) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.erase(0, digits.find_first_not_of('0'));
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

std::string reference_digits(double x) {
  std::string expected = digits_of(shortest_reference(std::fabs(x))).first;
  expected.erase(expected.find_last_not_of('0') + 1);
  return expected;
}

// Powers of two sit next to a closer lower neighbour, and the smallest normal next to the
// subnormals: the edges of the rounding interval.
TEST(RoundTrip, PowersOfTwoAndFormatEdges) {
  for (int e = -1074; e <= 1023; ++e) {
    double x = std::ldexp(1.0, e);
    ASSERT_EQ(js_digits(x), reference_digits(x)) << e;
    ASSERT_EQ(*parse_f64(shortest_reference(x)), x);
    double below = std::nextafter(x, 0.0);
    if (below > 0) {
      ASSERT_EQ(js_digits(below), reference_digits(below)) << e;
    }
  }
}

TEST(RoundTrip, RandomDoublesReadBackExactly) {
  std::mt19937_64 rng(20261221);
  for (int i = 0; i < 8000; ++i) {
    double x = random_double(rng);
    std::string js;
    js_number_to_string(js, x);
    auto back = parse_f64(js);
    ASSERT_TRUE(back.ok()) << js;
    ASSERT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(x == 0 ? 0.0 : x)) << js;

    // The standard library also picks the nearest shortest digits, ties to even.
    if (x != 0) {
      ASSERT_EQ(js_digits(x), reference_digits(x)) << js;
    }

    std::string plain;
    append_shortest_plain(plain, x);
    back = parse_f64(plain);
    ASSERT_TRUE(back.ok()) << plain;
    ASSERT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(x)) << plain;

    std::string exp;
    StringSink sink(exp);
    format_shortest(x, ShortestMode::Exponent, sink);
    if (x != 0) {
      // Same number of digits as the standard library's shortest form.
      ASSERT_EQ(digits_of(exp).first.size(), digits_of(shortest_reference(x)).first.size())
          << exp << " " << shortest_reference(x);
    }
  }
}

// The standard library leaves the value alone when it over- or underflows.
template <typename F>
F standard_read(const std::string& text) {
  F value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    long double wide = 0;
    std::from_chars(text.data(), text.data() + text.size(), wide);
    return wide > 1 ? std::numeric_limits<F>::infinity() : F{0};
  }
  return value;
}

TEST(RoundTrip, ReaderMatchesStandardLibraryOnRandomTexts) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> digit_count(1, 40);
  std::uniform_int_distribution<int> exponent(-360, 330);
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 30000; ++i) {
    std::string text;
    int n = digit_count(rng);
    int point = std::uniform_int_distribution<int>(0, n)(rng);
    for (int k = 0; k < n; ++k) {
      if (k == point) text += '.';
      text += static_cast<char>('0' + digit(rng));
    }
    text += 'e' + std::to_string(exponent(rng));
    double expected = standard_read<double>(text);
    auto value = parse_f64(text);
    ASSERT_TRUE(value.ok()) << text;
    ASSERT_EQ(std::bit_cast<uint64_t>(*value), std::bit_cast<uint64_t>(expected)) << text;

    float expected32 = standard_read<float>(text);
    auto bits = parse_decimal_float(text, kFloat32Format);
    ASSERT_TRUE(bits.ok()) << text;
    ASSERT_EQ(*bits, std::bit_cast<uint32_t>(expected32)) << text;
  }
}

TEST(RoundTrip, HalfwayTextsBetweenNeighbouringDoubles) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 3000; ++i) {
    double x = std::fabs(random_double(rng));
    double next = std::nextafter(x, INFINITY);
    if (!std::isfinite(next)) continue;
    // The exact midpoint, written with all its digits (at most 767 significant).
    char buffer[1200];
    long double mid = (static_cast<long double>(x) + next) / 2;
    auto end =
        std::to_chars(buffer, buffer + sizeof buffer, mid, std::chars_format::scientific, 800);
    std::string text(buffer, end.ptr);
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    auto value = parse_f64(text);
    ASSERT_TRUE(value.ok());
    ASSERT_EQ(std::bit_cast<uint64_t>(*value), std::bit_cast<uint64_t>(expected)) << text;
  }
}

}  // namespace
}  // namespace telso
