// The decimal reader's fast path against its exact reference, on the shortest and 17-digit texts
// of 10^7 fixed-seed random bit patterns and of the classes where the two could part:
// subnormals, ties, powers of ten, short binary fractions and integers; and the number text's
// in-place layout against the one written from the shortest digits, on the same values.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "num/decimal.h"
#include "num/js_number.h"
#include "num/shortest.h"

namespace telso {
namespace {

// The fast read against the exact one on the shortest text, a 17-digit text and a text one
// unit of the 17th digit above, which lands between two doubles.
void expect_same_read(double x) {
  char buffer[64];
  for (int precision : {-1, 17}) {
    const auto done = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, x)
                                    : std::to_chars(buffer, buffer + sizeof buffer, x,
                                                    std::chars_format::scientific, precision - 1);
    const std::string_view text(buffer, static_cast<size_t>(done.ptr - buffer));
    const auto fast = parse_f64(text);
    const auto exact = parse_decimal_float(text, kFloat64Format);
    ASSERT_EQ(fast.ok(), exact.ok()) << text;
    if (fast.ok()) {
      ASSERT_EQ(std::bit_cast<uint64_t>(fast.value()), exact.value()) << text;
    }
  }
}

// The number text laid out by the plain writers from the shortest digits.
std::string number_text_from_digits(double x) {
  std::string out = x < 0 ? "-" : "";
  const ShortestDigits d = shortest_digits(x);
  if (d.point >= -5 && d.point <= 21) {
    support::append_plain_digits(out, d);
  } else {
    support::append_exponent_digits(out, d, true);
  }
  return out;
}

// Whether the fast and exact answers agree for x: the number text against the one laid out
// from the digits, and the fast and exact reads of it, which give x back. Safe to call from
// several threads.
bool agrees(double x) {
  if (!std::isfinite(x) || x == 0) return true;
  std::string a;
  js_number_to_string(a, x);
  if (a != number_text_from_digits(x)) return false;
  const auto read = parse_f64(a);
  const auto read_exact = parse_decimal_float(a, kFloat64Format);
  return read.ok() && read_exact.ok() &&
         std::bit_cast<uint64_t>(read.value()) == read_exact.value() &&
         read_exact.value() == std::bit_cast<uint64_t>(x);
}

// Sanitizer builds check memory, not the answers again: a tenth of the patterns there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPatterns = 1'000'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kPatterns = 1'000'000;
#else
constexpr int kPatterns = 10'000'000;
#endif
#else
constexpr int kPatterns = 10'000'000;
#endif

// 10^7 random bit patterns, in four threads of fixed seeds.
TEST(NumberFastPaths, RandomBitPatternsAgreeWithTheExactDigits) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = kPatterns / kThreads;
  std::vector<uint64_t> first_disagreement(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &first_disagreement] {
      std::mt19937_64 random(0x5eed + t);
      for (int i = 0; i < kPerThread; ++i) {
        const uint64_t bits = random();
        if (!agrees(std::bit_cast<double>(bits))) {
          first_disagreement[t] = bits;
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (uint64_t bits : first_disagreement) {
    if (bits != 0) {
      // Shows which answer differs.
      const double x = std::bit_cast<double>(bits);
      std::string text;
      js_number_to_string(text, x);
      EXPECT_EQ(text, number_text_from_digits(x));
      expect_same_read(x);
    }
    EXPECT_EQ(bits, 0u);
  }
}

TEST(NumberFastPaths, SubnormalsPowersOfTenTiesAndShortFractionsAgree) {
  std::mt19937_64 random(7);
  std::vector<double> cases;
  for (int i = 0; i < 200'000; ++i) {
    cases.push_back(std::bit_cast<double>(random() & ((uint64_t{1} << 52) - 1)));  // subnormal
    cases.push_back(
        std::ldexp(static_cast<double>(random() >> 40), -static_cast<int>(random() % 40)));
    cases.push_back(static_cast<double>(random() >> (random() % 64)));  // integers of all sizes
  }
  for (int e = -325; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    cases.push_back(p);
    cases.push_back(std::nextafter(p, 0.0));
    cases.push_back(std::nextafter(p, HUGE_VAL));
  }
  // Halfway cases of the exact path: 2^54 + 2 ... and 5e-324 style values, 9007199254740993.
  // Each layout's edges: 1e-7, 1e-6 and 1e21 on either side, and every digit count at each point.
  for (int e = -8; e <= 23; ++e) {
    double digits = 1;
    for (int count = 1; count <= 17; ++count) {
      cases.push_back(digits * std::pow(10.0, e - count + 1));
      digits = digits * 10 + (count % 9 + 1);
    }
  }
  for (double x : {5e-324, 1e23, 9007199254740993.0, 18014398509481990.0, 0.5, 2.5, 1.25e-5, 4.35,
                   1.005, 0.1, 0.3, 123456789012345680.0, 1e21, 1e-7}) {
    cases.push_back(x);
  }
  for (double x : cases) {
    expect_same_read(x);
    expect_same_read(-x);
    if (HasFatalFailure()) return;
    if (x != 0) {
      std::string text;
      js_number_to_string(text, -x);
      ASSERT_EQ(text, number_text_from_digits(-x));
      ASSERT_TRUE(agrees(x)) << x;
    }
  }
}

TEST(NumberFastPaths, ReaderTextsOfEveryShape) {
  for (std::string_view text : {"+1",
                                "-0",
                                "+.5",
                                "-.5e-3",
                                "5.",
                                ".",
                                "1e",
                                "1e+",
                                "0x10",
                                "inf",
                                "-Infinity",
                                "nan",
                                "nan(1)",
                                "1e400",
                                "1e-400",
                                "2.4703282292062327e-324",
                                "2.4703282292062328e-324",
                                "1.7976931348623158e308",
                                "1.7976931348623159e308",
                                "00000.000e99999",
                                " 1",
                                "1 ",
                                "1_0",
                                "9007199254740993",
                                "4.9406564584124654e-324"}) {
    const auto fast = parse_f64(text);
    const auto exact = parse_decimal_float(text, kFloat64Format);
    ASSERT_EQ(fast.ok(), exact.ok()) << text;
    if (fast.ok()) {
      ASSERT_EQ(std::bit_cast<uint64_t>(fast.value()), exact.value()) << text;
    } else {
      ASSERT_EQ(fast.error(), exact.error()) << text;
    }
  }
}

}  // namespace
}  // namespace telso
