/*
 * Checks the plain and exponent texts of format_shortest, the way a sink's refusal travels back to
 * the caller, and the stop on zero in shortest_digits. Two smaller tests cover neighbours of that
 * layer: write_template, with append_shortest_plain as its value writer, and the integer digit
 * writer at both ends of its range.
 */
#include "num/shortest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "num/integer_text.h"
#include "num/template_writer.h"

namespace telso {
namespace {

// The returned flag is checked on every call, so a text that matches but is reported as failed
// still fails the test.
std::string format(double x, ShortestMode mode) {
  std::string out;
  StringSink sink(out);
  EXPECT_TRUE(format_shortest(x, mode, sink));
  return out;
}

TEST(FormatShortest, PlainForm) {
  // Negative zero keeps its sign here, while a NaN with the sign set is written without one. Plain
  // form never switches to an exponent: 1e23 comes out as a 1 and 23 zeros.
  const std::pair<double, const char*> cases[] = {
      {1e23, "100000000000000000000000"},
      {0.000000123, "0.000000123"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {1.5, "1.5"},
      {-1234.5678, "-1234.5678"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740992.0, "9007199254740992"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(format(x, ShortestMode::Plain), text) << text;
  // The digit 5 stands in the 324th decimal place, so 323 zeros come between the point and it.
  EXPECT_EQ(format(5e-324, ShortestMode::Plain), "0." + std::string(323, '0') + "5");
}

TEST(FormatShortest, ExponentForm) {
  // Positive exponents carry no plus sign, and zero still gets an exponent.
  const std::pair<double, const char*> cases[] = {
      {1e21, "1e21"},    {1.5e-7, "1.5e-7"},
      {0.0, "0e0"},      {1.7976931348623157e308, "1.7976931348623157e308"},
      {123.0, "1.23e2"}, {2.2250738585072014e-308, "2.2250738585072014e-308"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(format(x, ShortestMode::Exponent), text) << text;
}

class FailingSink final : public TextSink {
 public:
  bool write_text(std::string_view) override { return false; }
  bool write_char(char) override { return false; }
};

TEST(FormatShortest, PassesSinkFailureBack) {
  FailingSink sink;
  EXPECT_FALSE(format_shortest(1.25, ShortestMode::Plain, sink));
  // Zero has no shortest digits to write, so it is tried separately from 1.25 to see that its
  // failure is returned too.
  EXPECT_FALSE(format_shortest(-0.0, ShortestMode::Exponent, sink));
}

TEST(ShortestDigitsDeathTest, ZeroHasNoShortestDigits) {
  EXPECT_DEATH(shortest_digits(0.0), "shortest digits of a non-zero value");
}

TEST(TemplateWriter, ReplacesEachPlaceholder) {
  std::string out = "x=";
  write_template(out, "{}", 0.5, append_shortest_plain);
  // One value fills both placeholders, and the text from the first call stays in front.
  write_template(out, " [{}|{}]", 2.0, append_shortest_plain);
  EXPECT_EQ(out, "x=0.5 [2|2]");
}

TEST(DigitWriter, WritesAllDigits) {
  DigitBuffer buffer;
  EXPECT_EQ(write_u64_digits(0, buffer), "0");
  // The largest 64-bit value, 2^64 - 1, needs 20 digits, the longest result possible.
  EXPECT_EQ(write_u64_digits(18446744073709551615u, buffer), "18446744073709551615");
}

}  // namespace
}  // namespace telso
