// schedule_keyed_children: gathers the child entries of a region template
// into groups by key and orders each group, so that the caller can check
// and place the children group by group.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace telso {

// One child entry as the caller builds it from its own records.
struct KeyedChildEntry {
  bool has_value = false;
  std::uint32_t value = 0;
  bool keyed = false;
  std::uint32_t index = 0;  // a keyed entry's row in the key table
  std::uint32_t order = 0;
};

// Entries keyed to the anchor row are taken only with an order in [low, high].
struct ScheduleAnchor {
  std::uint32_t id = 0;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};

// Class 0 groups keyed entries by key row, class 1 plain entries by value.
struct ScheduleGroupKey {
  std::uint8_t cls = 0;
  std::uint32_t value = 0;
  friend auto operator<=>(const ScheduleGroupKey&, const ScheduleGroupKey&) = default;
};

enum class ScheduleSource : std::uint32_t { KeyTable = 0, First = 1, Second = 2, Fourth = 3 };

struct ScheduledItem {
  std::uint32_t order = 0;
  ScheduleSource source = ScheduleSource::First;
  std::uint32_t position = 0;  // in its source list
  friend bool operator==(const ScheduledItem&, const ScheduledItem&) = default;
};

struct KeyedSchedule {
  std::map<ScheduleGroupKey, std::vector<ScheduledItem>> groups;
  std::uint32_t anchor = 0;
};

// The one failure: the code "regions.container" of failure kind 2.
struct ScheduleFailure {
  static constexpr std::string_view kCode = "regions.container";
  static constexpr std::uint8_t kKind = 2;
  std::string_view code = kCode;
  std::uint8_t kind = kKind;
};

// Reads the first list (passing over entries whose skip-mask byte has bit 0
// set), the second, the fourth, then the key table itself.
support::Result<KeyedSchedule, ScheduleFailure> schedule_keyed_children(
    const ScheduleAnchor& anchor, const std::vector<KeyedChildEntry>& key_table,
    const std::vector<KeyedChildEntry>& first, const std::vector<std::uint8_t>& skip_mask,
    const std::vector<KeyedChildEntry>& second, const std::vector<KeyedChildEntry>& fourth);

// Orders a group by `order`, keeping appended order among equals: by
// insertion up to 20 items, by a stable general sort above.
void sort_scheduled_items(std::vector<ScheduledItem>& items);

}  // namespace telso
