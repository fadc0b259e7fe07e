// The order of due work.
#include "engine/core-data/due_entry.h"

#include <gtest/gtest.h>

#include <limits>

namespace telso {
namespace {

// Kinds compare as signed numbers, so -1 comes before 0, and ids as unsigned, so UINT64_MAX is the
// largest. In kind 4 the ids do not count: 1 and 9 tie.
TEST(DueKeys, SmallerKindThenSmallerIdExceptForKindFour) {
  struct Case {
    std::int64_t kind_a;
    std::uint64_t id_a;
    std::int64_t kind_b;
    std::uint64_t id_b;
    int expected;
  };
  const Case cases[] = {
      {0, 5, 1, 0, -1}, {1, 0, 0, 5, 1}, {-1, 9, 0, 0, -1}, {0, 1, 0, 2, -1},
      {3, 2, 3, 1, 1},  {3, 2, 3, 2, 0}, {4, 1, 4, 9, 0},   {2, UINT64_MAX, 2, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_due_keys(c.kind_a, c.id_a, c.kind_b, c.id_b), c.expected)
        << c.kind_a << "/" << c.id_a << " vs " << c.kind_b << "/" << c.id_b;
  }
}

TEST(DueTimes, TotalOrderMatchesTheBitOrderOfStoredTimes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Listed in rising order, so comparing neighbours covers the whole order. The key separates what
  // a plain comparison cannot: -0.0 lies below 0.0, and NaN has a place above infinity.
  const double ordered[] = {-inf, -1.0, -0.0, 0.0, 1e-320, 1.0, 2.5, 1e308, inf, nan};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(due_time_key(ordered[i]), due_time_key(ordered[i + 1])) << i;
  }
  EXPECT_LT(due_time_key(-nan), due_time_key(-inf));
}

TEST(EarlierDue, TimeFirstThenTheKey) {
  using E = DueEntry;
  struct Case {
    E a;
    E b;
    bool a_first;
  };
  // At one time the kind decides before the id, so a ready entry with id 9 precedes a poll with id
  // 0.
  const Case cases[] = {
      {E{5, kDueQueued, 9}, E{6, kDueReady, 0}, true},
      {E{6, kDueReady, 0}, E{5, kDueQueued, 9}, false},
      {E{5, kDueReady, 9}, E{5, kDuePoll, 0}, true},  // a mutation before a poll at one time
      {E{5, kDuePoll, 1}, E{5, kDuePoll, 0}, false},  // the lower poll index
      {E{5, kDuePoll, 1}, E{5, kDuePoll, 1}, true},   // a tie keeps the first
  };
  for (const Case& c : cases) {
    std::optional<DueEntry> earlier = earlier_due(c.a, c.b);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(*earlier, c.a_first ? c.a : c.b) << c.a.time << "/" << c.a.id;
  }
  // With one side missing, the other is the answer. The outer parentheses keep the macro from
  // splitting at the commas.
  EXPECT_EQ(earlier_due(std::nullopt, E{1, 0, 0}), E(E{1, 0, 0}));
  EXPECT_EQ(earlier_due(E{1, 0, 0}, std::nullopt), E(E{1, 0, 0}));
  EXPECT_FALSE(earlier_due(std::nullopt, std::nullopt));
}

TEST(DueEntry, StartsEmpty) {
  EXPECT_TRUE(DueEntry{}.empty());
  // Zeros in the time and the id do not make an entry empty.
  EXPECT_FALSE((DueEntry{0, kDueReady, 0}).empty());
}

}  // namespace
}  // namespace telso
