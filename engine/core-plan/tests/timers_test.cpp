/*
 * Runs apply_timer_updates on small slot vectors and inspects the slots afterwards: which ones
 * changed, where the end mark stops the work, and what a bad index does.
 */
#include "engine/core-plan/timers.h"

#include <gtest/gtest.h>

#include <limits>

namespace telso {
namespace {

// Slots start with pending false, so it is set here to make a cleared mark visible.
std::vector<TimerSlot> pending_slots(std::size_t n) {
  std::vector<TimerSlot> slots(n);
  for (auto& slot : slots) slot.pending = true;
  return slots;
}

TEST(TimerUpdates, InstallInOrderAndClearThePendingMarkOfUpdatedSlotsOnly) {
  auto slots = pending_slots(3);
  slots[2].payload = Value::text("an old text long enough to live on the heap");
  std::vector<TimerUpdate> updates;
  // Updates name their slot by index, here 2 and then 0, so slot 1 gets none and must stay
  // pending.
  updates.push_back({Value::number(1), 2, 50, 10, 3, true});
  updates.push_back({Value::number(2), 0, std::numeric_limits<double>::infinity(), 0, 0, false});
  apply_timer_updates(slots, std::move(updates));

  EXPECT_TRUE(value_equals_or_false(slots[2].payload, Value::number(1)));
  EXPECT_EQ(slots[2].due, 50);
  EXPECT_EQ(slots[2].base, 10);
  EXPECT_EQ(slots[2].fire_count, 3u);
  EXPECT_TRUE(slots[2].armed);
  EXPECT_FALSE(slots[2].pending);
  EXPECT_FALSE(slots[0].armed);
  EXPECT_FALSE(slots[0].pending);
  EXPECT_TRUE(slots[1].pending);
}

TEST(TimerUpdates, StopAtTheEndMark) {
  auto slots = pending_slots(2);
  std::vector<TimerUpdate> updates;
  updates.push_back({Value::number(1), 0, 5, 0, 1, true});
  // An empty payload is the end mark, so the valid update for slot 1 after it must have no effect.
  updates.push_back({std::nullopt, 0, 0, 0, 0, false});
  updates.push_back({Value::number(9), 1, 7, 0, 1, true});
  apply_timer_updates(slots, std::move(updates));
  EXPECT_FALSE(slots[0].pending);
  EXPECT_TRUE(slots[1].pending);
  EXPECT_FALSE(slots[1].armed);
}

TEST(TimerUpdatesDeathTest, AnIndexPastTheSlotsIsAFault) {
  auto slots = pending_slots(1);
  std::vector<TimerUpdate> updates;
  // With one slot the only valid index is 0; index 1 is the first that fails.
  updates.push_back({Value::number(1), 1, 5, 0, 1, true});
  EXPECT_DEATH(apply_timer_updates(slots, std::move(updates)), "timer index below the slot count");
}

}  // namespace
}  // namespace telso
