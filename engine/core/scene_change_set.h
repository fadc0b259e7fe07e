// The core tree as publication reads it: SceneDelta, the versioned state of
// the published tree that commits copy path by path, and SceneChangeSet,
// what changed since the last publication.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/core_id.h"

namespace telso {

struct SceneDelta {
  // The number of the last turn that changed the tree.
  std::uint64_t version = 0;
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
