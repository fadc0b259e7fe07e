// What scheduled work reports as changed.
#include "engine/core-data/scheduled_work.h"

#include <gtest/gtest.h>

#include <map>

namespace telso {
namespace {

// A null pointer noted for a slot means that it had no value then, so slot 2 is unchanged while it
// is still null. Slot 3 was never noted and counts as changed whatever its value is now.
TEST(SlotSnapshot, ChangedSinceComparesWithTheOldestValue) {
  SlotSnapshot snapshot;
  const Value one = Value::number(1);
  const Value two = Value::number(2);
  snapshot.note(1, &one);
  snapshot.note(1, &two);  // ignored: the first note stays
  snapshot.note(2, nullptr);
  struct Case {
    std::uint32_t slot;
    const Value* now;
    bool changed;
  };
  // Same digit but another kind of value, so it must count as a change from the number 1.
  const Value text_one = Value::text("1");
  for (Case c : {Case{1, &one, false}, Case{1, &two, true}, Case{1, nullptr, true},
                 Case{1, &text_one, true}, Case{2, nullptr, false}, Case{2, &one, true},
                 Case{3, &one, true}, Case{3, nullptr, true}}) {
    EXPECT_EQ(snapshot.changed_since(c.slot, c.now), c.changed) << c.slot;
  }
  EXPECT_TRUE(SlotSnapshot().changed_since(1, &one));  // an empty snapshot knows nothing
}

TEST(ChangedSlots, AscendingWithoutDuplicates) {
  std::vector<std::uint32_t> changed;
  const std::uint32_t first[] = {5, 2};
  const std::uint32_t second[] = {2, 9, 1};
  add_changed_slots(changed, first);
  // The second batch is unsorted and repeats slot 2, so the result depends on merging and not on
  // appending.
  add_changed_slots(changed, second);
  EXPECT_EQ(changed, (std::vector<std::uint32_t>{1, 2, 5, 9}));
}

TEST(ChangedSlots, ASlotSetBackToItsOldValueIsDropped) {
  std::map<std::uint32_t, Value> core = {{1, Value::number(1)}, {2, Value::number(3)}};
  // Slot 2 is overwritten in place after its note, so the snapshot has to keep its own copy to see
  // the difference.
  SlotSnapshot snapshot;
  snapshot.note(1, &core.at(1));
  snapshot.note(2, &core.at(2));
  // One continuation set slot 1 to 7, a later one back to 1; slot 2 moved.
  core.at(2) = Value::number(4);
  auto current = [&core](std::uint32_t slot) -> const Value* {
    auto it = core.find(slot);
    return it == core.end() ? nullptr : &it->second;
  };
  // Slot 8 was never noted and has no current value, yet it stays in the list.
  EXPECT_EQ(really_changed_slots({1, 2, 8}, snapshot, current), (std::vector<std::uint32_t>{2, 8}));
}

}  // namespace
}  // namespace telso
