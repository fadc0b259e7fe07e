/*
 * Checks a fixed-size record table through allocation, release and reuse, where an item can
 * release its record only while its generation is still the current one.
 */
#include "engine/core-data/work_record_table.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(WorkRecordTable, RecordsAreReusedUnderANewGeneration) {
  WorkRecordTable table(2);
  auto a = table.allocate_work();
  auto b = table.allocate_work();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->record_index, b->record_index);
  EXPECT_EQ(a->ticket, kNoTicket);
  EXPECT_EQ(table.allocate_work().error(), CoreStatus::AllocationRefused);

  EXPECT_EQ(table.release_work(*a), CoreStatus::Success);
  EXPECT_EQ(table.release_work(*a), CoreStatus::StaleSlot);  // twice
  // Record b is still held and the table has two, so the only free record is the one a gave back.
  auto c = table.allocate_work();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->record_index, a->record_index);
  EXPECT_NE(c->record_generation, a->record_generation);
  // The old item does not release the record's next owner.
  EXPECT_EQ(table.release_work(*a), CoreStatus::StaleSlot);
  EXPECT_EQ(table.live(), 2u);

  // Index 7 lies beyond the two records and is answered as stale, like an old generation.
  WorkItem never;
  never.record_index = 7;
  EXPECT_EQ(table.release_work(never), CoreStatus::StaleSlot);
  EXPECT_EQ(table.release_work(*b), CoreStatus::Success);
  EXPECT_EQ(table.release_work(*c), CoreStatus::Success);
  EXPECT_EQ(table.live(), 0u);
}

}  // namespace
}  // namespace telso
