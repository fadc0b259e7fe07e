#include "support/shortest_digits.h"

#include <gtest/gtest.h>

#include <limits>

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

TEST(ShortestDigitsDeathTest, OnlyFiniteValuesHaveThem) {
  EXPECT_DEATH(shortest_digits(std::numeric_limits<double>::infinity()),
               "shortest digits of a finite value");
}

}  // namespace
}  // namespace support
