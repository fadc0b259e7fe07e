// What one revision's node records make for the checks of an apply: the new
// nodes, the listed nodes with their walk marks, and the test of whether a
// node exists once the revision is applied.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "scene/held_scene.h"

namespace telso {

struct NewNode {
  std::uint32_t id = 0;
  HeldNode node;
};

// One per node record: mark 1 when the record lists children, else 0 (the
// tree check's cycle walk sets 2), and the node its walk started from.
struct ListedNode {
  std::uint32_t mark = 0;
  std::uint32_t origin = 0;
};
using ListedNodes = SceneNodeMap<ListedNode>;

// A node exists after the revision when the revision carries its record, or
// when it is held and the revision does not remove it.
struct NodeExists {
  const HeldScene& held;
  const ListedNodes& listed;
  const std::set<std::uint32_t>& removed;

  bool operator()(std::uint32_t node) const {
    if (listed.count(node) != 0) return true;
    return held.nodes.count(node) != 0 && removed.count(node) == 0;
  }
};

}  // namespace telso
