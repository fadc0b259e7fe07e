/*
 * Checks how current_slot_value classifies a session slot as plain, resource or absent and lays a
 * pending write over it. The slots are filled by hand, and std::get throws if the wrong
 * alternative comes back. A plain read returns the stored and pending values side by side, while a
 * resource read returns one value, already replaced by the pending write.
 */
#include "engine/core-plan/settle/slot_read.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(SlotRead, PlainSlotsTakeThePendingWrite) {
  SessionSlots slots;
  slots.slots.resize(3);
  slots.slots[0].value = Value::number(1);
  slots.slots[1].value = Value::number(2);
  slots.slots[2].kind = 7;
  const PendingSlotValues pending{{1, Value::number(20)}};

  const auto stored = std::get<slot_read::Plain>(current_slot_value(slots, &pending, 0));
  EXPECT_EQ(stored.pending_found, 0u);
  EXPECT_EQ(stored.value->as_number(), 1);
  EXPECT_EQ(stored.pending, nullptr);

  const auto written = std::get<slot_read::Plain>(current_slot_value(slots, &pending, 1));
  EXPECT_EQ(written.pending_found, slot_read::kPendingFound);
  EXPECT_EQ(written.value->as_number(), 2);
  EXPECT_EQ(written.pending->as_number(), 20);
  EXPECT_EQ(std::get<slot_read::Plain>(current_slot_value(slots, nullptr, 1)).pending, nullptr);

  // Slot 2 exists but has kind 7; id 3 is one past the three slots. Both read as absent instead of
  // failing.
  EXPECT_TRUE(std::holds_alternative<slot_read::Absent>(current_slot_value(slots, &pending, 2)));
  EXPECT_TRUE(std::holds_alternative<slot_read::Absent>(current_slot_value(slots, &pending, 3)));
}

TEST(SlotRead, ResourceSlotsAndTheirWriteEpochs) {
  struct Case {
    const char* name;
    std::uint64_t now;
    std::uint64_t slot_epoch;
    std::set<std::uint64_t> write_map;
    bool written;
  };
  // At epoch 10 the write map must hold 8, two epochs back, and the slot's own epoch must be older
  // than that: 7 passes, 9 does not. At epoch 1 there is no epoch two back, so the answer is
  // false.
  const Case cases[] = {
      {"written two epochs ago, last write older", 10, 7, {8}, true},
      {"last write in the previous epoch", 10, 9, {8}, false},
      {"the write map lacks the epoch", 10, 7, {7}, false},
      {"the first epochs", 1, 0, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionSlots slots;
    slots.epoch = c.now;
    SessionSlot& slot = slots.slots.emplace_back();
    slot.kind = SessionSlot::kResource;
    slot.words[0] = 4;
    slot.words[1] = 5;
    slot.value = Value::number(1);
    slot.epoch = c.slot_epoch;
    slot.write_map = c.write_map;
    const auto read = std::get<slot_read::Resource>(current_slot_value(slots, nullptr, 0));
    EXPECT_EQ(read.words[0], 4u);
    EXPECT_EQ(read.words[1], 5u);
    EXPECT_EQ(read.value->as_number(), 1);
    EXPECT_EQ(read.written_this_epoch, c.written);
  }
  SessionSlots slots;
  slots.slots.emplace_back().kind = SessionSlot::kResource;
  const PendingSlotValues pending{{0, Value::number(9)}};
  EXPECT_EQ(
      std::get<slot_read::Resource>(current_slot_value(slots, &pending, 0)).value->as_number(), 9);
}

}  // namespace
}  // namespace telso
