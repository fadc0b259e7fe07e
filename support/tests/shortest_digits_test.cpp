/*
 * Checks the shortest decimal digits that read back as the same double, and the two ways of
 * writing them out. Each value is split into digits and a decimal point position, and both layouts
 * are then built from that split. The sign is left to the caller.
 */
#include "support/shortest_digits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace support {
namespace {

// Each value's fewest digits that read back, their point, and both layouts.
TEST(ShortestDigits, DigitsPointAndLayouts) {
  struct Case {
    double x;
    const char* digits;
    int32_t point;
    const char* plain;
    const char* exponent;
  };
  // The value is 0.digits times ten to the power of point: 0.0015 is 0.15e-2, so point is -2 and
  // the written exponent is one less, -3.
  const Case cases[] = {
      {1.5, "15", 1, "1.5", "1.5e0"},
      {-150, "15", 3, "150", "1.5e2"},  // the sign is ignored
      {0.0015, "15", -2, "0.0015", "1.5e-3"},
      {0.15, "15", 0, "0.15", "1.5e-1"},
      {0.1 + 0.2, "30000000000000004", 0, "0.30000000000000004", "3.0000000000000004e-1"},
      {1e21, "1", 22, "1000000000000000000000", "1e21"},
      {5e-324, "5", -323, nullptr, "5e-324"},
      {std::numeric_limits<double>::max(), "17976931348623157", 309, nullptr,
       "1.7976931348623157e308"},
  };
  for (const Case& c : cases) {
    const ShortestDigits d = shortest_digits(c.x);
    EXPECT_EQ(d.digits(), c.digits) << c.x;
    EXPECT_EQ(d.point, c.point) << c.x;
    // Starting with a minus sign shows that the digits are appended and that existing text stays.
    std::string plain = "-";
    append_plain_digits(plain, d);
    // A null plain form marks values whose plain layout would run to hundreds of characters; it is
    // still built but not compared.
    if (c.plain != nullptr) {
      EXPECT_EQ(plain, std::string("-") + c.plain);
    }
    std::string exponent;
    append_exponent_digits(exponent, d, false);
    EXPECT_EQ(exponent, c.exponent);
  }
  std::string signed_exponents;
  append_exponent_digits(signed_exponents, shortest_digits(1e21), true);
  append_exponent_digits(signed_exponents, shortest_digits(5e-324), true);
  // Both results share one string: 1e+21 followed by 5e-324, so the flag adds a plus sign and
  // leaves a negative exponent alone.
  EXPECT_EQ(signed_exponents, "1e+215e-324");
}

TEST(ShortestDigitsDeathTest, OnlyFiniteValuesHaveThem) {
  EXPECT_DEATH(shortest_digits(std::numeric_limits<double>::infinity()),
               "shortest digits of a finite value");
}

}  // namespace
}  // namespace support
