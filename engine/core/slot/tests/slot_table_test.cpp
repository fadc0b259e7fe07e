/*
 * Checks that reading a slot yields a copy that owns its own share of the pooled value, so slot
 * and copy are released separately and the pool is empty only after both.
 */
#include "engine/core/slot/slot_table.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(SlotTable, ReadsCopyTheRecordWithItsPooledValue) {
  SlotTable<std::uint32_t> table;
  table.context = {4, 5};
  auto pool = SharedPool<std::uint32_t>::create();
  // Index 70 is in page 1, which must exist before find can answer a record to fill.
  ASSERT_EQ(ensure_style_page(table.pages, 70), CoreStatus::Success);
  SlotRecord<std::uint32_t>& slot = *table.pages.find(70);
  slot.state = 0;
  slot.value[0] = 9;
  slot.pooled = std::move(reserve_and_insert(pool, 11u)).value();
  const std::uint32_t entry = slot.pooled->index();

  SlotCopy<std::uint32_t> copy = read_slot(table, 70);
  EXPECT_EQ(copy.record.state, 0u);
  EXPECT_EQ(copy.record.value[0], 9);
  EXPECT_EQ(copy.context, (std::array<std::uint64_t, 2>{4, 5}));
  EXPECT_EQ(copy.index, 70u);
  // One count belongs to the slot and one to the copy.
  EXPECT_EQ(pool->entry_count(entry), 2u);
  release_slot_value(std::move(*copy.record.pooled));
  EXPECT_EQ(pool->entry_count(entry), 1u);

  // Slot 71 shares page 1 with slot 70, so here the page exists and only the record is empty;
  // index 6000 falls in page 93, which was never made.
  EXPECT_EQ(read_slot(table, 71).record.state, SlotRecord<std::uint32_t>::kEmpty);  // an empty slot
  EXPECT_EQ(read_slot(table, 6000).record.state, SlotRecord<std::uint32_t>::kEmpty);  // no page
  release_slot_value(std::move(*slot.pooled));
  EXPECT_EQ(pool->live_count(), 0u);
}

}  // namespace
}  // namespace telso
