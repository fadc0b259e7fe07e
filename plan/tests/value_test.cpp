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
  EXPECT_EQ(Value::text("fourteen bytes").kind(), Value::Kind::InlineText);
  EXPECT_EQ(Value::text("fifteen bytes!!").kind(), Value::Kind::SharedText);
  EXPECT_EQ(Value::text("").as_text(), "");
  EXPECT_EQ(Value::shared_text("abc").as_text(), "abc");
}

TEST(Value, CopiesShareAndOutliveTheOriginal) {
  Value copy;
  {
    Value list = Value::list({Value::shared_text("a longer shared text"), Value::number(2)});
    copy = list;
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
    EXPECT_EQ(value_equals(c.a, c.b, false), c.ieee) << c.what;
    EXPECT_EQ(value_equals(c.a, c.b, true), c.same) << c.what;
  }
  EXPECT_FALSE(value_equals_or_false(Value::number(1), Value::text("1")));
}

TEST(ValueEq, PlanEquality) {
  EXPECT_TRUE(value_eq(Value::text("abc"), Value::shared_text("abc")));
  EXPECT_TRUE(value_eq(Value::number(0.0), Value::number(-0.0)));
  EXPECT_FALSE(value_eq(Value::list({Value::number(1)}), Value::record({Value::number(1)})));
  EXPECT_TRUE(value_eq(Value::some(texts({"x"})), Value::some(texts({"x"}))));
  EXPECT_FALSE(value_eq(Value::some(Value::unit()), Value::none()));
}

}  // namespace
}  // namespace telso
