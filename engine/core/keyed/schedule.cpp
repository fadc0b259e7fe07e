/*
 * Sorts child entries from four lists into groups and puts each group in order.
 * schedule_keyed_children feeds the lists to a Scheduler one at a time; it files each entry under
 * a key row or a value, passes it over, or reports a mismatch that ends the whole schedule. The
 * order in which the lists are read matters, because entries with equal order keep the order in
 * which they were added. The key table comes last, so its rows follow equal entries from the other
 * lists.
 */
#include "engine/core/keyed/schedule.h"

#include <algorithm>
#include <optional>

#include "support/check.h"

namespace telso {
namespace {

constexpr std::size_t kInsertionSortLimit = 20;

bool in_anchor_range(const ScheduleAnchor& a, std::uint32_t order) {
  return order >= a.low && order <= a.high;
}

// Holds references to the anchor and the key table, so both must outlive it. finish moves the
// schedule out and is meant as the last call.
class Scheduler {
 public:
  Scheduler(const ScheduleAnchor& anchor, const std::vector<KeyedChildEntry>& key_table)
      : anchor_(anchor), key_table_(key_table) {
    schedule_.anchor = anchor.id;
  }

  // A keyed entry agrees with its row: both with the same value, or both
  // without one.
  bool agrees(const KeyedChildEntry& e) const {
    // The index must be checked before the row is read; a row outside the table is a broken
    // precondition, not a ScheduleFailure.
    support::expect(e.index < key_table_.size(), "a key row inside the key table");
    const KeyedChildEntry& row = key_table_[e.index];
    if (row.has_value != e.has_value) return false;
    return !row.has_value || row.value == e.value;
  }

  void add(ScheduleGroupKey key, const KeyedChildEntry& e, ScheduleSource source,
           std::size_t position) {
    schedule_.groups[key].push_back({e.order, source, static_cast<std::uint32_t>(position)});
  }

  // The first and fourth lists: keyed entries agreeing with their row, or
  // plain entries with a value.
  bool take_template_entry(const KeyedChildEntry& e, ScheduleSource source, std::size_t position) {
    if (e.keyed) {
      if (!agrees(e)) return false;
      add({0, e.index}, e, source, position);
      return true;
    }
    if (!e.has_value) return false;
    add({1, e.value}, e, source, position);
    return true;
  }

  bool take_second(const KeyedChildEntry& e, std::size_t position) {
    if (e.has_value && !e.keyed) {
      add({1, e.value}, e, ScheduleSource::Second, position);
      return true;
    }
    if (!e.keyed || !agrees(e)) return false;
    // True without an add means passed over, not failed. With anchor row 1 and range 10 to 20, an
    // entry of order 9 is dropped while 10 and 20 are kept. Entries with a value skip this test.
    if (!e.has_value && e.index == anchor_.id && !in_anchor_range(anchor_, e.order)) return true;
    add({0, e.index}, e, ScheduleSource::Second, position);
    return true;
  }

  // The row's place in the table serves as its key; its own index field is not read. Nothing here
  // can fail, so there is no answer.
  void take_key_row(const KeyedChildEntry& row, std::size_t position) {
    const auto index = static_cast<std::uint32_t>(position);
    if (row.has_value) {
      add(row.keyed ? ScheduleGroupKey{0, index} : ScheduleGroupKey{1, row.value}, row,
          ScheduleSource::KeyTable, position);
      return;
    }
    if (!row.keyed) return;
    if (index == anchor_.id && !in_anchor_range(anchor_, row.order)) return;
    add({0, index}, row, ScheduleSource::KeyTable, position);
  }

  KeyedSchedule finish() {
    for (auto& [key, items] : schedule_.groups) sort_scheduled_items(items);
    return std::move(schedule_);
  }

 private:
  const ScheduleAnchor& anchor_;
  const std::vector<KeyedChildEntry>& key_table_;
  KeyedSchedule schedule_;
};

}  // namespace

void sort_scheduled_items(std::vector<ScheduledItem>& items) {
  const auto by_order = [](const ScheduledItem& a, const ScheduledItem& b) {
    return a.order < b.order;
  };
  if (items.size() > kInsertionSortLimit) {
    std::stable_sort(items.begin(), items.end(), by_order);
    return;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Copied out first, because the shifting below overwrites its place. The strict comparison
    // stops at an equal order, which keeps equals as they were added.
    const ScheduledItem item = items[i];
    std::size_t j = i;
    for (; j > 0 && by_order(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
  }
}

support::Result<KeyedSchedule, ScheduleFailure> schedule_keyed_children(
    const ScheduleAnchor& anchor, const std::vector<KeyedChildEntry>& key_table,
    const std::vector<KeyedChildEntry>& first, const std::vector<std::uint8_t>& skip_mask,
    const std::vector<KeyedChildEntry>& second, const std::vector<KeyedChildEntry>& fourth) {
  // Every group built so far goes with the scheduler on a failure.
  Scheduler s(anchor, key_table);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Just bit 0 counts, so a byte of 2 skips nothing. Entries beyond the end of the mask are
    // taken, and skipped ones are not checked either.
    if (i < skip_mask.size() && (skip_mask[i] & 1) != 0) continue;
    if (!s.take_template_entry(first[i], ScheduleSource::First, i))
      return support::Err{ScheduleFailure{}};
  }
  for (std::size_t i = 0; i < second.size(); ++i) {
    if (!s.take_second(second[i], i)) return support::Err{ScheduleFailure{}};
  }
  for (std::size_t i = 0; i < fourth.size(); ++i) {
    if (!s.take_template_entry(fourth[i], ScheduleSource::Fourth, i))
      return support::Err{ScheduleFailure{}};
  }
  for (std::size_t i = 0; i < key_table.size(); ++i) s.take_key_row(key_table[i], i);
  return s.finish();
}

}  // namespace telso
