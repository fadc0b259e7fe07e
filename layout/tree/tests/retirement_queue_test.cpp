/*
 * Checks the containers that hold layout leftovers until they are drained. Records pushed to a
 * queue must come back in push order even after its ring of 4,096 fills and spills into overflow
 * chunks. A paged bit set must tell generations of one index apart, and large containers retired
 * through the queue must come back as objects taken apart step by step.
 */
#include "layout/tree/retirement_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "layout/tree/node_bitset.h"
#include "layout/tree/retired_objects.h"

namespace telso {
namespace {

TEST(RetirementQueue, OverflowKeepsPushOrderUntilItEmpties) {
  RetirementQueue q;
  for (std::uint64_t i = 0; i < 4096; ++i)
    q.push(RetiredRecord::of(RetiredRecord::Kind::Fragment, i));
  EXPECT_EQ(q.overflow_chunks(), 0u);
  q.push(RetiredRecord::of(RetiredRecord::Kind::Fragment, 4096));
  EXPECT_EQ(q.overflow_chunks(), 1u);
  // While the overflow holds records the limit is 0, which sends every push there; a record put in
  // the ring would be popped ahead of older ones.
  EXPECT_EQ(q.limit(), 0u);
  // The drain shortens the ring; the next record still follows the overflow.
  EXPECT_EQ(q.pop()->id, 0u);
  q.push(RetiredRecord::of(RetiredRecord::Kind::Space, 4097));
  EXPECT_EQ(q.ring_length(), 4095u);
  EXPECT_EQ(q.overflow_count(), 2u);
  // Ids 4098 to 8192 are 4,095 records, 4,097 with the two already in the overflow.
  for (std::uint64_t i = 4098; i < 4096 + 4097; ++i) {
    q.push(RetiredRecord::of(RetiredRecord::Kind::Fragment, i));
  }
  EXPECT_EQ(q.overflow_chunks(), 2u);  // the 4,097th overflow record opens a second chunk
  for (std::uint64_t i = 1; i < 4096 + 4097; ++i) {
    const auto r = q.pop();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->id, i);
  }
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.limit(), 4096u);
  EXPECT_EQ(q.pop(), std::nullopt);
}

TEST(NodeBitSet, LeavesCoverSixtyFourIndicesOfOneGeneration) {
  NodeBitSet s;
  EXPECT_FALSE(s.contains({0, 0}));
  EXPECT_TRUE(s.insert({0, 0}));
  EXPECT_TRUE(s.insert({63, 0}));
  EXPECT_EQ(s.node_count(), 1u);
  EXPECT_EQ(s.page_capacity(0), 4u);
  EXPECT_TRUE(s.insert({64, 0}));
  // Index 64 starts a second leaf, and the count rises by two, not one.
  EXPECT_EQ(s.node_count(), 3u);
  EXPECT_FALSE(s.insert({64, 0}));
  EXPECT_EQ(s.count(), 3u);
  EXPECT_TRUE(s.insert({64, 1}));  // another generation is another member
  EXPECT_TRUE(s.contains({64, 1}));
  EXPECT_FALSE(s.contains({65, 1}));
  EXPECT_FALSE(s.contains({64, 2}));
  for (std::uint32_t i = 0; i < 5000; i += 7) s.insert({i * 13, i % 5});
  for (std::uint32_t i = 0; i < 5000; i += 7) EXPECT_TRUE(s.contains({i * 13, i % 5}));
  // The loop's indices are multiples of 91, so 1 was never inserted.
  EXPECT_FALSE(s.contains({1, 0}));
  EXPECT_TRUE(s.contains({63, 0}));
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(RetiredObjects, LargeContainersDrainOneElementPerStep) {
  RetirementQueue q;
  retire_or_drop<RetiredElements<std::vector<int>>>(q, std::vector<std::vector<int>>(8));
  EXPECT_TRUE(q.empty());  // small: dropped at once
  retire_or_drop<RetiredElements<std::vector<int>>>(q, std::vector<std::vector<int>>(20, {1, 2}));
  retire_or_drop<RetiredOrdered<std::set<int>>>(q, std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  auto list = q.pop();
  ASSERT_EQ(list->kind, RetiredRecord::Kind::Object);
  // The step that takes the last element already returns false, so counting starts at 1: 19 true
  // returns and that one.
  int steps = 1;
  while (list->object->step()) ++steps;
  EXPECT_EQ(steps, 20);
  auto set = q.pop();
  // The set returns true for all nine elements and false only on the call after, so counting
  // starts at 0.
  steps = 0;
  while (set->object->step()) ++steps;
  EXPECT_EQ(steps, 9);
  EXPECT_FALSE(set->object->step());
}

}  // namespace
}  // namespace telso
