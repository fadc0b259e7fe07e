/*
 * Checks how values are measured, written as JSON and given canonical NaNs, and how texts are
 * ordered. The helpers build lists with known counts, so the expected strings can be worked out by
 * hand. Budget tests sit exactly on a limit and then go one step past it, and shared blocks keep
 * those large values cheap to build.
 */
#include "engine/core-eval/value_measure.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core-eval/text_order.h"

namespace telso {
namespace {

// Prints nodes/text bytes/depth, or the error text; the pc 7 handed in must come back in the
// error.
std::string measured(const Value& v) {
  auto m = measure_value(v, 7);
  if (!m.ok()) return eval_error_debug(m.error());
  return std::to_string(m->nodes) + "/" + std::to_string(m->text_bytes) + "/" +
         std::to_string(m->depth);
}

Value numbers(std::size_t n) {
  std::vector<Value> items(n, Value::number(1));
  return Value::list(std::move(items));
}

// Gives `levels` + 1 nodes and a depth of `levels`.
Value nested(int levels) {
  Value v = Value::number(0);
  for (int i = 0; i < levels; ++i) v = Value::list({v});
  return v;
}

TEST(MeasureValue, NodesTextBytesAndDepth) {
  Value shared = numbers(100);
  std::vector<Value> ten(10, shared);
  EXPECT_EQ(measured(Value::number(1)), "1/0/0");
  EXPECT_EQ(measured(Value::list({})), "1/0/0");
  EXPECT_EQ(measured(numbers(3)), "4/0/1");
  // A present Option adds a level but no node.
  EXPECT_EQ(measured(Value::some(Value::number(1))), "1/0/1");
  EXPECT_EQ(measured(Value::none()), "1/0/0");
  EXPECT_EQ(measured(Value::list({Value::text("abc"), Value::text("twenty bytes of text")})),
            "3/23/1");
  // A shared block counts at each place it appears: 1 + 10 x 101 = 1,011 nodes.
  EXPECT_EQ(measured(Value::list(std::move(ten))), "1011/0/2");
}

TEST(MeasureValue, BudgetEdges) {
  EXPECT_EQ(measured(nested(64)), "65/0/64");
  EXPECT_EQ(measured(nested(65)), "ValueTooDeep { pc: 7 }");
  // 1 + 4,095 x 4,097 = 16,777,216 nodes: the inner list is walked once.
  Value inner = numbers(4'096);
  std::vector<Value> outer(4'095, inner);
  EXPECT_EQ(measured(Value::list(outer)), "16777216/0/2");
  // One more number makes 16,777,217 nodes.
  outer.push_back(Value::number(0));
  EXPECT_EQ(measured(Value::list(outer)), "ValueTooLarge { pc: 7 }");
  // Text bytes: 64 MiB pass, one byte more fails.
  Value half = Value::text(std::string(32u << 20, 'x'));
  EXPECT_EQ(measured(Value::list({half, half})), "3/67108864/1");
  EXPECT_EQ(measured(Value::list({half, half, Value::text("y")})), "ValueTooLarge { pc: 7 }");
}

TEST(ValueToJson, Texts) {
  auto json = [](const Value& v) {
    std::string out;
    value_to_json(v, out);
    return out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json(Value::number(1e15)), "1000000000000000");
  EXPECT_EQ(json(Value::number(999999999999999)), "999999999999999");
  EXPECT_EQ(json(Value::number(-0.0)), "0");
  EXPECT_EQ(json(Value::number(-12)), "-12");
  EXPECT_EQ(json(Value::number(0.1)), "0.1");
  EXPECT_EQ(json(Value::number(std::nan(""))), "null");
  EXPECT_EQ(json(Value::number(-inf)), "null");
  // Records are written as arrays, without field names.
  EXPECT_EQ(json(Value::record({Value::number(1), Value::text("x")})), "[1,\"x\"]");
  EXPECT_EQ(json(Value::none()), "null");
  EXPECT_EQ(json(Value::some(Value::some(Value::boolean(false)))), "false");
  EXPECT_EQ(json(Value::list({Value::list({}), Value::unit()})), "[[],null]");
  EXPECT_EQ(json(Value::text("q\"b\\t\tn\nr\r\x01\x1f")), R"("q\"b\\t\tn\nr\r\u0001\u001f")");
  // Deeper than any budget, written without recursion.
  std::string deep = json(nested(200'000));
  // 200,000 opening brackets, one digit and 200,000 closing brackets.
  EXPECT_EQ(deep.size(), 400'001u);
}

TEST(CanonicalNan, OnlyPathsToOddNansAreCopied) {
  const double odd = std::bit_cast<double>(0x7FF8000000000001ull);
  Value text = Value::text("a");
  Value shared = numbers(2);
  // The two odd NaNs are reached directly and through an Option; the text and the shared list lie
  // off those paths.
  Value v = Value::list({Value::number(odd), text, shared, Value::some(Value::number(odd))});
  EXPECT_TRUE(value_has_noncanonical_nan(v));
  EXPECT_FALSE(value_has_noncanonical_nan(Value::number(std::bit_cast<double>(kCanonicalNanBits))));
  EXPECT_FALSE(value_has_noncanonical_nan(shared));
  Value c = canonicalize_value(v);
  ASSERT_TRUE(c.is_list());
  EXPECT_NE(c.payload(), v.payload());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(c.items()[0].as_number()), kCanonicalNanBits);
  EXPECT_EQ(c.items()[1].as_text(), "a");
  // The same payload pointer proves that the list without a NaN was shared, not copied.
  EXPECT_EQ(c.items()[2].payload(), shared.payload());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(c.items()[3].option_value()->as_number()),
            kCanonicalNanBits);
  EXPECT_FALSE(value_has_noncanonical_nan(c));
}

TEST(CompareUtf16, SurrogatePairsOrderBeforeTheTopOfTheBasicPlane) {
  EXPECT_LT(compare_utf16("Z", "a"), 0);
  EXPECT_LT(compare_utf16("ab", "abc"), 0);
  EXPECT_EQ(compare_utf16("\u00e9", "\u00e9"), 0);
  // U+10000 is the pair D800 DC00, and D800 is below FFFF, although its UTF-8 bytes order higher.
  EXPECT_GT(compare_utf16("\uFFFF", "\U00010000"), 0);
  EXPECT_LT(compare_utf16("\U00010000", "\U00010001"), 0);
  // The two differ only in their second UTF-8 byte, so the comparison has to step back to the lead
  // byte before decoding.
  EXPECT_LT(compare_utf16("\u00e9", "\u00ea"), 0);
  // U+1F600 starts with the unit D83D, below E000.
  EXPECT_LT(compare_utf16("x\U0001F600", "x\uE000"), 0);
}

}  // namespace
}  // namespace telso
