/*
 * Checks how values hold their payloads and how the equality functions answer. Copies share one
 * payload block, which must live as long as any copy does, and a moved-from value becomes unit.
 * value_equals has three answers and a flag that picks the treatment of NaN and signed zero, while
 * value_eq gives a plain yes or no.
 */
#include "plan/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace telso {
namespace {

using Eq = Equality;

Value texts(std::initializer_list<const char*> items) {
  std::vector<Value> v;
  for (const char* s : items) v.push_back(Value::text(s));
  return Value::list(std::move(v));
}

TEST(Value, TextForms) {
  // The boundary lies between these two texts: 14 bytes fit inline, 15 go to a shared block.
  EXPECT_EQ(Value::text("fourteen bytes").kind(), Value::Kind::InlineText);
  EXPECT_EQ(Value::text("fifteen bytes!!").kind(), Value::Kind::SharedText);
  EXPECT_EQ(Value::text("").as_text(), "");
  // shared_text forces the block form on a text short enough for inline, which lets later tests
  // compare the two forms.
  EXPECT_EQ(Value::shared_text("abc").as_text(), "abc");
}

TEST(Value, CopiesShareAndOutliveTheOriginal) {
  Value copy;
  {
    Value list = Value::list({Value::shared_text("a longer shared text"), Value::number(2)});
    copy = list;
    // Equal payloads show that the copy refers to the same block; the closing brace then ends the
    // original, and the copy must keep the items alive.
    EXPECT_EQ(copy.payload(), list.payload());
  }
  ASSERT_EQ(copy.items().size(), 2u);
  EXPECT_EQ(copy.items()[0].as_text(), "a longer shared text");
  Value some = Value::some(copy);
  Value moved = std::move(some);
  EXPECT_TRUE(some.is_unit());
  EXPECT_EQ(moved.option_value()->items().size(), 2u);
}

TEST(ValueEquals, BothRelations) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Value nan_list = Value::list({Value::number(nan)});
  struct Case {
    const char* what;
    Value a, b;
    Eq ieee, same;
  };
  // Counts are compared before items: one number against two texts is NotEqual, though the items
  // themselves could not be compared. The shared nan_list case rules out answering Equal just
  // because both sides are the same block.
  const Case cases[] = {
      {"nan", Value::number(nan), Value::number(nan), Eq::NotEqual, Eq::Equal},
      {"zeros", Value::number(0.0), Value::number(-0.0), Eq::Equal, Eq::NotEqual},
      {"inline vs shared", Value::text("abc"), Value::shared_text("abc"), Eq::Equal, Eq::Equal},
      {"number vs text", Value::number(1), Value::text("1"), Eq::NotComparable, Eq::NotComparable},
      {"second item not comparable", Value::list({Value::number(1), Value::text("a")}),
       Value::list({Value::number(1), Value::number(2)}), Eq::NotComparable, Eq::NotComparable},
      {"counts differ first", Value::list({Value::number(1)}), texts({"a", "b"}), Eq::NotEqual,
       Eq::NotEqual},
      {"list vs record", Value::list({Value::number(1)}), Value::record({Value::number(1)}),
       Eq::NotComparable, Eq::NotComparable},
      {"none vs none", Value::none(), Value::none(), Eq::Equal, Eq::Equal},
      {"none vs some", Value::none(), Value::some(Value::number(1)), Eq::NotEqual, Eq::NotEqual},
      {"some kinds", Value::some(Value::number(1)), Value::some(Value::text("1")),
       Eq::NotComparable, Eq::NotComparable},
      {"same nan block", nan_list, nan_list, Eq::NotEqual, Eq::Equal},
      {"unit", Value::unit(), Value::unit(), Eq::Equal, Eq::Equal},
      {"bools", Value::boolean(true), Value::boolean(false), Eq::NotEqual, Eq::NotEqual},
  };
  for (const auto& c : cases) {
    // false selects the IEEE answers, where NaN differs from itself and both zeros are equal; true
    // turns both answers round.
    EXPECT_EQ(value_equals(c.a, c.b, false), c.ieee) << c.what;
    EXPECT_EQ(value_equals(c.a, c.b, true), c.same) << c.what;
  }
  // The or_false form folds NotComparable into false.
  EXPECT_FALSE(value_equals_or_false(Value::number(1), Value::text("1")));
}

TEST(ValueEq, PlanEquality) {
  EXPECT_TRUE(value_eq(Value::text("abc"), Value::shared_text("abc")));
  EXPECT_TRUE(value_eq(Value::number(0.0), Value::number(-0.0)));
  // Mixed kinds, NotComparable for value_equals, are plainly unequal here.
  EXPECT_FALSE(value_eq(Value::list({Value::number(1)}), Value::record({Value::number(1)})));
  EXPECT_TRUE(value_eq(Value::some(texts({"x"})), Value::some(texts({"x"}))));
  EXPECT_FALSE(value_eq(Value::some(Value::unit()), Value::none()));
}

// A value far deeper than any budget (a decoded answer, say) compares and
// frees without recursion; a recursive walk would overflow the native stack.
TEST(Value, DeepValuesCompareAndReleaseWithoutRecursion) {
  constexpr int kDepth = 1'000'000;
  auto deep = [](double leaf) {
    Value v = Value::number(leaf);
    for (int i = 0; i < kDepth; ++i) {
      // Every third wrap is an option. The last round, i = 999999, leaves a remainder of 0 and so
      // makes a list; the one before leaves 2 and makes the option that items()[1] must be below.
      v = (i % 3 == 2) ? Value::some(std::move(v)) : Value::list({Value::text("x"), std::move(v)});
    }
    return v;
  };
  Value a = deep(1);
  Value b = deep(1);
  Value c = deep(2);
  EXPECT_EQ(value_equals(a, b, false), Eq::Equal);
  EXPECT_EQ(value_equals(a, c, false), Eq::NotEqual);
  EXPECT_TRUE(value_eq(a, b));
  EXPECT_FALSE(value_eq(a, c));
  // A shared inner part survives the outer value's release.
  Value inner = a.items()[1];
  ASSERT_TRUE(inner.is_optional());
  // Drops the outer list while inner still holds the rest of the chain, so the release must stop
  // at the block that has another owner.
  a = Value();
  ASSERT_NE(inner.option_value(), nullptr);
  EXPECT_EQ(inner.option_value()->items().size(), 2u);
}

TEST(Value, EqualityAnswersInItemOrder) {
  Value x = Value::list({Value::number(1), Value::list({Value::text("a")}), Value::boolean(true)});
  Value y = Value::list({Value::number(1), Value::list({Value::number(2)}), Value::boolean(false)});
  // The nested pair of a text and a number is met before the differing bools.
  EXPECT_EQ(value_equals(x, y, false), Eq::NotComparable);
  EXPECT_EQ(value_equals(Value::list({}), Value::list({}), true), Eq::Equal);
  EXPECT_EQ(value_equals(Value::some(Value::number(1)), Value::number(1), false),
            Eq::NotComparable);
  EXPECT_EQ(value_equals(Value::none(), Value::some(Value::unit()), false), Eq::NotEqual);
}

}  // namespace
}  // namespace telso
