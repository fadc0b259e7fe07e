/*
 * Checks how a text, number or flag literal is parsed for a given style key. The key decides
 * everything: which units are allowed, whether signs, blanks or capitals pass, and which number a
 * keyword gets. Most tests are tables run through one helper that compares whole values, so a
 * right number of the wrong kind still fails. The last test feeds plan values through the same
 * parser.
 */
#include "engine/core/style_ir/style_literal.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>

#include "engine/core/style_ir/plan_style_parser.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "plan/value.h"

namespace telso {
namespace {

StyleLiteral text(std::string_view t) {
  return StyleLiteral::of_text(t);
}
StyleLiteral number(double x) {
  return StyleLiteral::of_number(x);
}

// Refusal is an ordinary value, not an error or an empty result, so refused cases sit in the same
// tables as accepted ones.
constexpr StyleValue kRefused = refused_value();
StyleValue points(float f) {
  return float_value(StyleKind::Points, f);
}
StyleValue num(float f) {
  return float_value(StyleKind::Number, f);
}
StyleValue rem(float f) {
  return float_value(StyleKind::Rem, f);
}

// Knows one name, with and without two leading blanks, so the lookup succeeds whether or not the
// parser trims the text before asking.
struct TokenTable final : TokenResolver {
  std::optional<std::uint16_t> resolve_token(std::string_view name) const override {
    if (name == "-title" || name == "  -title") return 7;
    return std::nullopt;
  }
};

struct Case {
  StyleKey key;
  StyleLiteral literal;
  StyleValue expected;
};

// Labels a failing case, since a table loop reports the same source line for each of its rows. The
// return after the switch covers a kind that none of the branches handles.
std::string describe(const Case& c) {
  std::string s = "key " + std::to_string(c.key) + " ";
  switch (c.literal.kind) {
    case StyleLiteral::Kind::Flag:
      return s + "flag " + std::to_string(c.literal.flag);
    case StyleLiteral::Kind::Number:
      return s + "number " + std::to_string(c.literal.number);
    case StyleLiteral::Kind::Text:
      return s + "'" + std::string(c.literal.text) + "'";
  }
  return s;
}

// Without a resolver, names of tokens cannot be looked up, so tables that use them must pass one.
void expect_cases(std::initializer_list<Case> cases, const TokenResolver* resolver = nullptr) {
  for (const Case& c : cases) {
    const StyleValue got = parse_style_keyword(c.key, c.literal, resolver);
    // A mismatch does not stop the loop, so one run shows all the failing rows. The first word is
    // printed in hex, and the stream is set back to decimal for the payload.
    EXPECT_EQ(got, c.expected) << describe(c) << " gave kind " << int(got.kind) << " first 0x"
                               << std::hex << got.first << " payload " << std::dec << got.payload;
  }
}

TEST(StyleLiteral, LengthsAndSigns) {
  // Whole 64ths become integer lengths: 10.5 x 64 = 672. But 10.1 x 64 = 646.4, so key 1 keeps
  // that as float points. The largest length is 33554431.984375 x 64 = 2147483647. Keys 19 and 80
  // take negative lengths and keys 1, 10 and 76 do not, though -0rem passes as zero. Bare text
  // such as "12" needs a unit, and key 53 takes rem only.
  expect_cases({
      {1, number(10.5), length_value(672)},
      {1, number(-1), kRefused},
      {19, number(-1), length_value(-64)},
      {1, number(10.1), points(10.1f)},  // key 1 admits fractional points
      {1, number(std::numeric_limits<double>::infinity()), kRefused},
      {1, number(33554432), kRefused},  // 2^25 x 64 = 2^31
      {1, number(33554431.984375), length_value(2147483647)},
      {1, text("12px"), length_value(768)},
      {1, text("-12px"), kRefused},
      {19, text("-12px"), length_value(-768)},
      {1, text("12"), kRefused},  // only a number literal means points
      {1, text("px"), kRefused},
      {1, text("1e39px"), kRefused},
      {1, text("infpx"), kRefused},
      {1, text("nanpx"), kRefused},
      {1, text("Infinitypx"), kRefused},
      {1, text("1.5rem"), rem(1.5f)},
      {1, text("-1.5rem"), kRefused},
      {1, text("-0rem"), rem(0.0f)},
      {19, text("-1.5rem"), rem(-1.5f)},
      {19, text("infrem"), kRefused},
      {10, text("8px"), length_value(512)},
      {10, text("50%"), kRefused},  // gaps take no percent
      {10, number(-2), kRefused},
      {24, number(2), length_value(128)},
      {53, text("1.5rem"), rem(1.5f)},
      {53, number(20), kRefused},
      {53, text("20px"), kRefused},
      {80, number(-3), length_value(-192)},
      {80, text("auto"), style_value(StyleKind::Auto)},
      {76, number(-3), kRefused},
      {76, text("auto"), kRefused},
      {76, text("10%"), percent_value(1000)},
  });
}

TEST(StyleLiteral, AutoAndContentKeywordsPerKey) {
  // Has a kind of its own. Some keys map the same word to a plain keyword number instead, as the
  // table shows.
  const StyleValue automatic = style_value(StyleKind::Auto);
  // A keyword's number has meaning only together with its key: "auto" is 0 for key 44, 1 for key
  // 17 and 3 for key 45. Blanks and capitals also depend on the key: " Fit-Content " is fine for
  // key 1, while " nowrap" fails for key 60.
  expect_cases({
      {2, text("auto"), automatic},
      {32, text("auto"), automatic},
      {48, text("auto"), automatic},
      {21, text("auto"), automatic},
      {28, text("auto"), kRefused},
      {9, text("auto"), kRefused},
      {2, text("AUTO"), kRefused},  // same case only
      {1, text(" Fit-Content "), keyword_value(2)},
      {48, text("min-content"), keyword_value(0)},
      {2, text("max-content"), keyword_value(1)},
      {32, text("min-content"), kRefused},
      {44, text("auto"), keyword_value(0)},
      {84, text("auto"), kRefused},
      {84, text("normal"), keyword_value(1)},
      {17, text("auto"), keyword_value(1)},
      {17, text("none"), keyword_value(2)},
      {17, text(""), kRefused},
      {45, text("auto"), keyword_value(3)},
      {60, text(" nowrap"), kRefused},  // no trimming there
      {60, text("nowrap"), keyword_value(2)},
      {56, text("  monospace "), keyword_value(6)},
  });
}

TEST(StyleLiteral, Colours) {
  // Six digits get an opaque alpha, so #FF0000 becomes 0xff0000ff; eight digits are taken as they
  // are, and three or four are refused. The light-dark form stores two colours in one value and
  // cannot be nested. Blanks inside its brackets are allowed, but its name must be in lower case,
  // unlike "transparent". A number is refused even when it equals a valid colour word.
  expect_cases({
      {3, text("#ff000080"), word_value(StyleKind::Rgba, 0xff000080)},
      {3, text("#FF0000"), word_value(StyleKind::Rgba, 0xff0000ff)},
      {3, text("#f00"), kRefused},
      {3, text("#ff00"), kRefused},
      {3, text("#gg0000"), kRefused},
      {3, text("TRANSPARENT"), word_value(StyleKind::Rgba, 0)},
      {3, text("light-dark(#ffffff, #000000)"),
       word_value(StyleKind::LightDark, 0xffffffff, 0x000000ff)},
      {3, text("light-dark( transparent ,#11223344 )"),
       word_value(StyleKind::LightDark, 0, 0x11223344)},
      {3, text("Light-Dark(#fff,#000)"), kRefused},
      {3, text("Light-Dark(#ffffff,#000000)"), kRefused},
      {3, text("light-dark(#ffffff)"), kRefused},
      {3, text("light-dark(light-dark(#ffffff,#000000),#000000)"), kRefused},
      {3, text("light-dark()"), kRefused},
      {3, number(0xff0000ff), kRefused},
  });
}

TEST(StyleLiteral, Percentages) {
  // Percentages are whole hundredths: 33.33% is 3333, and 33.333% is refused, not rounded. The
  // exponent is applied first, so 1e-2% is exactly 1. The upper end is 21474836.47%, which gives
  // 2147483647; one hundredth more no longer fits. A minus sign is accepted only when the number
  // is zero.
  expect_cases({
      {28, text("33.33%"), percent_value(3333)},
      {28, text("33.333%"), kRefused},
      {28, text("-5%"), kRefused},
      {28, text("-0%"), percent_value(0)},
      {28, text("-0.000%"), percent_value(0)},
      {28, text("%"), kRefused},
      {28, text("50%"), percent_value(5000)},
      {28, text("12.5%"), percent_value(1250)},
      {28, text("100%"), percent_value(10000)},
      {28, text("1e-2%"), percent_value(1)},
      {28, text("1E2%"), percent_value(10000)},
      {28, text("0.001%"), kRefused},
      {28, text("+7%"), percent_value(700)},
      {28, text(" 5%"), kRefused},
      {28, text("21474836.47%"), percent_value(2147483647)},
      {28, text("21474836.48%"), kRefused},
      {28, text("1e8%"), kRefused},  // 10^10 does not fit
      {28, text("1e%"), kRefused},
      {19, text("-5%"), kRefused},
  });
  // Takes the number without its percent sign. Long runs of leading or trailing zeros must not
  // count as overflow, since the value itself is small.
  EXPECT_EQ(parse_percentage("000000000000000000000000000000050"), 5000);
  EXPECT_EQ(parse_percentage("5.00000000000000000000000000000"), 500);
}

TEST(StyleLiteral, BorderWidthsAndStyles) {
  // Border widths stay floats and are not turned into 64ths, so 0.3 is kept as it is. Negative
  // numbers and px are refused, but a negative rem passes here, unlike for key 1. 1e300 is refused
  // because a float cannot hold it. The style keywords must be in lower case.
  expect_cases({
      {36, text("-telso-hairline"), style_value(StyleKind::Hairline)},
      {36, number(1), num(1.0f)},
      {37, number(0.3), num(0.3f)},  // points as a plain float
      {36, number(-1), kRefused},
      {36, number(1e300), kRefused},
      {36, text("2rem"), rem(2.0f)},
      {36, text("-2rem"), rem(-2.0f)},
      {36, text("2px"), num(2.0f)},
      {36, text("-2px"), kRefused},
      {36, text("2"), kRefused},
      {40, text("dashed"), keyword_value(5)},
      {43, text("none"), keyword_value(0)},
      {41, text("Solid"), kRefused},
  });
}

TEST(StyleLiteral, FontSizesAndWeights) {
  const TokenTable tokens;
  StyleValue token = style_value(StyleKind::TextStyle);
  // 7 is the id that the table returns for the name, and the parser is expected to carry it in the
  // payload.
  token.payload = 7;
  // For key 4 an em is stored as a plain number, a factor, while a number literal means points:
  // 12.5 x 64 = 800. Text starting with a minus sign is looked up as a token name, so "-1em" fails
  // because the table lacks it. Weights for key 16 must be whole and between 1 and 1000, as text
  // or as a number.
  expect_cases(
      {
          {4, text("1.25em"), num(1.25f)},
          {4, text("1.25rem"), rem(1.25f)},
          {4, text("em"), kRefused},
          {4, text("-1em"), kRefused},  // a token name, which the table lacks
          {4, text("12px"), length_value(768)},
          {4, number(12.5), length_value(800)},
          {4, number(-1), kRefused},
          {4, text("-title"), token},
          {4, text("  -title"), token},
          {4, text("50%"), kRefused},
          {16, text("600"), keyword_value(600)},
          {16, text("+600"), keyword_value(600)},
          {16, text("0"), kRefused},
          {16, text("1001"), kRefused},
          {16, text("1000"), keyword_value(1000)},
          {16, text("99999"), kRefused},
          {16, number(1), keyword_value(1)},
          {16, number(1000), keyword_value(1000)},
          {16, number(1001), kRefused},
          {16, number(600.5), kRefused},
          {16, text("bold"), keyword_value(700)},
          {16, text("normal"), keyword_value(400)},
          {16, text("Bold"), kRefused},
          {16, text("-telso-heading-title-weight"), style_value(StyleKind::HeadingWeight)},
          {16, StyleLiteral::of_flag(1), kRefused},
      },
      &tokens);
  // The same text that gave a token above is refused once there is no resolver.
  EXPECT_EQ(parse_style_keyword(4, text("-title"), nullptr), kRefused);
}

TEST(StyleLiteral, RatiosKeepTheirDecimalValue) {
  auto ratio = [](float w, float h) { return float_pair_value(StyleKind::Ratio, w, h); };
  auto auto_ratio = [](float w, float h) { return float_pair_value(StyleKind::AutoRatio, w, h); };
  // A decimal that a float cannot hold exactly is scaled to whole numbers: 1.1 / 2 becomes 11 to
  // 20, and 1.1 alone 11 to 10. 1.5 is exact and stays 1.5 to 1. The word auto may stand before or
  // after the ratio, in either case, but only once.
  expect_cases({
      {67, text("16 / 9"), ratio(16, 9)},
      {67, text("16/9"), ratio(16, 9)},
      {67, text("auto 4/3"), auto_ratio(4, 3)},
      {67, text("4/3 AUTO"), auto_ratio(4, 3)},
      {67, text("auto"), style_value(StyleKind::Auto)},
      {67, text("auto auto"), kRefused},
      {67, text("2"), ratio(2, 1)},
      {67, text("1.1 / 2"), ratio(11, 20)},
      {67, text("4/"), kRefused},
      {67, text("/3"), kRefused},
      {67, text("4/3 5"), kRefused},
      {67, text("-4/3"), kRefused},
      {67, text(""), kRefused},
      {67, text("1 / 2 / 3"), kRefused},
      {67, number(1.1), ratio(11, 10)},
      {67, number(1.5), ratio(1.5f, 1)},
      {67, number(-1), kRefused},
  });
  EXPECT_EQ(style_number_ratio(0.25), std::pair(0.25f, 1.0f));
  // Scaling by 100 gives 235 to 100, and the pair is not reduced to 47 to 20. 0.25 above is exact
  // in binary and needs no scaling.
  EXPECT_EQ(style_number_ratio(2.35), std::pair(235.0f, 100.0f));
}

TEST(StyleLiteral, ScrollSnapAndScrollbars) {
  // Key 65 takes an axis with an optional strictness and ignores capitals, but "none" must stand
  // alone. For key 66 the number belongs to the pair as a whole and is not two packed halves:
  // "start start" is 1, "none start" 4 and "center start" 14. Key 75 compares letter case exactly.
  expect_cases({
      {65, text("both mandatory"), keyword_value(3)},
      {65, text("X"), keyword_value(4)},
      {65, text("y proximity  "), keyword_value(5)},
      {65, text("none"), keyword_value(0)},
      {65, text("none mandatory"), kRefused},
      {65, text("x mandatory extra"), kRefused},
      {65, text(""), kRefused},
      {66, text("center start"), keyword_value(14)},
      {66, text("start start"), keyword_value(1)},
      {66, text("none start"), keyword_value(4)},
      {66, text("center end"), keyword_value(15)},
      {66, text("END NONE"), keyword_value(10)},
      {66, text("start bogus"), kRefused},
      {75, text("thin"), keyword_value(1)},
      {75, text("Thin"), kRefused},
  });
}

TEST(StyleLiteral, PlainNumbers) {
  // The smallest accepted step above zero is 2^-20, tried on key 13, and the largest number is
  // 2^20 = 1048576, tried on key 47. Zero itself passes. Key 64 accepts fractions as text too but
  // refuses 1.5, key 59 takes whole numbers from 0 up, and key 18 takes a flag and not the number
  // 1.
  expect_cases({
      {13, number(0), num(0)},
      {13, number(0x1p-20), num(0x1p-20f)},
      {13, number(0x1p-21), kRefused},
      {47, number(1048576), num(1048576)},
      {47, number(1048577), kRefused},
      {47, text("1"), kRefused},
      {64, number(0.5), num(0.5f)},
      {64, text("0.25"), num(0.25f)},
      {64, number(1.5), kRefused},
      {64, text("nan"), kRefused},
      {64, text("inf"), kRefused},
      {59, number(3), word_value(StyleKind::Integer, 3)},
      {59, number(-1), kRefused},
      {59, number(2.5), kRefused},
      {59, text("3"), kRefused},
      {18, StyleLiteral::of_flag(1), keyword_value(1)},
      {18, number(1), kRefused},
  });
}

TEST(StyleLiteral, KeywordTables) {
  // Keys 5 to 8 use small kinds of their own, so their results never equal a plain keyword with
  // the same number. The two decoration words may come in either order, since 1 and 2 are joined
  // to 3.
  expect_cases({
      {5, text("rtl"), small_value(StyleKind::DirectionKeyword, 1)},
      {6, text("grid"), small_value(StyleKind::DisplayKeyword, 3)},
      {6, text("Grid"), kRefused},
      {7, text("column-reverse"), small_value(StyleKind::FlowKeyword, 3)},
      {8, text("normal"), small_value(StyleKind::AlignKeyword, 3)},
      {8, text("baseline"), small_value(StyleKind::AlignKeyword, 6)},
      {12, text("content-box"), keyword_value(0)},
      {14, text("sticky"), keyword_value(3)},
      {15, text("left"), keyword_value(1)},
      {15, text("end"), keyword_value(6)},
      {23, text("wrap-reverse"), keyword_value(2)},
      {26, text("space-evenly"), keyword_value(8)},
      {27, text("stretch"), keyword_value(9)},
      {44, text("baseline"), keyword_value(8)},
      {46, text("clip"), keyword_value(4)},
      {61, text("ellipsis"), keyword_value(1)},
      {62, text("underline line-through"), keyword_value(3)},
      {62, text("line-through underline"), keyword_value(3)},
      {62, text("line-through"), keyword_value(2)},
      {68, text("anywhere"), keyword_value(2)},
      {69, text("auto"), keyword_value(2)},
      {70, text("balance"), keyword_value(1)},
      {71, text("capitalize"), keyword_value(3)},
      {85, text("trim-both"), keyword_value(3)},
      {86, text("ex-alphabetic"), keyword_value(6)},
      {87, text("content"), keyword_value(1)},
      {6, number(1), kRefused},
  });
}

TEST(StyleLiteral, KeysThatNeverParse) {
  // Not all of these are invalid keys: 57, 58 and 63 do take values when a style is computed, but
  // not from a literal. A key with the top bit set is refused as well, even where its lower part,
  // such as 1 or 4, would parse.
  for (StyleKey key : {0, 54, 55, 57, 58, 63, 72, 73, 74, 88, 200, 0x8001, 0x8004, 0xFFFF}) {
    // The mix matters: each key is tried with words, a length, a number, a flag and a colour, so a
    // refusal does not hinge on one unsuitable form.
    for (const StyleLiteral& l : {text("auto"), text("12px"), number(1), StyleLiteral::of_flag(1),
                                  text("none"), text("#ffffff")}) {
      EXPECT_EQ(parse_style_keyword(static_cast<StyleKey>(key), l), kRefused) << key;
    }
  }
}

TEST(StyleLiteral, ThePlanReadersTakeTheParser) {
  // The plan code gets the parser as a value to call, so these checks go through its conversion
  // from plan values to literals.
  const StyleKeywordParser parse = plan_style_keyword_parser();
  EXPECT_EQ(parse_style_value_of(parse, 1, Value::number(10.5), nullptr), length_value(672));
  EXPECT_EQ(parse_style_value_of(parse, 6, Value::text("flex"), nullptr),
            small_value(StyleKind::DisplayKeyword, 1));
  // A boolean arrives as a flag, which display does not take, so the result is a refusal and not
  // keyword 1.
  EXPECT_EQ(parse_style_value_of(parse, 6, Value::boolean(true), nullptr), kRefused);
  const TokenTable tokens;
  // A payload of 7 proves that the resolver is passed on through the plan layer.
  EXPECT_EQ(parse_style_value_of(parse, 4, Value::text("-title"), &tokens).payload, 7);
  // The yes-or-no check must agree with the parser: six digits pass for key 3 and three do not.
  EXPECT_TRUE(style_value_accepted(parse, 0, 0, 3, Value::text("#ffffff"), nullptr));
  EXPECT_FALSE(style_value_accepted(parse, 0, 0, 3, Value::text("#fff"), nullptr));
}

}  // namespace
}  // namespace telso
