#include "support/shortest_digits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace support {
namespace {

TEST(ShortestDigits, FewestDigitsThatReadBackWithTheirPoint) {
  struct Case {
    double x;
    const char* digits;
    int32_t point;
  };
  const Case cases[] = {
      {1.5, "15", 1},
      {-120, "12", 3},  // the sign is ignored, trailing zeros go to the point
      {0.1 + 0.2, "30000000000000004", 0},
      {1e23, "1", 24},
      {0.000123, "123", -3},
      {5e-324, "5", -323},
      {std::numeric_limits<double>::max(), "17976931348623157", 309},
  };
  for (const Case& c : cases) {
    const ShortestDigits d = shortest_digits(c.x);
    EXPECT_EQ(d.digits, c.digits) << c.x;
    EXPECT_EQ(d.point, c.point) << c.x;
  }
}

TEST(ShortestDigits, PlainAndExponentLayouts) {
  struct Case {
    ShortestDigits digits;
    const char* plain;
    const char* exponent;
  };
  const Case cases[] = {
      {{"15", -2}, "0.0015", "1.5e-3"},
      {{"15", 0}, "0.15", "1.5e-1"},
      {{"15", 1}, "1.5", "1.5e0"},
      {{"15", 2}, "15", "1.5e1"},
      {{"1", 22}, "1000000000000000000000", "1e21"},
  };
  for (const Case& c : cases) {
    std::string plain = "-";
    append_plain_digits(plain, c.digits);
    EXPECT_EQ(plain, std::string("-") + c.plain);
    std::string exponent;
    append_exponent_digits(exponent, c.digits, false);
    EXPECT_EQ(exponent, c.exponent);
  }
  std::string signed_exponent;
  append_exponent_digits(signed_exponent, {"1", 22}, true);
  append_exponent_digits(signed_exponent, {"5", -323}, true);
  EXPECT_EQ(signed_exponent, "1e+215e-324");
}

TEST(ShortestDigitsDeathTest, OnlyFiniteValuesHaveThem) {
  EXPECT_DEATH(shortest_digits(std::numeric_limits<double>::infinity()),
               "shortest digits of a finite value");
}

}  // namespace
}  // namespace support
