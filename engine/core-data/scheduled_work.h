// The records a delivery keeps while it drains scheduled work that fell due:
// the kinds of due work, the snapshot of slots before the work touched them
// and the list of slots the work's turns committed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "plan/value.h"

namespace telso {

// The kinds the earliest-due query names; scheduled work runs only the
// first two.
enum class DueWorkKind : std::int64_t { Continuation = 0, Mutation = 1, Timer = 2, Poll = 3 };

// Items one delivery runs at most, so that continuations re-arming at or
// before the plan clock cannot hold the session; the rest stay due.
inline constexpr std::size_t kScheduledItemLimit = 4096;

// Each slot's value before scheduled work first touched it (none: the slot
// had no value). Later notes of a slot are ignored, so the oldest value
// stays.
class SlotSnapshot {
 public:
  void note(std::uint32_t slot, const Value* current) {
    slots_.try_emplace(slot, current ? std::optional<Value>(*current) : std::nullopt);
  }
  bool empty() const { return slots_.empty(); }

  // Whether the slot now differs from what the snapshot holds: a slot the
  // snapshot lacks counts as changed, as does one present on one side only.
  bool changed_since(std::uint32_t slot, const Value* current) const {
    auto it = slots_.find(slot);
    if (it == slots_.end()) return true;
    const std::optional<Value>& before = it->second;
    if (!before || current == nullptr) return before.has_value() != (current != nullptr);
    return !value_eq(*before, *current);
  }

 private:
  std::map<std::uint32_t, std::optional<Value>> slots_;
};

// Appends a turn's committed slots to the list, kept ascending without
// duplicates.
inline void add_changed_slots(std::vector<std::uint32_t>& changed,
                              std::span<const std::uint32_t> committed) {
  changed.insert(changed.end(), committed.begin(), committed.end());
  if (changed.size() < 2) return;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
}

// Keeps, in order, the slots that really changed: a slot that ended with the
// value it had before is dropped. `current` answers a slot's value now, or
// null when it has none.
template <typename CurrentValue>
std::vector<std::uint32_t> really_changed_slots(const std::vector<std::uint32_t>& changed,
                                                const SlotSnapshot& snapshot,
                                                CurrentValue&& current) {
  std::vector<std::uint32_t> kept;
  for (std::uint32_t slot : changed) {
    if (snapshot.changed_since(slot, current(slot))) kept.push_back(slot);
  }
  return kept;
}

}  // namespace telso
