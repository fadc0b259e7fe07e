/*
 * Walks the core store's tree from the root in document order and turns the list nodes met into
 * window ports, so nodes cut off from the root get neither a port nor a path.
 */
#include "engine/core-plan/adapters/core_forest_order.h"

#include "engine/core/store/node_position.h"

namespace telso {

std::vector<WindowPort> CoreForestNodeOrder::ordered_ports() {
  std::vector<WindowPort> ports;
  for (PositionedNode& at : nodes_in_document_order(store_, root_)) {
    const NodeIdentity node = forest_identity(at.node);
    if (!is_list_(node)) continue;
    ports.push_back({std::make_shared<std::vector<std::uint8_t>>(), node, std::move(at.path)});
  }
  return ports;
}

std::optional<std::vector<std::uint32_t>> CoreForestNodeOrder::position_path(NodeIdentity node) {
  return node_position_path(store_, root_, core_node_of(node));
}

}  // namespace telso
