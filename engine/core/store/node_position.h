// Where a node stands in the tree: its position path from a root, and the
// nodes under a root in document order with their paths.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/store/core_store.h"

namespace telso {

// The child positions (0 for the first child) from `root` down to `node`;
// empty for the root itself. None when the node is not live or does not
// stand under `root` (detached, or under another root).
std::optional<std::vector<std::uint32_t>> node_position_path(const CoreStoreParts& store,
                                                             CoreId root, CoreId node);

struct PositionedNode {
  CoreId node;
  std::vector<std::uint32_t> path;
};

// `root` and every node under it, in document order (a parent before its
// children, siblings in order); nothing for a root that is not live.
std::vector<PositionedNode> nodes_in_document_order(const CoreStoreParts& store, CoreId root);

}  // namespace telso
