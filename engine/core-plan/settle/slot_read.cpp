/*
 * Looks up a slot and lays the turn's pending write over it. The result holds pointers into both
 * arguments, so neither may be changed or freed while it is in use.
 */
#include "engine/core-plan/settle/slot_read.h"

namespace telso {

SlotRead current_slot_value(const SessionSlots& slots, const PendingSlotValues* pending,
                            std::uint32_t slot) {
  if (slot >= slots.slots.size()) return slot_read::Absent{};
  const SessionSlot& record = slots.slots[slot];
  const Value* written = nullptr;
  if (pending != nullptr) {
    if (const auto at = pending->find(slot); at != pending->end()) written = &at->second;
  }
  switch (record.kind) {
    case SessionSlot::kPlain:
      return slot_read::Plain{written ? slot_read::kPendingFound : 0, &record.value, written};
    case SessionSlot::kResource: {
      slot_read::Resource read;
      read.words[0] = record.words[0];
      read.words[1] = record.words[1];
      read.value = written ? written : &record.value;
      const std::uint64_t now = slots.epoch;
      // Requiring now >= 2 keeps the unsigned subtractions from wrapping. At epoch 7 the last
      // write must be before 6 and the map must hold 5.
      read.written_this_epoch =
          now >= 2 && record.epoch < now - 1 && record.write_map.contains(now - 2);
      return read;
    }
    default:
      return slot_read::Absent{};
  }
}

}  // namespace telso
