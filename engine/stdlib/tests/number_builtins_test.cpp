/*
 * Pins down number rounding, parsing and formatting where doubles are least forgiving: signed
 * zeros, ties, overflow, underflow and very long digit strings. Rows compare the JSON text of an
 * answer. Because that text writes -0 as 0 and non-finite numbers as null, some tests also take
 * the raw Value and inspect its sign or compare it with strtod.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/stdlib/tests/builtin_fixture.h"

namespace telso {
namespace {

using namespace stdlib_testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kMismatch = "TypeMismatch { pc: 7, op: 33 }";

// The bits of a Number result, to tell -0 from +0.
std::string signed_result(std::uint8_t id, std::vector<Value> args) {
  // The answer is the sign bit followed by the JSON text without its leading "= ". A result of -2
  // therefore reads "--2", negative zero reads "-0" and negative infinity reads "-null".
  BuiltinCaller c;
  Value out;
  const std::string text = c.call(id, std::move(args), &out);
  // When the call fails, `out` is not filled in, so the error text is returned as it is.
  if (!out.is_number()) return text;
  return (std::signbit(out.as_number()) ? "-" : "+") + text.substr(2);
}

// Builtin 47 rounds ties upward: 2.5 gives 3 but -2.5 gives -2, and -0.4 keeps its sign as -0.
// 0.49999999999999994 catches rounding done as floor(x + 0.5), since that sum already rounds to 1.
// For builtins 6 and 7 the zeros are tried in both orders, because a plain comparison sees them as
// equal and would answer by position.
TEST(NumberBuiltins, RoundingAndExtremesKeepSignedZeros) {
  EXPECT_EQ(signed_result(47, {num(2.5)}), "+3");
  EXPECT_EQ(signed_result(47, {num(-2.5)}), "--2");
  EXPECT_EQ(signed_result(47, {num(-0.4)}), "-0");
  EXPECT_EQ(signed_result(47, {num(-0.0)}), "-0");
  EXPECT_EQ(signed_result(47, {num(0.4)}), "+0");
  EXPECT_EQ(signed_result(47, {num(0.49999999999999994)}), "+0");
  EXPECT_EQ(signed_result(47, {num(-kInf)}), "-null");
  EXPECT_EQ(signed_result(6, {num(kNaN), num(1)}), "+null");
  EXPECT_EQ(signed_result(6, {num(0.0), num(-0.0)}), "+0");
  EXPECT_EQ(signed_result(6, {num(-0.0), num(0.0)}), "+0");
  EXPECT_EQ(signed_result(7, {num(0.0), num(-0.0)}), "-0");
  EXPECT_EQ(signed_result(7, {num(-0.0), num(0.0)}), "-0");
  EXPECT_EQ(signed_result(7, {num(1), num(kNaN)}), "+null");
  EXPECT_EQ(signed_result(7, {num(1), num(2)}), "+1");
  EXPECT_EQ(signed_result(5, {num(-1.5)}), "--2");
  EXPECT_EQ(signed_result(46, {num(-0.5)}), "-0");
  EXPECT_EQ(signed_result(52, {num(0)}), "+0");
  EXPECT_EQ(signed_result(53, {num(0)}), "+1");
  run_cases({{5, {txt("1")}, kMismatch}, {6, {num(1), Value::boolean(true)}, kMismatch}});
}

// Surrounding white space is dropped, including U+00A0 and U+2028 but not U+0085. A non-zero
// number that would overflow or shrink to zero answers none, so 1e-400 is refused while 0e-400 is
// a real 0. 9007199254740993 lies halfway between two doubles and goes to the even one. Some
// literals are split because a hex escape would otherwise swallow the digits that follow.
TEST(NumberBuiltins, ParseNumberReadsPlainDecimalsOnly) {
  run_cases({
      {45, {txt(" 42 ")}, "= some 42"},
      {45,
       {txt("\xC2\xA0"
            "1.5e3\xE2\x80\xA8")},
       "= some 1500"},
      {45, {txt("1e400")}, "= none"},
      {45, {txt("1e-400")}, "= none"},
      {45, {txt("0e-400")}, "= some 0"},
      {45, {txt("0e999")}, "= some 0"},
      {45, {txt("-0")}, "= some 0"},
      {45, {txt("12abc")}, "= none"},
      {45, {txt("0x10")}, "= none"},
      {45, {txt("")}, "= none"},
      {45, {txt(".")}, "= none"},
      {45, {txt("5.")}, "= some 5"},
      {45, {txt(".5")}, "= some 0.5"},
      {45, {txt("+.5e-1")}, "= some 0.05"},
      {45, {txt("1e")}, "= none"},
      {45, {txt("Infinity")}, "= none"},
      {45, {txt("NaN")}, "= none"},
      {45, {txt("1 000")}, "= none"},
      {45, {txt("1,000")}, "= none"},
      {45,
       {txt("\xC2\x85"
            "1")},
       "= none"},
      {45, {txt("9007199254740993")}, "= some 9007199254740992"},
      {45, {txt("1e99999999999999999999999")}, "= none"},
      {45, {txt("1e-99999999999999999999999")}, "= none"},
      {45, {num(1)}, kMismatch},
  });
  BuiltinCaller c;
  Value out;
  ASSERT_EQ(c.call(45, {txt("-0.0")}, &out), "= some 0");
  // The JSON text shows plain 0, so the sign bit has to be read to see that "-0.0" keeps its sign.
  EXPECT_TRUE(std::signbit(out.option_value()->as_number()));
  // 1,000 ones then ".5": the value is 1.11...e999, which overflows.
  EXPECT_EQ(c.call(45, {txt(std::string(1000, '1') + ".5")}), "= none");
  // 300 ones then a fraction of 700 more: correctly rounded, as the reader gives it.
  const std::string long_text = std::string(300, '1') + "." + std::string(700, '1');
  ASSERT_EQ(c.call(45, {txt(long_text)}, &out).substr(0, 7), "= some ");
  // strtod is the reference for a text of 1,000 digits, far more than a double can hold; cutting
  // the digits too early could change the last bit.
  EXPECT_EQ(out.option_value()->as_number(), std::strtod(long_text.c_str(), nullptr));
  // Past 800 significant digits the tail still decides a tie: 2^-1074 halves.
  const std::string tie_then_more =
      "2."
      "47032822920623272088284396434110686182529901307162382212792841250337753635104375932649918180"
      "81799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858"
      "39244910518443593180284993653615250031937045767824921936562366986365848075700158576926990370"
      "63119282795585513329278343384093519780155312465972635795746227664652728272200563740064854999"
      "77096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537"
      "45851666113422376667860416215968046191446729184030053005753084904876539171138659164623952491"
      "26236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551"
      "89313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591"
      "327667236328125"
      "0001";
  // With e-324 the text sits just above the midpoint between 0 and the smallest positive double,
  // by its final 0001 alone. Reading the whole tail rounds up to that double; dropping it would
  // leave an exact tie, which goes to the even neighbour, 0.
  ASSERT_EQ(c.call(45, {txt(tie_then_more + "e-324")}, &out).substr(0, 7), "= some ");
  EXPECT_EQ(out.option_value()->as_number(),
            std::strtod((tie_then_more + "e-324").c_str(), nullptr));
}

// Builtin 49 rounds the value the double really holds: 1.005 is stored slightly below itself and
// gives 1.00. Exact ties go away from zero, so -2.5 gives -3, unlike builtin 47. A negative number
// that rounds to zero keeps its minus, but -0 itself does not. Builtin 50 instead reads a whole
// number as units: 12345 with 2 places is 123.45, and -5 with 3 is padded to -0.005.
TEST(NumberBuiltins, FixedTextsAreExactOnTheBinaryValue) {
  run_cases({
      {49, {num(1.005), num(2)}, "= \"1.00\""},
      {49, {num(0.5), num(0)}, "= \"1\""},
      {49, {num(2.5), num(0)}, "= \"3\""},
      {49, {num(-2.5), num(0)}, "= \"-3\""},
      {49, {num(-0.001), num(2)}, "= \"-0.00\""},
      {49, {num(-0.0), num(2)}, "= \"0.00\""},
      {49, {num(kNaN), num(2)}, "= \"\""},
      {49, {num(kInf), num(2)}, "= \"\""},
      {49, {num(1e21), num(2)}, "= \"1e+21\""},
      {49, {num(1), num(101)}, kMismatch},
      {49, {num(1), num(1.5)}, kMismatch},
      {49, {num(0.1), num(20)}, "= \"0.10000000000000000555\""},
      {49, {num(9007199254740992.0), num(1)}, "= \"9007199254740992.0\""},
      {49, {num(5e-324), num(3)}, "= \"0.000\""},
      {49, {num(123.456), num(0)}, "= \"123\""},
      {50, {num(12345), num(2)}, "= \"123.45\""},
      {50, {num(-5), num(3)}, "= \"-0.005\""},
      {50, {num(5), num(3)}, "= \"0.005\""},
      {50, {num(1.5), num(2)}, "= \"\""},
      {50, {num(1), num(21)}, kMismatch},
      {50,
       {num(1e300), num(0)},
       "= "
       "\"10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713"
       "7508044786404370444383288387817694252323536043057564479218478670698284838720092657580373783"
       "0233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838"
       "115669472196386865459400540160\""},
  });
}

// The compact style cuts digits off instead of rounding, so 1999 is 1.9K and 999999 stays 999K
// rather than becoming 1M. One decimal is shown below ten units and none from there on: 12345 is
// 12K. T is the largest unit, so 1e16 becomes a grouped 10,000T.
TEST(NumberBuiltins, FormatNumberStylesAndOptions) {
  // The third argument depends on the style: fraction digits for decimal, a currency code for
  // currency, and ignored by compact, as 1000 with 3 still gives 1K. Without digits, decimal
  // rounds to three places. Percent multiplies by 100 first, so 0.125 becomes 12.5 and then 13%.
  // Codes are case-sensitive: "usd" fails.
  run_cases({
      {30, {num(999), txt("compact"), Value::unit(), txt("")}, "= \"999\""},
      {30, {num(1000), txt("compact"), num(3), txt("")}, "= \"1K\""},
      {30, {num(1999), txt("compact"), txt(""), txt("")}, "= \"1.9K\""},
      {30, {num(12345), txt("compact"), txt(""), txt("")}, "= \"12K\""},
      {30, {num(999999), txt("compact"), txt(""), txt("")}, "= \"999K\""},
      {30, {num(1500000), txt("compact"), txt(""), txt("")}, "= \"1.5M\""},
      {30, {num(1e16), txt("compact"), txt(""), txt("")}, "= \"10,000T\""},
      {30, {num(0.01234), txt("compact"), txt(""), txt("")}, "= \"0.012\""},
      {30, {num(-2500), txt("compact"), txt(""), txt("")}, "= \"-2.5K\""},
      {30, {num(-0.0), txt("compact"), txt(""), txt("")}, "= \"0\""},
      {30, {num(kNaN), txt("compact"), txt(""), txt("")}, "= \"\""},
      {30, {num(0.5), txt("compact"), txt(""), txt("")}, "= \"0.5\""},
      {30, {num(1234.5678), txt("decimal"), Value::unit(), txt("")}, "= \"1,234.568\""},
      {30, {num(3), txt("decimal"), num(2), txt("")}, "= \"3.00\""},
      {30, {num(3), txt("decimal"), num(101), txt("")}, kMismatch},
      {30, {num(0.125), txt("percent"), txt(""), txt("")}, "= \"13%\""},
      {30, {num(1234.5), txt("currency"), txt("USD"), txt("")}, "= \"$1,234.50\""},
      {30, {num(1234.5), txt("currency"), txt("usd"), txt("")}, kMismatch},
      {30, {num(1234.5), txt("currency"), num(2), txt("")}, kMismatch},
      {30, {num(1), txt("scientific"), txt(""), txt("")}, kMismatch},
      {30, {num(1), txt("decimal"), txt(""), txt("x")}, kMismatch},
      {30, {num(1), num(1), txt(""), txt("")}, kMismatch},
      {30, {txt("1"), txt("decimal"), txt(""), txt("")}, kMismatch},
  });
}

}  // namespace
}  // namespace telso
