/*
 * Pins the exact text that js_number_to_string appends for chosen doubles: special values, numbers
 * at the switch between plain and exponent form, and ties between equally short digit strings.
 * Whole-text checks go through one helper, and a separate test calls the writer on a string that
 * already holds text.
 */
#include "num/js_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "num/decimal.h"

namespace telso {
namespace {

// The leading "<" is there before the call and cut off after it, so a writer that replaced the
// string instead of appending would lose its first character here: "1.5" would come back as ".5".
std::string js(double x) {
  std::string out = "<";
  js_number_to_string(out, x);
  return out.substr(1);
}

TEST(JsNumberToString, EcmaScriptForms) {
  // 1e20 is still written out in full and 1e21 takes an exponent; 1e-6 stays plain and 1.5e-7 does
  // not. Negative zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {1.5, "1.5"},
      {-2, "-2"},
      {100, "100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-6, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.2345e25, "1.2345e+25"},
      {9007199254740992.0, "9007199254740992"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {123456789.125, "123456789.125"},
      {-0.0000123, "-0.0000123"},
      {1234567890123456789.0, "1234567890123456800"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(js(x), text) << text;
}

TEST(JsNumberToString, AppendsToWhatIsThere) {
  std::string out = "n=";
  js_number_to_string(out, 12.5);
  EXPECT_EQ(out, "n=12.5");
}

// 2^-25 = 2.98023223876953125e-8 lies exactly halfway between two 17-digit strings that both
// read back to it: the digit generator rounds the tie up, the ECMAScript text takes the even one.
TEST(JsNumberToString, HalfwayTiesGoToTheEvenDigit) {
  // Scaling 1.0 by a power of two is exact, so x is the tie itself and not a rounded decimal
  // literal.
  double x = std::ldexp(1.0, -25);
  EXPECT_EQ(js(x), "2.9802322387695312e-8");
  EXPECT_EQ(js(-x), "-2.9802322387695312e-8");
  EXPECT_EQ(*parse_f64("2.9802322387695313e-8"), x);
}

}  // namespace
}  // namespace telso
