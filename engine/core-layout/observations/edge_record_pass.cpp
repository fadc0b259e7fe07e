/*
 * Recomputes stored edge records by walking from each node up its mount parents, then folding the
 * side records met on the way back down. Results are kept per node, so ancestors shared by several
 * nodes are walked once. Differences are collected first and applied in a second loop, which
 * stores the new record before rebuilding the mount's style, so a style function evaluated during
 * that build reads the new values.
 */
#include "engine/core-layout/observations/edge_record_pass.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/lib/core_layout_driver.h"

namespace telso {

namespace {

// The record a node passes down: A from its side record, B once any side
// record on the way had tag 1, and the edges of its inset container record.
EdgeRecord passed_down(EdgeRecord running, const SideRecord& side,
                       const InsetContainerRecord* container) {
  // A is replaced at each side record, while B outlives records with tag 0: after (A 10, B 5) with
  // tag 1, a child record with tag 0 and A 20 passes down A 20, B 5. Edges are not inherited past
  // a node that has a side record.
  running.a = static_cast<std::int32_t>(side.value_a);
  if (side.tag == 1) {
    running.b = static_cast<std::int32_t>(side.value_b);
  }
  running.edges.reset();
  if (container && container->container_word != 0)
    running.edges = EdgeRecord::Edges{container->left_edge, container->right_edge};
  return running;
}

}  // namespace

EdgePassAnswer edge_record_pass(CoreLayoutDriver& driver, LayoutBudget& budget) {
  const ObservationStore* store = driver.observations();
  if (!store || store->edges.empty()) return {};
  std::vector<CoreId> nodes;
  for (const auto& [node, record] : store->edges) nodes.push_back(node);

  NodeKeyed<EdgeRecord> computed;
  std::vector<std::pair<CoreId, EdgeRecord>> changes;
  for (CoreId node : nodes) {
    if (!budget.take()) return {false};
    std::vector<CoreId> walk;
    EdgeRecord running;
    for (std::optional<CoreId> at = node; at;) {
      if (!budget.take()) return {false};
      if (auto done = computed.find(*at); done != computed.end()) {
        running = done->second;
        break;
      }
      walk.push_back(*at);
      const auto side = store->sides.find(*at);
      // A tag 1 record sets both A and B, and edges are reset at any side record, so nothing
      // further up can change the result.
      if (side != store->sides.end() && side->second.tag == 1) break;
      const MountRecord* mount = driver.find_mount(*at);
      at = mount ? mount->parent : std::nullopt;
    }
    // The walk was gathered from the node upwards, so it is folded in reverse, ancestors first.
    // Nodes without a side record hand the running record on unchanged.
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
      if (!budget.take()) return {false};
      if (auto side = store->sides.find(*it); side != store->sides.end()) {
        const auto container = store->containers.find(*it);
        running = passed_down(running, side->second,
                              container != store->containers.end() ? &container->second : nullptr);
      }
      computed[*it] = running;
    }
    // The node is either found in computed at once or is the first entry of its walk, so this
    // lookup cannot miss.
    const EdgeRecord& result = computed.at(node);
    if (result != store->edges.at(node)) changes.emplace_back(node, result);
  }

  // The driver is untouched up to here, so a budget stop above discards only local results. The
  // changes are copies, and store is not read again once writing begins.
  EdgePassAnswer answer;
  for (const auto& [node, record] : changes) {
    if (!budget.take()) return {false};
    driver.writable_observations().edges[node] = record;
    const MountRecord* mount = driver.find_mount(node);
    if (!mount || !mount->layout || !mount->style) continue;
    const NodeKey layout = *mount->layout;
    // Modal content keeps the size of its chain's root.
    const bool modal = (mount->kind == 13 || mount->kind == 22) && mount->side;
    auto built = build_mount_style(driver, node, mount->kind, *mount->style,
                                   modal ? mount->side->width : 0, modal ? mount->side->height : 0);
    if (!built.ok()) return {true, built.error(), answer.restyled};
    if (restyle_layout_node(driver.store(), layout, built.value().layout)) answer.restyled = true;
  }
  return answer;
}

}  // namespace telso
