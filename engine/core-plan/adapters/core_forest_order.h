// CoreForestNodeOrder: the list forest's node order over the core store: the
// list nodes under the session's root in document order, and a node's
// position path from that root.
#pragma once

#include <functional>

#include "engine/core-plan/list_forest.h"
#include "engine/core/store/core_store.h"

namespace telso {

// A node's identity as the forest keys it, and back.
inline NodeIdentity forest_identity(CoreId node) { return node.identity_key(); }
inline CoreId core_node_of(NodeIdentity node) {
  return {static_cast<std::uint32_t>(node), static_cast<std::uint32_t>(node >> 32)};
}

class CoreForestNodeOrder final : public ForestNodeOrder {
 public:
  // `is_list` answers whether a node is a list node the forest has a record
  // of (the directory's records).
  CoreForestNodeOrder(const CoreStoreParts& store, CoreId root,
                      std::function<bool(NodeIdentity)> is_list)
      : store_(store), root_(root), is_list_(std::move(is_list)) {}

  // Each port gets a buffer of its own, dropped when the port is taken.
  std::vector<WindowPort> ordered_ports() override;
  std::optional<std::vector<std::uint32_t>> position_path(NodeIdentity node) override;

 private:
  const CoreStoreParts& store_;
  CoreId root_;
  std::function<bool(NodeIdentity)> is_list_;
};

}  // namespace telso
