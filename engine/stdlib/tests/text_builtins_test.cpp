/*
 * Runs the text builtins by id through the shared fixture and compares the printed answer, either
 * "= " with the value or the error's text. Most tests are tables of id, arguments and expected
 * answer; a few make single calls where the returned value itself or a size limit matters. Many
 * inputs hold characters outside ASCII, because texts are stored as UTF-8 but measured and cut in
 * UTF-16 units.
 */
#include <gtest/gtest.h>

#include "engine/stdlib/tests/builtin_fixture.h"

namespace telso {
namespace {

using namespace stdlib_testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const char* const kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
// U+FFFD in UTF-8, the character that stands for half of a cut surrogate pair.
const char* const kFffd = "\xEF\xBF\xBD";

TEST(TextBuiltins, CountAndSearchInUtf16Units) {
  // The first text is seven bytes but four units: one for the letter, one for the accented letter
  // and two for the emoji. Likewise the first "l" of the accented hello is at byte 3 but at unit
  // 2.
  run_cases({
      {2, {txt(std::string("a\xC3\xA9") + kGrin)}, "= 4"},
      {2, {txt("")}, "= 0"},
      {3, {txt("")}, "= true"},
      {3, {txt(" ")}, "= false"},
      {40, {txt("h\xC3\xA9llo"), txt("l")}, "= 2"},
      {40, {txt("hello"), txt("")}, "= 0"},
      {40, {txt("hello"), txt("z")}, "= -1"},
      {22, {txt("hello"), txt("")}, "= true"},
      {22, {txt("hello"), txt("ell")}, "= true"},
      {22, {txt("hello"), num(1)}, "TypeMismatch { pc: 7, op: 33 }"},
      {34, {txt("hello"), txt("")}, "= true"},
      {34, {txt("hello"), txt("he")}, "= true"},
      {35, {txt("hello"), txt("lo")}, "= true"},
      {35, {txt("hello"), txt("he")}, "= false"},
  });
}

TEST(TextBuiltins, SliceCutsSurrogatePairsIntoReplacementCharacters) {
  // The first slice starts at the second half of the emoji, so that half becomes U+FFFD and the
  // "x" follows whole. A start past the end gives empty text; the bounds are not swapped.
  run_cases({
      {36, {txt(std::string(kGrin) + "x"), num(1), num(3)}, std::string("= \"") + kFffd + "x\""},
      {36, {txt("abc"), num(-2), num(kNaN)}, "= \"\""},
      {36, {txt("abc"), num(0), num(kInf)}, "= \"abc\""},
      {36, {txt("hello"), num(1), num(3)}, "= \"el\""},
      {36, {txt("hello"), num(3), num(1)}, "= \"\""},
      {36, {txt("hello"), num(-3), num(kNaN)}, "= \"\""},
      {36, {txt("hello"), txt("1"), num(3)}, "TypeMismatch { pc: 7, op: 33 }"},
      {36, {Value::record({}), num(1), num(3)}, "TypeMismatch { pc: 7, op: 33 }"},
  });
}

TEST(TextBuiltins, ReplaceAllWithDollarPatterns) {
  // Matches do not overlap: "aa" is found once in "aaa" and the last letter stays. "$1" has no
  // special meaning and is copied as it stands. In the last row the text around the gap is empty
  // and "a" at the first gap, then "a" and empty at the second, so both insertions read "[a]".
  run_cases({
      {37, {txt("aaa"), txt("aa"), txt("b")}, "= \"ba\""},
      {37, {txt("ab"), txt(""), txt("-")}, "= \"-a-b-\""},
      {37, {txt("x"), txt("x"), txt("$$-$&-$1")}, "= \"$-x-$1\""},
      {37, {txt("abc"), txt("b"), txt("[$`|$']")}, "= \"a[a|c]c\""},
      {37, {txt("ab"), txt("b"), txt("$")}, "= \"a$\""},
      {37, {txt(kGrin), txt(""), txt("-")}, std::string("= \"-") + kFffd + "-" + kFffd + "-\""},
      {37, {txt("a"), txt(""), txt("[$`$']")}, "= \"[a]a[a]\""},
  });
}

TEST(TextBuiltins, CaseMappingIsFullAndKeepsUnchangedTexts) {
  // The sharp s grows into two letters. Its literal is split before the "e", since a hex escape
  // would otherwise take that letter as another digit.
  run_cases({
      {56,
       {txt("Stra\xC3\x9F"
            "e")},
       "= \"STRASSE\""},
      // ΟΔΟΣ lower-cases to οδος with a final sigma.
      {38, {txt("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3")}, "= \"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\""},
      {38, {txt("\xCE\xA3\xCE\x91")}, "= \"\xCF\x83\xCE\xB1\""},
      {38, {txt("ABC")}, "= \"abc\""},
      {38, {num(1)}, "TypeMismatch { pc: 7, op: 33 }"},
  });
  BuiltinCaller c;
  const Value shared = Value::shared_text("already lower case text");
  Value out;
  ASSERT_EQ(c.call(38, {shared}, &out), "= \"already lower case text\"");
  // Equal payloads show that the argument came back, not a new text with the same letters.
  EXPECT_EQ(out.payload(), shared.payload());
}

TEST(TextBuiltins, UrlComponentAndRouteSegmentEncoders) {
  // Id 20 accepts any text, while id 21 refuses the empty text and the dot segments, which would
  // change the path's structure. An already escaped dot has its percent sign escaped, so it stays
  // ordinary text.
  run_cases({
      {20, {txt("a b/c?d=\xC3\xA9")}, "= \"a%20b%2Fc%3Fd%3D%C3%A9\""},
      {20, {txt("!'()*-._~Az09")}, "= \"!'()*-._~Az09\""},
      {20, {txt("")}, "= \"\""},
      {20, {num(1)}, "TypeMismatch { pc: 7, op: 33 }"},
      {21, {txt(" ")}, "= \"%20\""},
      {21, {txt("%2e")}, "= \"%252e\""},
      {21, {txt("a/b")}, "= \"a%2Fb\""},
      {21, {txt("..")}, "PathParameter { pc: 7 }"},
      {21, {txt(".")}, "PathParameter { pc: 7 }"},
      {21, {txt("")}, "PathParameter { pc: 7 }"},
      {21, {Value::boolean(true)}, "TypeMismatch { pc: 7, op: 33 }"},
  });
}

TEST(TextBuiltins, TrimUsesTheScriptWhiteSpaceSet) {
  // U+0085 is not in the set and stays; the byte order mark, the ideographic space and the line
  // separator are removed.
  run_cases({
      {23, {txt("  a b \t\n")}, "= \"a b\""},
      {23, {txt("\xC2\x85")}, "= \"\xC2\x85\""},
      {23, {txt("\xEF\xBB\xBF")}, "= \"\""},
      {23, {txt("\xE3\x80\x80x\xE2\x80\xA8")}, "= \"x\""},
  });
  BuiltinCaller c;
  const Value shared = Value::shared_text("nothing to trim here");
  Value out;
  ASSERT_EQ(c.call(23, {shared}, &out), "= \"nothing to trim here\"");
  EXPECT_EQ(out.payload(), shared.payload());
}

TEST(TextBuiltins, SplitIntoPiecesOrUnits) {
  // A trailing separator yields a last empty piece. Empty text gives one empty piece with a
  // separator but none when split into units.
  run_cases({
      {41, {txt("a,b,"), txt(",")}, "= [\"a\",\"b\",\"\"]"},
      {41, {txt(""), txt(",")}, "= [\"\"]"},
      {41, {txt(""), txt("")}, "= []"},
      {41, {txt(kGrin), txt("")}, std::string("= [\"") + kFffd + "\",\"" + kFffd + "\"]"},
      {41, {txt("a\xC3\xA9"), txt("")}, "= [\"a\",\"\xC3\xA9\"]"},
      {41, {txt("abc"), txt("x")}, "= [\"abc\"]"},
  });
  BuiltinCaller c;
  // One piece per unit makes 65,537 pieces, more than the call's step allowance.
  EXPECT_EQ(c.call(41, {txt(std::string(65'537, 'a')), txt("")}), "IterationLimit { pc: 7 }");
}

TEST(TextBuiltins, EscapeHtmlAndToString) {
  // The backtick is left alone. For numbers, negative zero loses its sign, and 1e21 is where
  // exponent notation begins.
  run_cases({
      {62,
       {txt("<a href=\"x\">'&'</a>`")},
       "= \"&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;`\""},
      {4, {num(1e21)}, "= \"1e+21\""},
      {4, {num(0.1)}, "= \"0.1\""},
      {4, {num(-0.0)}, "= \"0\""},
      {4, {num(-9'999'999)}, "= \"-9999999\""},
      {4, {num(9'007'199'254'740'992.0)}, "= \"9007199254740992\""},
      {4, {num(kNaN)}, "= \"NaN\""},
      {4, {num(-kInf)}, "= \"-Infinity\""},
      {4, {Value::boolean(true)}, "= \"true\""},
      {4, {txt("x")}, "= \"x\""},
      {4, {Value::unit()}, "TypeMismatch { pc: 7, op: 33 }"},
  });
}

TEST(TextBuiltins, ResultsPastTheTextBudgetFail) {
  BuiltinCaller c;
  const Value big = Value::text(std::string(40u << 20, 'a'));
  // Doubling each of the 40 Mi letters would need 80 MiB.
  EXPECT_EQ(c.call(37, {big, txt("a"), txt("aa")}), "StringTooLong { pc: 7 }");
}

}  // namespace
}  // namespace telso
