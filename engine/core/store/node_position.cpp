/*
 * Finds child positions by walking sibling and parent links: upward from one node, or downward
 * over the whole tree under a root. Positions are counted from the links at each call and stored
 * nowhere, so a result holds only until the tree changes.
 */
#include "engine/core/store/node_position.h"

#include <algorithm>

namespace telso {

std::optional<std::vector<std::uint32_t>> node_position_path(const CoreStoreParts& store,
                                                             CoreId root, CoreId node) {
  if (live_node(store, root) == nullptr) return std::nullopt;
  std::vector<std::uint32_t> path;
  CoreId at = node;
  while (at != root) {
    const NodeRecord* record = live_node(store, at);
    if (record == nullptr || record->attachment != NodeAttachment::Attached) return std::nullopt;
    std::uint32_t position = 0;
    // The third child has two previous siblings and gets 2.
    for (NodeLink l = record->previous; l.present; l = live_node(store, l.id)->previous) {
      ++position;
    }
    path.push_back(position);
    at = record->parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<PositionedNode> nodes_in_document_order(const CoreStoreParts& store, CoreId root) {
  std::vector<PositionedNode> out;
  if (live_node(store, root) == nullptr) return out;
  // An explicit stack: nesting depth costs no call depth.
  struct Frame {
    NodeLink child;
    std::uint32_t position = 0;
  };
  out.push_back({root, {}});
  std::vector<std::uint32_t> path;
  std::vector<Frame> stack{{live_node(store, root)->first_child, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (!top.child.present) {
      stack.pop_back();
      // The root's own frame adds no position, so path is already empty when it ends.
      if (!path.empty()) path.pop_back();
      continue;
    }
    const CoreId child = top.child.id;
    const NodeRecord* record = live_node(store, child);
    // The frame is advanced before the push below, which may reallocate the stack and leave top
    // dangling.
    top.child = record->next;
    path.push_back(top.position++);
    out.push_back({child, path});
    stack.push_back({record->first_child, 0});
  }
  return out;
}

}  // namespace telso
