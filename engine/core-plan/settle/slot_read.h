// The session's plan slots as settlement reads them: a slot's current value
// with the turn's pending write laid over it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "plan/value.h"

namespace telso {

struct SessionSlot {
  static constexpr std::uint8_t kPlain = 0;
  static constexpr std::uint8_t kResource = 3;
  std::uint8_t kind = kPlain;
  std::uint32_t words[2] = {0, 0};    // a resource slot's two words
  Value value;                        // the stored value
  std::uint64_t epoch = 0;            // the epoch of the slot's last write
  std::set<std::uint64_t> write_map;  // the epochs a resource slot was written in
};

struct SessionSlots {
  std::vector<SessionSlot> slots;
  std::uint64_t epoch = 0;  // the current epoch
};

// The turn's writes not yet stored, by slot index.
using PendingSlotValues = std::map<std::uint32_t, Value>;

namespace slot_read {
inline constexpr std::uint64_t kPendingFound = 24;
struct Plain {
  std::uint64_t pending_found = 0;  // kPendingFound when the turn wrote the slot
  const Value* value = nullptr;     // the stored value
  const Value* pending = nullptr;   // the turn's write, when found
};
struct Resource {
  std::uint32_t words[2] = {0, 0};
  const Value* value = nullptr;  // the turn's write, else the stored value
  bool written_this_epoch = false;
};
struct Absent {};
}  // namespace slot_read
using SlotRead = std::variant<slot_read::Plain, slot_read::Resource, slot_read::Absent>;

// Absent past the slots and for kinds other than plain and resource. A
// resource slot counts as written this epoch when its last write is older
// than the previous epoch and its write map holds the epoch before that.
SlotRead current_slot_value(const SessionSlots& slots, const PendingSlotValues* pending,
                            std::uint32_t slot);

}  // namespace telso
