// The core tree as publication reads it: SceneDelta, the versioned state of
// the published tree that commits copy path by path, ChildLists beside it,
// and SceneChangeSet, what changed since the last publication.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/directory.h"
#include "engine/core/type_tag.h"

namespace telso {

// A column of published per-node records of type R by node index: a
// persistent trie whose nodes and records live in shared pools
// (engine/core/scene_delta/scene_column.h). A version holds its root through
// the shared box; equal roots mean equal columns.
template <typename R>
struct SceneColumn;
template <typename R>
struct SceneColumnRoot {
  std::shared_ptr<const SceneColumn<R>> root;
  std::uint32_t count = 0;
};

// The records of the columns; their fields are the commit step's, except the
// list state of one child list (engine/core/splices/child_list_state.h).
struct SceneNodeRecord;
struct ScenePresence;
struct KeyedEntryRecord;
struct ChildListState;

struct SceneDelta {
  // Two shared references carried along unchanged.
  std::shared_ptr<const Typed> carried_first;
  std::shared_ptr<const Typed> carried_second;
  SceneColumnRoot<SceneNodeRecord> nodes;
  // The number of the last turn that changed the tree.
  std::uint64_t version = 0;
  std::optional<SceneColumnRoot<ScenePresence>> presence;  // made the first time it is needed
  // By 64-bit node id (index | generation << 32): each node's child order
  // tree, and each node's placement record.
  Directory<std::shared_ptr<const Typed>> children;
  Directory<std::shared_ptr<const Typed>> placements;
  // The numbers above 65,536 that nodes carry.
  std::shared_ptr<const std::set<std::uint32_t>> numbers;
};

// The published child-list state, copied with the scene delta.
struct ChildLists {
  SceneColumnRoot<KeyedEntryRecord> keyed_entries;
  SceneColumnRoot<ChildListState> list_states;  // one per parent node index
  std::uint64_t pending_cost = 0;               // publication cost of all list changes
  // Adjusted by every changed keyed entry, and the exclusive-or of the
  // indices of the nodes whose keyed entry changed.
  std::uint32_t node_count = 0;
  std::uint32_t index_check = 0;
};

struct ChangedNode {
  CoreId node;
  std::uint32_t changes = 0;  // bit set of what changed
};

// Taken by the publication step; taking it empties the core's change records.
struct SceneChangeSet {
  std::vector<ChangedNode> changed;
  std::vector<CoreId> created;
  std::vector<CoreId> removed;
  std::vector<CoreId> reordered_parents;
  bool empty() const {
    return changed.empty() && created.empty() && removed.empty() && reordered_parents.empty();
  }
};

}  // namespace telso
