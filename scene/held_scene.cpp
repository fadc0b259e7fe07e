/*
 * Drops the side-table rows of a set of removed nodes. The set is first reduced to its bounds,
 * then each table is either probed once per removed node or walked row by row, depending on which
 * of the two is smaller.
 */
#include "scene/held_scene.h"

namespace telso {

HeldScene held_scene_new() {
  return {};
}

bool keeps_row(const RowRemoval& removal, std::uint32_t node) {
  if (removal.consecutive) return node < removal.lowest || node > removal.highest;
  return removal.removed.count(node) == 0;
}

void remove_node_rows_in_tables(const RowRemoval& removal, SideTables& tables) {
  for (std::uint32_t id = kFirstSideTable; id <= kLastSideTable; ++id) {
    if (id == kEntryTable) continue;
    auto& table = tables.table(id);
    if (table.empty()) continue;
    // Probing each removed node beats walking the table only while the table
    // is at least as large as the removed set.
    if (table.size() >= removal.removed.size()) {
      for (std::uint32_t node : removal.removed) table.erase(node);
      continue;
    }
    for (auto it = table.begin(); it != table.end();) {
      if (keeps_row(removal, static_cast<std::uint32_t>(it->first)))
        ++it;
      else
        it = table.erase(it);
    }
  }
}

void remove_node_rows(SideTables& tables, const std::set<std::uint32_t>& removed) {
  // An empty set has no first or last element to read below.
  if (removed.empty()) return;
  const std::uint32_t lowest = *removed.begin();
  const std::uint32_t highest = *removed.rbegin();
  // Set members are distinct, so the size less one equals the span just when no id is missing: {4,
  // 5, 6} gives 2 and 2, {4, 6} gives 1 against 2.
  const bool consecutive = static_cast<std::uint32_t>(removed.size() - 1) == highest - lowest;
  remove_node_rows_in_tables(RowRemoval{removed, consecutive, lowest, highest}, tables);
}

}  // namespace telso
