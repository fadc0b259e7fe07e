// ListEntryStorage<Entry>: the runs in which a plan-state list keeps its
// entries, and the lookup of the entry at a position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/rc.h"

namespace telso {

template <typename Entry>
struct DroppedRun {
  Rc<std::vector<Entry>> entries;  // may be absent: no entries
  std::uint64_t dropped = 0;       // entries dropped from the end

  std::uint64_t live() const {
    const std::uint64_t n = entries ? entries->size() : 0;
    return dropped >= n ? 0 : n - dropped;
  }
};

template <typename Entry>
struct ListEntryStorage {
  struct Override {
    std::uint64_t position;
    Entry entry;
  };
  std::vector<Override> overrides;  // ascending positions
  std::vector<Entry> front;         // reverse order: the list's first entry is last
  DroppedRun<Entry> before;         // read in reverse order
  Rc<std::vector<Entry>> middle;
  DroppedRun<Entry> after;
  std::vector<Entry> back;
};

// The entry at `n`, or nullptr past the back run. Overrides win over runs.
template <typename Entry>
const Entry* list_entry_at(const ListEntryStorage<Entry>& list, std::uint64_t n) {
  if (!list.overrides.empty()) {
    auto it = std::upper_bound(
        list.overrides.begin(), list.overrides.end(), n,
        [](std::uint64_t pos, const typename ListEntryStorage<Entry>::Override& o) {
          return pos < o.position;
        });
    if (it != list.overrides.begin() && std::prev(it)->position == n) return &std::prev(it)->entry;
  }
  const std::uint64_t f = list.front.size();
  if (n < f) return &list.front[f - 1 - n];
  n -= f;
  const std::uint64_t b = list.before.live();
  if (n < b) return &(*list.before.entries)[b - 1 - n];
  n -= b;
  const std::uint64_t m = list.middle ? list.middle->size() : 0;
  if (n < m) return &(*list.middle)[n];
  n -= m;
  const std::uint64_t a = list.after.live();
  if (n < a) return &(*list.after.entries)[n];
  n -= a;
  if (n < list.back.size()) return &list.back[n];
  return nullptr;
}

}  // namespace telso
