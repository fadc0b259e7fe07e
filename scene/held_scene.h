// HeldScene: the scene as it stands after the last accepted revision (the
// node tree with its published records, every node's side-table rows, the
// revision's header and the sets kept for fast queries), and the removal of
// a set of nodes' rows.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/api/telso_scene.h"
#include "scene/entry_index.h"
#include "scene/revision.h"
#include "scene/scene_tables.h"
#include "scene/side_tables.h"

namespace telso {

// The hash of every map keyed by a node id: the id times one odd constant.
struct FxHash {
  std::size_t operator()(std::uint32_t id) const {
    return static_cast<std::size_t>(std::uint64_t{id} * 0x517cc1b727220a95ull);
  }
};

template <typename Value>
using SceneNodeMap = std::unordered_map<std::uint32_t, Value, FxHash>;

struct HeldNode {
  std::vector<std::uint32_t> children;  // in published order
  // As published, children_offset and children_count 0; kept in the C
  // interface's layout so the host can be handed a pointer to it.
  TelsoSceneNode record{};
};

struct HeldScene {
  std::vector<std::uint32_t> roots;
  SceneNodeMap<HeldNode> nodes;
  SceneNodeMap<std::uint32_t> parents;  // roots have no entry
  // All zero while nothing is held: revision 0 means empty.
  RevisionHeader header{0, 0, 0, 0, 0, 0, 0, 0};
  SideTables side_tables;
  std::set<std::uint32_t> inactive_entries;  // nodes of inactive entries
  std::set<std::uint32_t> modal_entries;     // nodes of active modal entries
  std::optional<EntryIndex> entry_index;     // present while the Entry table has rows
  std::uint32_t flag17_count = 0;            // held nodes with flag 0x20000 set
};

// Empty lists, maps and sets, an all-zero header, no entry index.
HeldScene held_scene_new();

// The nodes whose rows one removal drops; a consecutive run of ids is tested
// by its bounds alone.
struct RowRemoval {
  const std::set<std::uint32_t>& removed;
  bool consecutive = false;
  std::uint32_t lowest = 0;
  std::uint32_t highest = 0;
};

// True when `node` survives the removal.
bool keeps_row(const RowRemoval& removal, std::uint32_t node);

// Removes every row of the removed nodes from the 62 node-keyed tables; the
// Entry table is left to the revision's own removals.
void remove_node_rows_in_tables(const RowRemoval& removal, SideTables& tables);
void remove_node_rows(SideTables& tables, const std::set<std::uint32_t>& removed);

}  // namespace telso
