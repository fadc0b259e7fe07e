// HeldScene: the scene as it stands after the last accepted revision (the
// node tree with its published records, every node's side-table rows, the
// revision's header and the sets kept for fast queries), with SideTables and
// the removal of a set of nodes' rows.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/api/telso_scene.h"
#include "scene/revision.h"
#include "scene/scene_tables.h"
#include "scene/side_tables.h"

namespace telso {

struct HeldNode {
  std::vector<std::uint32_t> children;  // in published order
  // As published, children_offset and children_count 0; kept in the C
  // interface's layout so the host can be handed a pointer to it.
  TelsoSceneNode record{};
};

// The index of the Entry table's rows; its owner defines it.
struct EntryIndex;

struct HeldScene {
  std::vector<std::uint32_t> roots;
  std::unordered_map<std::uint32_t, HeldNode> nodes;
  std::unordered_map<std::uint32_t, std::uint32_t> parents;  // roots have no entry
  // All zero while nothing is held: revision 0 means empty.
  RevisionHeader header{0, 0, 0, 0, 0, 0, 0, 0};
  SideTables side_tables;
  std::set<std::uint32_t> inactive_entries;  // nodes of inactive entries
  std::set<std::uint32_t> modal_entries;     // nodes of active modal entries
  std::shared_ptr<EntryIndex> entry_index;   // present while the Entry table has rows
  std::uint32_t flag17_count = 0;            // held nodes with flag 0x20000 set
};

struct RowRemoval {
  const std::set<std::uint32_t>& removed;
  bool consecutive = false;
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
};

inline bool keeps_row(const RowRemoval& removal, std::uint32_t node) {
  if (removal.consecutive) return node < removal.lowest || node > removal.highest;
  return removal.removed.count(node) == 0;
}

// Removes every row of the removed nodes from the node-keyed tables; the
// Entry table is left to the revision's own removals.
inline void remove_node_rows_in_tables(const RowRemoval& removal, SideTables& tables) {
  for (std::uint32_t id = kFirstSideTable; id <= kLastSideTable; ++id) {
    if (id == kEntryTable) continue;
    auto& table = tables.table(id);
    if (table.empty()) continue;
    if (table.size() >= removal.removed.size()) {
      for (std::uint32_t node : removal.removed) table.erase(node);
    } else {
      for (auto it = table.begin(); it != table.end();) {
        if (keeps_row(removal, static_cast<std::uint32_t>(it->first)))
          ++it;
        else
          it = table.erase(it);
      }
    }
  }
}

inline void remove_node_rows(SideTables& tables, const std::set<std::uint32_t>& removed) {
  if (removed.empty()) return;
  const std::uint32_t lowest = *removed.begin();
  const std::uint32_t highest = *removed.rbegin();
  const bool consecutive = static_cast<std::uint32_t>(removed.size() - 1) == highest - lowest;
  remove_node_rows_in_tables(RowRemoval{removed, consecutive, lowest, highest}, tables);
}

}  // namespace telso
