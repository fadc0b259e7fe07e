/*
 * Pins down the small helpers around plan values and types: failure records, structural type
 * equality, type limits, checks for finite numbers, and text and byte comparisons. Types come from
 * BookPlan, whose rows a test may extend or damage by hand. Such a test adds all its rows first
 * and calls built() last, so that the helper under test sees a complete string pool.
 */
#include "engine/core-data/src/data_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core-data/tests/book_plan.h"

namespace telso {
namespace {

using testing::BookPlan;

// A failure is a record of three texts: code, message and an empty one. The message is read back
// by position, from the second field.
TEST(FailureValues, CarryCodeMessageAndAnEmptyText) {
  Value failure = generic_failure_value();
  ASSERT_TRUE(failure.is_record());
  ASSERT_EQ(failure.items().size(), 3u);
  EXPECT_EQ(failure.items()[0].as_text(), "error");
  EXPECT_EQ(failure.items()[1].as_text(), "it failed");
  EXPECT_EQ(failure.items()[2].as_text(), "");
  EXPECT_EQ(failure_message_of(failure_value("timeout", "no answer within the time")),
            "no answer within the time");

  // Only a record whose second field is a text has a message.
  EXPECT_EQ(failure_message_of(Value::record({text_value("a"), Value::number(1)})), std::nullopt);
  EXPECT_EQ(failure_message_of(Value::record({text_value("a")})), std::nullopt);
  EXPECT_EQ(failure_message_of(Value::list({text_value("a"), text_value("b")})), std::nullopt);
  // Long messages live in the heap form of texts.
  std::string long_message(40, 'm');
  EXPECT_EQ(failure_message_of(failure_value("error", long_message)), long_message);
}

TEST(FailureValues, StagedPageFailureIsACopyAndAMarkIsADefect) {
  EXPECT_EQ(staged_page_failure(nullptr), std::nullopt);
  // Three states are told apart: a null pointer means no failure, a filled optional is copied, and
  // a present but empty optional is the mark that ends the process.
  std::optional<Value> staged = generic_failure_value();
  auto copy = staged_page_failure(&staged);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(value_eq(*copy, *staged));
  std::optional<Value> mark;
  // The death check runs the call in a child process and matches the text against its error
  // output.
  EXPECT_DEATH(staged_page_failure(&mark), "a page limit traps before staging its failure");
}

// `same` repeats Item's fields under a new id and is equal, while `swapped` has the same fields in
// another order and is not. The two lists are equal because their element types are, although the
// element ids differ.
TEST(TypesEqual, ComparesStructureNotIdentity) {
  BookPlan b;
  std::uint32_t same = b.record("Item", {{"id", b.number}, {"title", b.text_type}});
  std::uint32_t swapped = b.record("Item", {{"title", b.text_type}, {"id", b.number}});
  std::uint32_t other_list = b.list("Items", same);
  const Plan& plan = b.built();
  EXPECT_TRUE(types_equal(plan, b.item, b.item));
  EXPECT_TRUE(types_equal(plan, b.item, same));
  EXPECT_FALSE(types_equal(plan, b.item, swapped));
  EXPECT_TRUE(types_equal(plan, b.items, other_list));
  EXPECT_FALSE(types_equal(plan, b.items, b.item));
  EXPECT_TRUE(types_equal(plan, 999, 999));  // the same id is not even looked at
}

// A record of `count` Number fields: size 1 + count.
std::uint32_t wide_record(BookPlan& b, std::size_t count) {
  std::vector<std::pair<std::string, std::uint32_t>> fields;
  for (std::size_t i = 0; i < count; ++i) fields.emplace_back("f" + std::to_string(i), b.number);
  return b.record("Wide", fields);
}

// `lists` list types around a Number: depth 1 + lists.
std::uint32_t nested_lists(BookPlan& b, std::size_t lists) {
  std::uint32_t t = b.number;
  for (std::size_t i = 0; i < lists; ++i) t = b.list("L", t);
  return t;
}

// Each bound is tested on both sides. 4095 fields plus the record itself make size 4096, which
// passes, and one more field fails. 63 lists around a Number make depth 64, and one more fails. An
// id outside the type table is refused as well.
TEST(TypeWithinLimits, SizeAndDepthBounds) {
  BookPlan b;
  std::uint32_t size_4096 = wide_record(b, 4095);
  std::uint32_t size_4097 = wide_record(b, 4096);
  std::uint32_t depth_64 = nested_lists(b, 63);
  std::uint32_t depth_65 = nested_lists(b, 64);
  const Plan& plan = b.built();
  EXPECT_TRUE(type_within_limits(plan, size_4096));
  EXPECT_FALSE(type_within_limits(plan, size_4097));
  EXPECT_TRUE(type_within_limits(plan, depth_64));
  EXPECT_FALSE(type_within_limits(plan, depth_65));
  EXPECT_TRUE(type_within_limits(plan, b.items));
  EXPECT_FALSE(type_within_limits(plan, 100000));
}

TEST(TypeWithinLimits, RefusesCyclesAndRowsOutsideTheTables) {
  BookPlan b;
  std::uint32_t node = b.record("Node", {{"value", b.number}});
  std::uint32_t children = b.list("Nodes", node);
  // Closes a cycle: Node holds a list of Node. The list needs Node's id, so this field can only be
  // added afterwards. It still lies directly behind Node's first field, because making a list adds
  // no field row, and raising the count to 2 takes it in.
  b.plan.fields.push_back(FieldRow{b.text("children"), children});
  b.plan.types[node].fields.count = 2;
  std::uint32_t self = b.type(TypeKind::Option, "Self");
  // The shortest cycle, an option whose element is itself.
  b.plan.types[self].elem = self;
  std::uint32_t broken = b.type(TypeKind::Record, "Broken");
  // The range starts far behind the last field row, so following it would read outside the table.
  b.plan.types[broken].fields = RowRange{1000, 5};
  const Plan& plan = b.built();
  EXPECT_FALSE(type_within_limits(plan, node));
  EXPECT_FALSE(type_within_limits(plan, self));
  EXPECT_FALSE(type_within_limits(plan, broken));
}

TEST(Finiteness, ValuesAndTheFirstFailure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The check looks inside options, records and lists, so one bad number makes the whole value
  // fail.
  EXPECT_FALSE(value_is_finite(Value::some(Value::number(nan))));
  EXPECT_TRUE(value_is_finite(Value::none()));
  EXPECT_FALSE(value_is_finite(Value::record({text_value("x"), Value::number(inf)})));
  EXPECT_TRUE(value_is_finite(Value::list({Value::number(1), Value::boolean(true)})));

  std::vector<Value> values{Value::number(1), Value::number(nan), Value::number(inf)};
  // NaN sits at index 1, ahead of the infinity at index 2, and the check answers with the 1. The 7
  // and 9 passed in come back as the last two fields.
  EXPECT_EQ(check_values_finite(values, 7, 9), (FiniteCheck{2, 1, 7, 9}));
  // The span holds just the leading finite 1, so the NaN behind it is not looked at.
  EXPECT_TRUE(check_values_finite(std::span(values).first(1), 7, 9).passed());
  EXPECT_EQ(check_record_values_finite(Value::list(values), 4), (FiniteCheck{2, 1, 1, 4}));
}

TEST(SmallValues, TruthTextsAndBytes) {
  EXPECT_TRUE(is_not_true(Value::boolean(false)));
  // Only the boolean true counts as true; the number 1 does not.
  EXPECT_TRUE(is_not_true(Value::number(1)));
  EXPECT_FALSE(is_not_true(Value::boolean(true)));
  // Fourteen bytes still fit the inline form, and fifteen move to the shared one.
  EXPECT_EQ(text_value("fourteen bytes").kind(), Value::Kind::InlineText);
  EXPECT_EQ(text_value("fifteen bytes..").kind(), Value::Kind::SharedText);
  EXPECT_EQ(string_from_bytes("abc"), "abc");
  const std::uint8_t a[] = {1, 2, 3};
  const std::uint8_t c[] = {1, 2, 4};
  // Only the given number of bytes is compared: the arrays differ at index 2, which a length of 2
  // does not reach.
  EXPECT_TRUE(bytes_equal(a, c, 2));
  EXPECT_FALSE(bytes_equal(a, c, 3));
}

}  // namespace
}  // namespace telso
