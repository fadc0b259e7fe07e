/*
 * Checks the decimal reader in its 64-bit and 32-bit formats, then the stricter literal tests
 * built on it. The cases gather where rounding is decided: midpoints, the smallest subnormals and
 * the overflow edge. Results are mostly compared as bit patterns, which tell -0 from 0.
 */
#include "num/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace telso {
namespace {

struct DoubleCase {
  const char* text;
  double expected;
};

TEST(ParseF64, ReadsTheGrammar) {
  // The two texts near 2.47e-324 lie on either side of half the smallest subnormal, so one reads
  // as that subnormal and the other as zero. 9007199254740993 and 9007199254740995 are exact
  // midpoints and go to the even neighbour, one down and one up.
  const DoubleCase cases[] = {
      {"5.", 5},
      {".5", 0.5},
      {"5.e3", 5000},
      {"+12.25", 12.25},
      {"1E+2", 100},
      {"0e999999999", 0},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"1e-400", 0},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"2.4703282292062327e-324", 0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1.7976931348623159e308", std::numeric_limits<double>::infinity()},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000001", 1e-30},
      {"12345678901234567e-27", 1.2345678901234567e-11},
      {"4.9e-324", 4.9406564584124654e-324},
      {"2.2250738585072011e-308", 2.225073858507201e-308},
      {"INFINITY", std::numeric_limits<double>::infinity()},
      {"-inf", -std::numeric_limits<double>::infinity()},
  };
  for (const DoubleCase& c : cases) {
    auto value = parse_f64(c.text);
    ASSERT_TRUE(value.ok()) << c.text;
    EXPECT_EQ(std::bit_cast<uint64_t>(*value), std::bit_cast<uint64_t>(c.expected)) << c.text;
  }
}

TEST(ParseF64, NegativeZeroAndNanKeepTheirSign) {
  EXPECT_EQ(std::bit_cast<uint64_t>(*parse_f64("-0")), 0x8000000000000000u);
  // The bit pattern is checked because NaN compares unequal to itself as a double.
  EXPECT_EQ(*parse_decimal_float("nAn", kFloat64Format), 0x7ff8000000000000u);
  EXPECT_EQ(*parse_decimal_float("-nan", kFloat64Format), 0xfff8000000000000u);
}

TEST(ParseF64, RefusesWhatIsNotInTheGrammar) {
  // Only a text with no characters is Empty; a lone sign is Invalid.
  EXPECT_EQ(parse_f64("").error(), DecimalError::Empty);
  for (const char* text : {"-", "+", ".", "e5", "1e", "1e+", "1_0", " 1", "1 ", "--1", "0x10",
                           "infin", "infinite", "+-1", "1.2.3", "1e5.0", "nan1"}) {
    auto value = parse_f64(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_EQ(value.error(), DecimalError::Invalid) << text;
  }
}

TEST(ParseF64, ManyDigitsOnAMidpointRoundUpWhenDigitsWereDropped) {
  // 2^53 + 1 is the midpoint between 2^53 and 2^53 + 2; as written it ties to even (down).
  std::string midpoint = "9007199254740993";
  // Zeros after the midpoint add nothing, however many there are, so the tie still goes down to
  // even.
  EXPECT_EQ(*parse_f64(midpoint + "." + std::string(800, '0')), 9007199254740992.0);
  // 1000 significant digits whose first 800 are the midpoint: the rest lies above it.
  std::string above = midpoint + "." + std::string(800 - 16, '0') + std::string(200, '1');
  EXPECT_EQ(*parse_f64(above), 9007199254740994.0);
}

TEST(ParseF32, RoundsInTheThirtyTwoBitFormat) {
  struct Case {
    const char* text;
    float expected;
  };
  // 7.1e-46 is just above half the smallest 32-bit subnormal and rounds up to it, while 1e-46 is
  // below half and gives zero. 16777217 is 2^24 + 1, a midpoint that goes down to even.
  const Case cases[] = {
      {"1e39", std::numeric_limits<float>::infinity()},
      {"1e-46", 0.0f},
      {"3.4028235e38", 3.4028235e38f},
      {"16777217", 16777216.0f},
      {"0.1", 0.1f},
      {"1.4e-45", 1.4e-45f},
      {"7.1e-46", 1.4e-45f},
      {"123456789012345678901234", 1.2345679e23f},
  };
  for (const Case& c : cases) {
    auto bits = parse_decimal_float(c.text, kFloat32Format);
    ASSERT_TRUE(bits.ok()) << c.text;
    EXPECT_EQ(*bits, std::bit_cast<uint32_t>(c.expected)) << c.text;
  }
  EXPECT_EQ(*parse_decimal_float("-0", kFloat32Format), 0x80000000u);
}

TEST(DecimalLiteral, AcceptsPlainLiteralsOnly) {
  for (const char* text : {"5", "-5", "+5", "+.5", "1.25", "1e5", "1E+5", ".5e-3", "-.5e+3"}) {
    EXPECT_TRUE(is_decimal_literal(text)) << text;
  }
  // "5.", "inf" and "nan" are read by the parser but are not literals.
  for (const char* text : {"5.", ".", "e5", "1e", "--5", "1e+-5", "inf", "nan", " 5", "", "+"}) {
    EXPECT_FALSE(is_decimal_literal(text)) << text;
  }
}

TEST(DecimalLiteral, FiniteWrappers) {
  EXPECT_EQ(decimal_literal_f64("2.5"), 2.5);
  // 1e400 is a literal that fails for its infinite value, while "inf" fails as a text.
  EXPECT_FALSE(decimal_literal_f64("1e400"));
  EXPECT_FALSE(decimal_literal_f64("inf"));
  EXPECT_TRUE(is_f32_literal("3e38"));
  // The largest finite 32-bit value is about 3.4028e38, so 4e38 overflows there though it is
  // finite in 64 bits.
  EXPECT_FALSE(is_f32_literal("4e38"));
  EXPECT_FALSE(is_f32_literal("5."));
}

}  // namespace
}  // namespace telso
