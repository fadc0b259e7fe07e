// check_scene_tree: whether a revision's roots and children lists, with the
// part of the held tree it does not restate, form one forest afterwards, and
// which parent links change.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "scene/held_scene.h"
#include "scene/revision_nodes.h"
#include "support/result.h"

namespace telso {

// A node's place after the revision: a root, or a child of `parent`.
struct PlacementChange {
  std::uint32_t placement = 0;  // 0 root, 1 child
  std::uint32_t parent = 0;
  friend bool operator==(const PlacementChange&, const PlacementChange&) = default;
};
using PlacementChanges = SceneNodeMap<PlacementChange>;

// Quick looks only at the changed middle of each restated children list and
// leaves unchanged places out of the answer; full looks at every list entry
// and is run only to word the refusal of a revision quick refused.
enum class TreeMode { Quick, Full };

// The revision's working values the check reads; the walk marks of `listed`
// are its only writes.
struct TreeChange {
  std::span<const std::uint32_t> roots;
  std::span<const NewNode> nodes;
  ListedNodes& listed;
  const std::set<std::uint32_t>& removed;
};

support::Result<PlacementChanges, std::string> check_scene_tree(const HeldScene& held,
                                                                TreeChange change, TreeMode mode);

}  // namespace telso
