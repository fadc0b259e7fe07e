/*
 * Checks number formatting in two ways: exact output text for chosen inputs, and random output
 * read back as a double. The fixed cases go mostly through a small wrapper that turns a missing
 * result into marker text, which keeps a refused style apart from an empty answer. The digit
 * helpers are also called directly, because a wrong pad or carry is easier to see there than in a
 * full style. The random test compares several formatters and parsers on the same value.
 */
#include "engine/stdlib/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "num/decimal.h"

namespace telso::stdlib {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string styled(std::string_view style, std::string_view code,
                   std::optional<std::uint32_t> digits, double x) {
  return format_number_value(style, code, digits, x).value_or("<none>");
}

TEST(NumberFormat, DecimalStyleRoundsTheShortestDecimalText) {
  EXPECT_EQ(styled("decimal", "", {}, 1234.5678), "1,234.568");
  EXPECT_EQ(styled("decimal", "", {}, 2.5), "2.5");
  EXPECT_EQ(styled("decimal", "", {}, 1000000), "1,000,000");
  EXPECT_EQ(styled("decimal", "", {}, 1e21), "1,000,000,000,000,000,000,000");
  // The double nearest 1.005 lies slightly below it, so rounding its exact value would give 1.00;
  // rounding the shortest text "1.005" gives 1.01.
  EXPECT_EQ(styled("decimal", "", 2, 1.005), "1.01");
  EXPECT_EQ(styled("decimal", "", 2, 3), "3.00");
  EXPECT_EQ(styled("decimal", "", {}, 0), "0");
  EXPECT_EQ(styled("decimal", "", {}, -0.0), "-0");
  // The sign survives even when rounding leaves no nonzero digit.
  EXPECT_EQ(styled("decimal", "", {}, -0.0001), "-0");
  // Rounding carries into a fourth integer digit, so the grouping comma has to be placed after
  // rounding.
  EXPECT_EQ(styled("decimal", "", {}, 999.9996), "1,000");
  EXPECT_EQ(styled("decimal", "", {}, 1.5e-7), "0");
  EXPECT_EQ(styled("decimal", "", {}, 123), "123");
  EXPECT_EQ(styled("decimal", "", 0, 2.5), "3");
  EXPECT_EQ(styled("decimal", "", {}, 5e-324), "0");
  EXPECT_EQ(format_decimal_fixed(1, 0.05), "0.1");
}

TEST(NumberFormat, PercentAndCurrencyStyles) {
  // 0.125 becomes 12.5 percent, and the tie goes up to 13.
  EXPECT_EQ(styled("percent", "", {}, 0.125), "13%");
  EXPECT_EQ(styled("percent", "", {}, 0.5), "50%");
  EXPECT_EQ(styled("percent", "", {}, 1), "100%");
  EXPECT_EQ(styled("percent", "", {}, 12.3456), "1,235%");
  EXPECT_EQ(styled("currency", "USD", {}, 1234.5), "$1,234.50");
  EXPECT_EQ(styled("currency", "JPY", {}, 1234.5), "\u00A51,235");
  EXPECT_EQ(styled("currency", "CHF", {}, 5), "CHF\u00A05.00");
  EXPECT_EQ(styled("currency", "CNY", {}, 5), "CN\u00A55.00");
  EXPECT_EQ(styled("currency", "EUR", {}, -0.5), "-\u20AC0.50");
  EXPECT_EQ(styled("currency", "XYZ", {}, 5), "<none>");
  EXPECT_EQ(styled("currency", "US", {}, 5), "<none>");
  EXPECT_EQ(styled("currency", "usd", {}, 5), "<none>");
  EXPECT_EQ(styled("currency", "USD", 5, 5), "$5.00");  // the given digits are not used
  EXPECT_EQ(styled("unit", "", {}, 5), "<none>");
  for (double x : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(styled("decimal", "", {}, x), "");
    EXPECT_EQ(styled("percent", "", {}, x), "");
    EXPECT_EQ(styled("currency", "USD", {}, x), "");
  }
}

TEST(NumberFormat, DigitHelpers) {
  std::string out;
  // One digit with three places needs padding: two zeros after the point and one before it.
  place_point("5", 3, out);
  EXPECT_EQ(out, "0.005");
  out.clear();
  place_point("12345", 0, out);
  EXPECT_EQ(out, "12345");
  out.clear();
  place_point("12345", 2, out);
  EXPECT_EQ(out, "123.45");
  EXPECT_EQ(exact_scaled_digits(1e9, 0), "1000000000");
  EXPECT_EQ(exact_scaled_digits(0.125, 2), "13");  // 12.5, the tie rounding up
  const PlainDigits a = plain_digits(0.25);
  // A zero integer part is empty text, not "0".
  EXPECT_EQ(a.integer, "");
  EXPECT_EQ(a.fraction, "25");
  const PlainDigits b = plain_digits(1e21);
  EXPECT_EQ(b.integer, "1000000000000000000000");
  EXPECT_EQ(b.fraction, "");
}

// Formats random numbers from 1e-3 to 1e15 and reads them back: toFixed with
// 20 places within rounding of the last place; the decimal style with 20
// fraction digits, which hold all the shortest digits there, exactly; the
// integer digits of formatDecimal exactly.
TEST(NumberFormat, FormattedNumbersReadBack) {
  // The fixed seed makes each run test the same numbers.
  std::mt19937_64 random(20240229);
  std::uniform_real_distribution<double> exponent(-3, 15);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1);
    const std::string fixed = to_fixed_text(x, 20);
    const auto back = parse_f64(fixed);
    ASSERT_TRUE(back.ok()) << fixed;
    // The allowance follows the magnitude: about 1e-18 for x near 1e-3 and about 1 near 1e15.
    ASSERT_LE(std::fabs(back.value() - x), std::fabs(x) * 1e-15 + 1e-20) << fixed;
    std::string grouped = format_decimal_fixed(20, x);
    std::erase(grouped, ',');
    const auto styled_back = parse_f64(grouped);
    ASSERT_TRUE(styled_back.ok()) << grouped;
    ASSERT_EQ(styled_back.value(), x) << grouped;  // shortest digits read back exactly
    // A value such as -0.5 truncates to -0.0, which compares equal to 0, so this check ignores the
    // sign of zero.
    const double n = std::trunc(x);
    std::string whole = decimal_units_text(n, 0);
    ASSERT_EQ(parse_f64(whole).value(), n) << whole;
    const std::optional<double> user = parse_user_number(fixed);
    ASSERT_TRUE(user.has_value()) << fixed;
    ASSERT_EQ(*user, back.value()) << fixed;
  }
}

}  // namespace
}  // namespace telso::stdlib
