/*
 * Checks how the calc table numbers, shares and drops its records, and which records
 * slot_has_value counts as depending on the basis. Interning searches before it adds, appending
 * adds without a search, and removal takes the newest record off. Each expected index follows from
 * the order of calls on a table local to the test.
 */
#include "layout/api/calc_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace telso {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(CalcTable, InternSharesEqualRecordsAndAppendDoesNot) {
  CalcTable table;
  const CalcRecord linear{12.0, 0.5, 0, 0};
  EXPECT_EQ(table.intern(linear), 0u);
  EXPECT_EQ(table.intern({3.0, 0, 0, 0}), 1u);
  EXPECT_EQ(table.intern(linear), 0u);
  EXPECT_EQ(table.count(), 2u);

  // Appending skips the search: the record already at index 0 is stored again at 2 and 3, so the
  // count reaches 4.
  EXPECT_EQ(table.append(linear), 2u);
  EXPECT_EQ(table.append(linear), 3u);
  EXPECT_EQ(table.intern(linear), 0u);  // the first match wins
  EXPECT_EQ(table.count(), 4u);
}

TEST(CalcTable, RecordsCompareBitForBit) {
  struct Case {
    const char* what;
    CalcRecord a;
    CalcRecord b;
    bool shared;
  };
  // The NaN row is shared although NaN never equals itself as a number, and 0 and -0 stay apart
  // although they do: both follow from comparing bits.
  const Case cases[] = {
      {"0 and -0 points", {0.0, 0, 0, 0}, {-0.0, 0, 0, 0}, false},
      {"0 and -0 fraction", {1, 0.0, 0, 0}, {1, -0.0, 0, 0}, false},
      {"NaN parts of the same bits", {kNan, 0, 0, 0}, {kNan, 0, 0, 0}, true},
      {"exponent only", {0, 0, 5000, -4}, {0, 0, 5000, -3}, false},
      {"mantissa only", {0, 0, 5000, -4}, {0, 0, 5001, -4}, false},
  };
  for (const Case& c : cases) {
    CalcTable table;
    const std::uint32_t a = table.intern(c.a);
    EXPECT_EQ(table.intern(c.b) == a, c.shared) << c.what;
  }
}

TEST(CalcTable, AnInfiniteFractionIsStoredWithNanPoints) {
  CalcTable table;
  const std::uint32_t i = table.intern({5.0, kInf, 0, 0});
  EXPECT_TRUE(std::isnan(table.record(i).points));
  EXPECT_EQ(table.record(i).fraction, kInf);
  EXPECT_EQ(table.intern({7.0, -kInf, 0, 0}), 1u);
  EXPECT_TRUE(std::isnan(table.record(1).points));
  // Interning the same record again finds the stored one.
  EXPECT_EQ(table.intern({5.0, kInf, 0, 0}), i);
  // The repeated lookup passed 5 points while the stored points are NaN. It matches only if the
  // looked-up record gets the same replacement before the search; otherwise the count would be 3.
  EXPECT_EQ(table.count(), 2u);
}

TEST(CalcTable, LookupAndBasisDependence) {
  CalcTable table;
  struct Case {
    CalcRecord record;
    bool depends;
  };
  // A fraction counts unless it is numerically zero, so NaN counts and -0 does not. A decimal
  // counts by its mantissa, so an exponent of -4 alone gives no dependence.
  const Case cases[] = {
      {{12.0, 0, 0, 0}, false}, {{0, 0.5, 0, 0}, true}, {{0, kNan, 0, 0}, true},
      {{0, 0, 5000, -4}, true}, {{0, 0, 0, -4}, false}, {CalcRecord::invalid(), false},
      {{1, -0.0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    const std::uint32_t i = table.append(c.record);
    EXPECT_EQ(table.record(i), c.record);
    EXPECT_EQ(slot_has_value(table, i), c.depends) << i;
  }
  EXPECT_EQ(table.records().size(), std::size(cases));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(CalcRecord::invalid().points), 0x7FF8'0000'0000'0000ull);
}

double constant_evaluator(const CalcTable&, std::uint32_t, std::int32_t) {
  return 1.5;
}

TEST(CalcTable, EvaluatorStaysOnceSetAndRollbackTakesRecordsBack) {
  CalcTable table;
  EXPECT_EQ(table.evaluator(), nullptr);
  table.install_evaluator(constant_evaluator);
  table.append({1, 0, 0, 0});
  table.append({2, 0, 0, 0});
  table.remove_last();
  EXPECT_EQ(table.count(), 1u);
  // The removal gave index 1 back, so this record is added there anew.
  EXPECT_EQ(table.intern({2, 0, 0, 0}), 1u);
  ASSERT_NE(table.evaluator(), nullptr);
  EXPECT_EQ(table.evaluator()(table, 0, 64), 1.5);
}

TEST(CalcTableDeathTest, IndexBeyondTheTableStops) {
  CalcTable table;
  table.append({1, 0, 0, 0});
  EXPECT_DEATH((void)table.record(1), "index out of bounds");
  EXPECT_DEATH((void)slot_has_value(table, 5), "index out of bounds");
  CalcTable empty;
  EXPECT_DEATH(empty.remove_last(), "a calc record to remove");
}

}  // namespace
}  // namespace telso
