// The poll schedule, tick records, declaration scanners, the due tree and
// the newest-result guard.
#include "engine/core-data/src/polls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core-data/src/due_tree.h"
#include "engine/core-data/src/mutations/newest_value.h"
#include "engine/core-data/tests/book_plan.h"

namespace telso {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NextPeriodicDue, NeverAtOrBeforeNow) {
  struct Case {
    double start, interval, now, expected;
  };
  // Due times are start plus whole steps of interval, from the first step on: with start 0 and
  // step 10, now 35 gives 40, now 40 gives 50, and now -5 gives 10 rather than 0. An interval of 0
  // or a sum beyond the double range gives infinity.
  const Case cases[] = {
      {0, 10, 35, 40},
      {0, 10, 40, 50},
      {0, 10, -5, 10},
      {5, 0, 7, kInf},
      {1e308, 1e308, 0, kInf},
      {0, 1e-320, 1e10, kInf},  // the count of steps overflows
      {0, 10, std::numeric_limits<double>::quiet_NaN(), 10},
      {0, 0.1, 0.3, 0.1 * 3},  // 0.1 * 3 rounds above 0.3, so it is already after now
  };
  for (const Case& c : cases) {
    double due = next_periodic_due(c.start, c.interval, c.now);
    EXPECT_EQ(due, c.expected) << c.start << " " << c.interval << " " << c.now;
    // Comparisons with NaN are false, so the strict order can be checked only for a real now.
    if (std::isfinite(due) && !std::isnan(c.now)) {
      EXPECT_GT(due, c.now);
    }
  }
}

TEST(TickRecord, FillsTickFieldsByNameAndDefaultsTheRest) {
  testing::BookPlan b;
  std::uint32_t tick = b.record("Tick", {{"timestamp", b.number},
                                         {"marker", b.number},
                                         {"sequence", b.number},
                                         {"label", b.text_type}});
  const Plan& plan = b.built();
  // The time 12 goes to timestamp and 3 to sequence; the absent marker becomes 0, and label, which
  // is no tick field, gets the empty text. Values follow the order in which the fields were
  // declared.
  auto record = tick_record(plan, tick, 12, std::nullopt, 3);
  ASSERT_TRUE(record.has_value());
  Value expected =
      Value::record({Value::number(12), Value::number(0), Value::number(3), Value::text("")});
  EXPECT_TRUE(value_eq(*record, expected));
  EXPECT_FALSE(tick_record(plan, b.number, 0, std::nullopt, 0).has_value());
  // A record field takes its type's default, field by field.
  std::uint32_t nested = b.record("Nested", {{"timestamp", b.number}, {"extra", b.item}});
  // Nested has no marker field, so the 2.0 passed here appears nowhere in the record.
  auto with_record = tick_record(b.built(), nested, 4, 2.0, 0);
  ASSERT_TRUE(with_record.has_value());
  EXPECT_TRUE(value_eq(
      *with_record,
      Value::record({Value::number(4), Value::record({Value::number(0), Value::text("")})})));
  EXPECT_FALSE(tick_record(plan, tick, kInf, std::nullopt, 0).has_value());
}

TEST(PollScanners, ObjectsAndNumbersAfterKeys) {
  using Object = std::optional<std::string_view>;
  // The answer is the text between the braces, without them.
  EXPECT_EQ(find_object_after_key(R"({"poll": {"default": 5}})", R"("poll")"),
            Object(R"("default": 5)"));
  EXPECT_EQ(find_object_after_key(R"("poll" :{ "a": {"b": 1} })", R"("poll")"),
            Object(R"( "a": {"b": 1} )"));
  EXPECT_EQ(find_object_after_key(R"("poll": {"a": 1)", R"("poll")"), std::nullopt);
  // The first key has no colon after it, and the object after the second one is not tried.
  EXPECT_EQ(find_object_after_key(R"("poll" 5 "poll": {})", R"("poll")"), std::nullopt);
  EXPECT_EQ(find_object_after_key(R"(poll: {})", R"("poll")"), std::nullopt);
  // Braces inside quoted texts count like any other.
  EXPECT_EQ(find_object_after_key(R"("poll": {"x": "}"})", R"("poll")"), Object(R"("x": ")"));

  using Number = std::optional<double>;
  // Unlike the object scanner, this one goes on to the next occurrence of the key when no number
  // follows: the first "default" opens an object, so 2.5 is found.
  EXPECT_EQ(find_number_after_key(R"("default": {"a": 1}, "default": 2.5)", R"("default")"),
            Number(2.5));
  EXPECT_EQ(find_number_after_key("\"k\":\u00a0-1e3", "\"k\""), Number(-1000));
  EXPECT_EQ(find_number_after_key(R"("k": +4)", R"("k")"), Number(4));
  // 1e999 is beyond the double range and is passed over like a missing number.
  EXPECT_EQ(find_number_after_key(R"("k": 1e999, "k": 7)", R"("k")"), Number(7));
  EXPECT_EQ(find_number_after_key(R"("k": 5e, "k" 3)", R"("k")"), std::nullopt);
  EXPECT_EQ(find_number_after_key(R"("k": +-4)", R"("k")"), std::nullopt);
}

TEST(DueTree, EarliestAtTheRootWithTiesBySmallerKindThenId) {
  // The tree has two positions for each mutation.
  std::vector<DueEntry> tree(8);  // four mutations
  update_due_tree(tree, 3, DueEntry{5, kDueQueued, 3});
  update_due_tree(tree, 2, DueEntry{5, kDueReady, 2});
  EXPECT_EQ(due_tree_root(tree), (DueEntry{5, kDueReady, 2}));
  update_due_tree(tree, 0, DueEntry{5, kDueReady, 0});
  EXPECT_EQ(due_tree_root(tree), (DueEntry{5, kDueReady, 0}));
  std::vector<DueEntry> before = tree;
  update_due_tree(tree, 0, DueEntry{5, kDueReady, 0});
  EXPECT_EQ(tree, before);  // an equal entry changes no inner position
  update_due_tree(tree, 1, DueEntry{1, kDueQueued, 1});
  EXPECT_EQ(due_tree_root(tree), (DueEntry{1, kDueQueued, 1}));
  // A default DueEntry clears a mutation's place; with all four cleared the root has nothing to
  // give.
  for (std::size_t i = 0; i < 4; ++i) update_due_tree(tree, i, DueEntry{});
  EXPECT_EQ(due_tree_root(tree), std::nullopt);
}

TEST(NewestValue, TheGuardDropsOlderResults) {
  NewestValue slot;
  EXPECT_TRUE(store_if_newer(slot, true, 5, Value::number(5)));
  EXPECT_FALSE(store_if_newer(slot, true, 3, Value::number(3)));
  EXPECT_TRUE(value_eq(*slot.value, Value::number(5)));
  // An equal sequence still stores; only 3 against 5 was dropped. With the flag false the order
  // does not hold a result back, so sequence 1 replaces 5 and the slot's sequence goes down.
  EXPECT_TRUE(store_if_newer(slot, true, 5, Value::number(6)));
  EXPECT_TRUE(store_if_newer(slot, false, 1, Value::number(1)));
  EXPECT_EQ(slot.sequence, 1u);
}

}  // namespace
}  // namespace telso
