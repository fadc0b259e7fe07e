/*
 * Works out what turns one set of side tables into another, table by table. New and changed rows
 * go into `carried`, and keys that disappeared are appended to `removals`. Rows that belong to
 * removed nodes are treated apart in both directions.
 */
#include "scene/diff_side_tables.h"

#include "scene/row_equality.h"

namespace telso {
namespace {

// Side rows carry their node id in the low 32 bits of the key. The entry table is keyed by visit,
// so its rows never count as a node's.
bool of_removed_node(std::uint32_t table, std::uint64_t key,
                     const std::set<std::uint32_t>& removed) {
  return table != kEntryTable && removed.contains(static_cast<std::uint32_t>(key));
}

}  // namespace

void diff_side_tables(const SideTables& base, const SideTables& next,
                      const std::set<std::uint32_t>& removed,
                      std::vector<scene_row::Removal>& removals, SideTables& carried) {
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    const auto& before = base.table(t);
    const auto& after = next.table(t);
    auto& out = carried.table(t);
    for (const auto& [key, row] : after) {
      // A row of a removed node is carried even if it is unchanged, because applying the node's
      // removal drops its old rows first.
      if (!of_removed_node(t, key, removed)) {
        const auto held = before.find(key);
        if (held != before.end() && side_rows_equal(t, held->second, row)) continue;
      }
      out.emplace_hint(out.end(), key, row);
    }
    for (const auto& [key, row] : before) {
      // Rows of removed nodes need no removal of their own, since they go with the node.
      if (after.contains(key) || of_removed_node(t, key, removed)) continue;
      removals.push_back(scene_row::Removal{key, t, 0});
    }
  }
}

}  // namespace telso
