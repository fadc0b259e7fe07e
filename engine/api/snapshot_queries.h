// The questions the host asks of a held scene: tree links, listings in
// document order, inertness, target acceptance, roles and accessible names,
// entries, the window title and scroll extents. None of them changes the
// scene.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/telso_scene.h"
#include "scene/held_scene.h"

namespace telso {

// The held row of a side table, keyed by node (by visit for the Entry table).
const SideRow* side_row(const HeldScene& held, std::uint32_t table, std::uint64_t key);

std::optional<std::uint32_t> snapshot_parent(const HeldScene& held, std::uint32_t node);

// Every held node reachable from the roots, each before its children.
std::vector<std::uint32_t> all_nodes(const HeldScene& held);
// The nodes that take keyboard focus in turn: covered and inert subtrees left
// out.
std::vector<std::uint32_t> key_view_order(const HeldScene& held);

bool snapshot_inert(const HeldScene& held, std::uint32_t node);
// A target stamped with `revision` for the node at `generation`.
bool snapshot_accepts_target(const HeldScene& held, std::uint64_t revision, std::uint32_t node,
                             std::uint32_t generation);

// None for a node the scene does not hold, or a kind without a role.
std::optional<std::uint32_t> node_role(const HeldScene& held, std::uint32_t node);
std::optional<std::string> accessible_name(const HeldScene& held, std::uint32_t node);

// The Entry rows by order (its top bit aside), then by visit.
std::vector<TelsoSceneEntry> snapshot_entries(const HeldScene& held);

// The node whose document title names the window; `all` is all_nodes.
std::optional<std::uint32_t> window_title_node(const HeldScene& held,
                                               const std::vector<std::uint32_t>& all);

struct ScrollExtent {
  float width = 0;
  float height = 0;
  float answer = 0;
};
ScrollExtent scroll_extent(const HeldScene& held, std::uint32_t node);

}  // namespace telso
