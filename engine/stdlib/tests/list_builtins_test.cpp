/*
 * Covers the builtins that read, search, join, slice, sum and sort lists. Rows of id, arguments
 * and expected text each run on a fresh BuiltinCaller, so no steps carry over between them. Tests
 * about step charging or shared storage instead keep one caller and look at its budget or at the
 * raw result value.
 */
#include <gtest/gtest.h>

#include "engine/stdlib/tests/builtin_fixture.h"

namespace telso {
namespace {

using namespace stdlib_testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kMismatch = "TypeMismatch { pc: 7, op: 33 }";

Value abc() {
  return list({txt("a"), txt("b"), txt("c")});
}
// Each item equals its own index, so a slice's result shows directly which positions were taken.
Value five() {
  return list({num(0), num(1), num(2), num(3), num(4)});
}

// An index is truncated, and a negative one counts from the end: 1.9 reads item 1, -1 reads item 2
// of three, and -4 falls before the start and answers none. NaN reads as 0, while infinity is out
// of range.
TEST(ListBuiltins, LookupsAnswerOptionals) {
  run_cases({
      {2, {five()}, "= 5"},
      {3, {list({})}, "= true"},
      {24, {list({})}, "= none"},
      {24, {abc()}, "= some \"a\""},
      {33, {abc(), num(-1)}, "= some \"c\""},
      {33, {abc(), num(3)}, "= none"},
      {33, {abc(), num(kNaN)}, "= some \"a\""},
      {33, {abc(), num(-4)}, "= none"},
      {33, {abc(), num(kInf)}, "= none"},
      {33, {abc(), num(1.9)}, "= some \"b\""},
      {33, {Value::record({txt("a")}), num(0)}, kMismatch},
  });
}

// Builtins 22 and 40 differ on NaN: 22 finds it, 40 answers -1. Kinds are never converted, so the
// text "1" skips the number 1 and matches at index 1. Two empty lists do not match each other.
TEST(ListBuiltins, SearchesMatchByKind) {
  run_cases({
      {22, {list({num(kNaN)}), num(kNaN)}, "= true"},
      {40, {list({num(kNaN)}), num(kNaN)}, "= -1"},
      {22, {list({list({})}), list({})}, "= false"},
      {40, {list({num(0)}), num(-0.0)}, "= 0"},
      {40, {list({num(1), txt("1"), Value::boolean(true)}), txt("1")}, "= 1"},
      {40, {list({num(1), Value::boolean(true)}), Value::boolean(true)}, "= 1"},
      {22, {list({num(1)}), txt("1")}, "= false"},
  });
}

TEST(ListBuiltins, SearchesChargeTheItemsVisited) {
  BuiltinCaller c;
  // Finding 1 in [0,1,2,3,4] visits two items, which brings the total to exactly 65,536 and still
  // passes; the next search fails on its first item.
  c.budget.list_steps = 65'534;
  EXPECT_EQ(c.call(40, {five(), num(1)}), "= 1");  // two steps: 65,536
  EXPECT_EQ(c.call(40, {five(), num(0)}), "IterationLimit { pc: 7 }");
}

TEST(ListBuiltins, JoinWritesTextsNumbersAndBools) {
  run_cases({
      {28, {list({num(1), Value::boolean(true), txt("x")}), txt("-")}, "= \"1-true-x\""},
      {28, {list({num(1), Value::unit()}), txt("-")}, kMismatch},
      {28, {list({}), txt("-")}, "= \"\""},
      {28, {list({num(0.5), num(-0.0)}), txt(", ")}, "= \"0.5, 0\""},
      {28, {list({txt("a")}), num(1)}, kMismatch},
  });
  BuiltinCaller c;
  const Value item = Value::shared_text("a text shared by the list");
  Value out;
  ASSERT_EQ(c.call(28, {list({item}), txt("-")}, &out), "= \"a text shared by the list\"");
  // Joining a single text hands back that item's own payload instead of building a new text.
  EXPECT_EQ(out.payload(), item.payload());
}

// Slice bounds are clamped after negatives count from the end: -2 to infinity on five items
// becomes 3 to 5. NaN acts as 0, and a start past the end gives an empty list. Flattening requires
// every item to be a list.
TEST(ListBuiltins, SlicesConcatAndFlat) {
  run_cases({
      {36, {five(), num(3), num(1)}, "= []"},
      {36, {five(), num(-2), num(kInf)}, "= [3,4]"},
      {36, {five(), num(kNaN), num(2)}, "= [0,1]"},
      {36, {five(), num(1), txt("2")}, kMismatch},
      {39, {list({num(1)}), list({num(2), num(3)})}, "= [1,2,3]"},
      {39, {list({num(1)}), Value::record({num(2)})}, kMismatch},
      {58, {list({list({num(1)}), list({}), list({num(2), num(3)})})}, "= [1,2,3]"},
      {58, {list({list({num(1)}), num(2)})}, kMismatch},
  });
  BuiltinCaller c;
  EXPECT_EQ(c.call(36, {five(), num(3), num(1)}), "= []");
  // An empty slice costs no steps, so the 4 checked below come from the flatten alone: 2 outer
  // items plus 1 in each inner list.
  EXPECT_EQ(c.budget.list_steps, 0u);
  EXPECT_EQ(c.call(58, {list({list({num(1)}), list({num(2)})})}), "= [1,2]");
  EXPECT_EQ(c.budget.list_steps, 4u);  // the outer count and both inner counts
}

// The count must be whole and not negative, and the error says whether it was non-finite. A huge
// but whole count such as 1e300 gets past that check and stops at the step limit instead.
TEST(ListBuiltins, RangesAndSums) {
  run_cases({
      {57, {num(3)}, "= [0,1,2]"},
      {57, {num(-0.0)}, "= []"},
      {57, {num(2.5)}, "RangeCount { pc: 7, non_finite: false }"},
      {57, {num(-1)}, "RangeCount { pc: 7, non_finite: false }"},
      {57, {num(kInf)}, "RangeCount { pc: 7, non_finite: true }"},
      {57, {num(kNaN)}, "RangeCount { pc: 7, non_finite: true }"},
      {57, {num(65'537)}, "IterationLimit { pc: 7 }"},
      {57, {num(1e300)}, "IterationLimit { pc: 7 }"},
      {54, {list({})}, "= 0"},
      {54, {list({num(1), txt("2")})}, kMismatch},
      {54, {list({num(0.1), num(0.2)})}, "= 0.30000000000000004"},
  });
  BuiltinCaller c;
  EXPECT_EQ(c.call(57, {num(65'536)}).substr(0, 4), "= [0");
}

// Descending order is not the ascending result reversed: keys 2, 1, 2 give b, a, c ascending and
// a, c, b descending, with the tied a and c in list order both times. A NaN key lands where 0
// would. Keys must match the items in number and share one kind.
TEST(ListBuiltins, SortByIsStableInBothDirections) {
  run_cases({
      {55, {abc(), list({num(2), num(1), num(2)}), Value::boolean(false)}, "= [\"b\",\"a\",\"c\"]"},
      {55, {abc(), list({num(2), num(1), num(2)}), Value::boolean(true)}, "= [\"a\",\"c\",\"b\"]"},
      {55,
       {abc(), list({num(kNaN), num(-1), num(0)}), Value::boolean(false)},
       "= [\"b\",\"a\",\"c\"]"},
      // U+FFFF orders after the surrogate pair of U+10000 in UTF-16 units.
      {55,
       {abc(), list({txt("\xEF\xBF\xBF"), txt("\xF0\x90\x80\x80"), txt("a")}),
        Value::boolean(false)},
       "= [\"c\",\"b\",\"a\"]"},
      {55,
       {abc(), list({txt("ab"), txt("a"), txt("")}), Value::boolean(false)},
       "= [\"c\",\"b\",\"a\"]"},
      {55, {list({num(1), num(2)}), list({num(1), txt("1")}), Value::boolean(false)}, kMismatch},
      {55, {list({num(1), num(2)}), list({num(1)}), Value::boolean(false)}, kMismatch},
      {55, {list({}), list({}), num(0)}, kMismatch},
  });
  // A longer run, against std::stable_sort of the same keys.
  std::vector<Value> items, keys;
  std::vector<std::pair<double, int>> expected;
  for (int i = 0; i < 1000; ++i) {
    // 7919 leaves 1 when divided by 37, so the key is i % 37. Each key is shared by 27 or 28
    // items, which makes ties frequent enough to expose an unstable sort.
    const double key = (i * 7919) % 37;
    items.push_back(num(i));
    keys.push_back(num(key));
    expected.push_back({key, i});
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  BuiltinCaller c;
  Value out;
  ASSERT_EQ(c.call(55, {list(items), list(keys), Value::boolean(false)}, &out).substr(0, 2), "= ");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Items are their original positions, so comparing with `second` checks the order inside each
    // tie as well as the order of the keys.
    ASSERT_EQ(out.items()[i].as_number(), expected[i].second) << i;
  }
}

}  // namespace
}  // namespace telso
