/*
 * Takes a revision's side rows through the side tables in table order, either to check them or to
 * apply them. Checking changes nothing and returns at most one message. Applying reports no error,
 * so a revision has to be checked before it is applied.
 */
#include "scene/side_row_pass.h"

#include <string_view>
#include <utility>

#include "scene/scene_tables.h"

namespace telso {

// The value is a node number for NoNode and the row's key for NotHeld.
std::string side_row_message(std::uint32_t table, std::uint64_t value, SideRowFault fault) {
  const std::string name(scene_table_name(table));
  if (fault == SideRowFault::NoNode)
    return name + " row of " + std::to_string(value) + " has no node; publish it";
  return "removes " + name + " " + std::to_string(value) + ", not held; republish whole";
}

namespace {

// The first removal of table t that names no held row, or a row of a node
// the revision removes; nothing when all of them hold.
std::optional<std::uint64_t> failing_removal(const std::map<std::uint64_t, SideRow>& held,
                                             std::uint32_t t, const SideRowChange& change) {
  for (const scene_row::Removal& r : change.removals) {
    if (r.table != t) continue;
    // Outside the entry table the low 32 bits of a key are its node, so the cast recovers the
    // node.
    const bool node_removed =
        t != kEntryTable && change.removed_nodes.count(static_cast<std::uint32_t>(r.key)) != 0;
    if (held.count(r.key) == 0 || node_removed) return r.key;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> rowless_node(const std::map<std::uint64_t, SideRow>& rows,
                                          const NodeExists& node_exists) {
  for (const auto& [key, row] : rows) {
    const auto node = static_cast<std::uint32_t>(key);
    if (!node_exists(node)) return node;
  }
  return std::nullopt;
}

void apply_table(std::map<std::uint64_t, SideRow>& held, std::uint32_t t,
                 std::map<std::uint64_t, SideRow>& rows, const SideRowChange& change) {
  // Removals go first, so a key both removed and published in one revision ends with its new row.
  // Bit t must be set for the removals of table t to be seen.
  if ((change.removal_tables >> t) & 1) {
    for (const scene_row::Removal& r : change.removals)
      if (r.table == t) held.erase(r.key);
  }
  if (rows.empty()) return;
  if (held.empty()) {
    held = std::move(rows);
  } else {
    for (auto& [key, row] : rows) held.insert_or_assign(key, std::move(row));
  }
  // Moving leaves either emptied values or a map of unspecified content, so the rows are cleared
  // explicitly.
  rows.clear();
}

}  // namespace

support::Status<std::string> side_row_pass(SideTables& held, SideRowChange change,
                                           const NodeExists& node_exists, SideRowMode mode) {
  // A later table overwrites the message, so the last failing table is the one reported. Within a
  // table, a bad removal goes before a row without a node.
  std::optional<std::string> error;
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    auto& held_table = held.table(t);
    auto& rows = change.rows.table(t);
    if (mode == SideRowMode::Apply) {
      apply_table(held_table, t, rows, change);
      continue;
    }
    if ((change.removal_tables >> t) & 1) {
      if (auto key = failing_removal(held_table, t, change)) {
        error = side_row_message(t, *key, SideRowFault::NotHeld);
        continue;
      }
    }
    // Entry rows name their nodes in other fields; the apply checks those.
    if (t == kEntryTable) continue;
    if (auto node = rowless_node(rows, node_exists))
      error = side_row_message(t, *node, SideRowFault::NoNode);
  }
  if (error) return support::Err{std::move(*error)};
  return support::Unit{};
}

}  // namespace telso
