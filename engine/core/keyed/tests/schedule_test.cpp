/*
 * Checks the grouping, the ordering and the failures of schedule_keyed_children. Small builders
 * make the entries, Lists bundles the arguments, and run passes them on, so that each table case
 * names just its input and the expected groups. The last test compares the sort with a simple
 * reference sort on both sides of the size where the method changes.
 */
#include "engine/core/keyed/schedule.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace telso {
namespace {

// The values follow the field order of KeyedChildEntry: has_value, value, keyed, index, order. The
// builders for unkeyed entries leave the index at 0, since it is read for keyed entries alone.
KeyedChildEntry keyed(std::uint32_t row, std::uint32_t order) {
  return {false, 0, true, row, order};
}
KeyedChildEntry keyed_value(std::uint32_t row, std::uint32_t value, std::uint32_t order) {
  return {true, value, true, row, order};
}
KeyedChildEntry plain(std::uint32_t value, std::uint32_t order) {
  return {true, value, false, 0, order};
}
KeyedChildEntry bare(std::uint32_t order) {
  return {false, 0, false, 0, order};
}

using S = ScheduleSource;
using Groups = std::map<ScheduleGroupKey, std::vector<ScheduledItem>>;

struct Lists {
  // Row 9 lies beyond the key tables used here, so the anchor's range has no effect unless a case
  // sets its own anchor.
  ScheduleAnchor anchor{9, 0, 0};
  std::vector<KeyedChildEntry> key_table, first;
  std::vector<std::uint8_t> mask;
  std::vector<KeyedChildEntry> second, fourth;
};

auto run(const Lists& l) {
  return schedule_keyed_children(l.anchor, l.key_table, l.first, l.mask, l.second, l.fourth);
}

TEST(KeyedSchedule, GroupsAndOrders) {
  struct Case {
    const char* name;
    Lists lists;
    Groups groups;
  };
  // Expected items read as order, source, position. In the second case, orders 3 (first list), 3
  // and 1 (second list) and 5 (key table) become 1, 3, 3, 5, with the first list's 3 ahead. The
  // mask bytes 1, 2, 3 leave just position 1, because 2 has bit 0 clear.
  const Case cases[] = {
      {"an empty template", {}, {}},
      {"one key from the first and second lists, equal orders keep the first list first",
       {{9, 0, 0}, {keyed(0, 5)}, {keyed(0, 3)}, {}, {keyed(0, 3), keyed(0, 1)}, {}},
       {{{0, 0}, {{1, S::Second, 1}, {3, S::First, 0}, {3, S::Second, 0}, {5, S::KeyTable, 0}}}}},
      {"plain entries group by value, keyed ones by row, classes in order",
       {{9, 0, 0},
        {keyed_value(0, 4, 0), plain(4, 2)},
        {plain(4, 1), keyed_value(0, 4, 7)},
        {},
        {},
        {plain(2, 0)}},
       {{{0, 0}, {{0, S::KeyTable, 0}, {7, S::First, 1}}},
        {{1, 2}, {{0, S::Fourth, 0}}},
        {{1, 4}, {{1, S::First, 0}, {2, S::KeyTable, 1}}}}},
      {"the skip mask passes entries over",
       {{9, 0, 0}, {}, {plain(1, 0), plain(2, 0), plain(3, 0)}, {1, 2, 3}, {}, {}},
       {{{1, 2}, {{0, S::First, 1}}}}},
      {"a key row without a value and not keyed is passed over",
       {{9, 0, 0}, {bare(0)}, {}, {}, {}, {}},
       {}},
      {"anchor rows at low and high are taken, others passed over",
       {{1, 10, 20},
        {keyed(0, 0), keyed(1, 10)},
        {},
        {},
        {keyed(1, 9), keyed(1, 20), keyed(1, 21), keyed(0, 30)},
        {}},
       {{{0, 0}, {{0, S::KeyTable, 0}, {30, S::Second, 3}}},
        {{0, 1}, {{10, S::KeyTable, 1}, {20, S::Second, 1}}}}},
      {"an anchor row outside its range is passed over",
       {{0, 10, 20}, {keyed(0, 5)}, {}, {}, {keyed(0, 25)}, {}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = run(c.lists);
    // Must stop the test on failure, since the lines below read the schedule out of the result.
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->anchor, c.lists.anchor.id);
    EXPECT_EQ(s->groups, c.groups);
  }
}

TEST(KeyedSchedule, FailuresFailTheWholeSchedule) {
  struct Case {
    const char* name;
    Lists lists;
  };
  // Each case holds one entry that breaks a rule. In the fourth, a valid plain entry comes before
  // the bad one, and the result is still an error rather than a schedule with one group.
  const Case cases[] = {
      {"a keyed entry with another value than its row",
       {{9, 0, 0}, {keyed_value(0, 1, 0)}, {keyed_value(0, 2, 0)}, {}, {}, {}}},
      {"a keyed entry with a value where its row has none",
       {{9, 0, 0}, {keyed(0, 0)}, {}, {}, {keyed_value(0, 2, 0)}, {}}},
      {"a keyed entry without a value where its row has one",
       {{9, 0, 0}, {keyed_value(0, 1, 0)}, {}, {}, {}, {keyed(0, 0)}}},
      {"a plain entry without a value in the first list",
       {{9, 0, 0}, {}, {plain(1, 0), bare(0)}, {}, {}, {}}},
      {"a plain entry without a value in the fourth list", {{9, 0, 0}, {}, {}, {}, {}, {bare(0)}}},
      {"an unkeyed entry without a value in the second list",
       {{9, 0, 0}, {}, {}, {}, {bare(0)}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = run(c.lists);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().code, "regions.container");
    EXPECT_EQ(s.error().code.size(), 17u);
    EXPECT_EQ(s.error().kind, 2);
  }
}

// The plain rule the schedule's sorts must agree with.
std::vector<ScheduledItem> insertion_sorted(std::vector<ScheduledItem> items) {
  // Swaps neighbours while the later one is strictly smaller, so equal orders never cross. It has
  // no size limit and thus gives the expected stable order for large groups too.
  for (std::size_t i = 1; i < items.size(); ++i) {
    for (std::size_t j = i; j > 0 && items[j].order < items[j - 1].order; --j)
      std::swap(items[j], items[j - 1]);
  }
  return items;
}

TEST(KeyedSchedule, TheGeneralSortGivesTheInsertionSortsOrder) {
  std::mt19937 rng(4623);
  // 20 is the largest size sorted by insertion and 21 the first that goes to the general sort.
  for (std::size_t size : {2u, 20u, 21u, 64u, 500u}) {
    std::vector<ScheduledItem> items;
    for (std::size_t i = 0; i < size; ++i) {
      // Five possible orders force many ties, and the position records where each item started, so
      // the comparison also fails if equal items change places. The fixed seed gives the same
      // items on each run.
      items.push_back(
          {static_cast<std::uint32_t>(rng() % 5), S::Second, static_cast<std::uint32_t>(i)});
    }
    std::vector<ScheduledItem> sorted = items;
    sort_scheduled_items(sorted);
    EXPECT_EQ(sorted, insertion_sorted(items)) << size;
  }
  // A group of 21 through the schedule itself.
  Lists l;
  // The orders run 0, 3, 2, 1 and repeat, so each occurs at least five times. All 21 entries share
  // the value 3 and land in the one group {1, 3}, just above the insertion limit.
  for (std::uint32_t i = 0; i < 21; ++i) l.second.push_back(plain(3, (i * 7) % 4));
  auto s = run(l);
  ASSERT_TRUE(s.ok());
  std::vector<ScheduledItem> appended;
  // Rebuilds the group as it stood before sorting, with positions in the order of the second list,
  // and leaves the ordering to the reference sort.
  for (std::uint32_t i = 0; i < 21; ++i) appended.push_back({(i * 7) % 4, S::Second, i});
  EXPECT_EQ(s->groups.at({1, 3}), insertion_sorted(appended));
}

}  // namespace
}  // namespace telso
