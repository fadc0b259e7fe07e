// The questions asked of a held scene: tree links, listings in document
// order, inertness, target acceptance, roles and accessible names, entries,
// the window title, scroll extents and the host's presentation refusal.
// None of them changes the scene, and none recurses over the node tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/held_scene.h"
#include "scene/records.h"

namespace telso {

// The held row of a side table, keyed by node (by visit for the Entry table).
const SideRow* side_row(const HeldScene& held, std::uint32_t table, std::uint64_t key);

std::optional<std::uint32_t> snapshot_parent(const HeldScene& held, std::uint32_t node);

// Whether the node itself is covered: a `Covered` row with `whole` set
// (ignored for `exempt` when `exemption` is set), or a node of an inactive
// entry.
bool node_covered(const HeldScene& held, std::uint32_t node, bool exemption, std::uint32_t exempt);

// Whether the node or an ancestor makes it inert: covering (when
// `check_covering`) anywhere up the chain, the inert flag (when
// `check_flag`) up to and including the nearest node of an active modal
// entry.
bool inert_walk(const HeldScene& held, std::uint32_t node, bool check_flag, bool check_covering,
                bool exemption, std::uint32_t exempt);

// `inert_walk` with each check made only when the scene has something it
// could find.
bool snapshot_inert(const HeldScene& held, std::uint32_t node);
bool covered_by_ancestors(const HeldScene& held, std::uint32_t node);
bool inert_by_flag(const HeldScene& held, std::uint32_t node);

// The node and its descendants, each before its children. With
// `skip_inert`, covered subtrees and inert nodes are left out.
std::vector<std::uint32_t> list_subtree(const HeldScene& held, std::uint32_t node, bool skip_inert);
// Every held node reachable from the roots, each before its children.
std::vector<std::uint32_t> all_nodes(const HeldScene& held);
// The nodes that take keyboard focus in turn: `list_subtree` of each root
// with inert nodes left out.
std::vector<std::uint32_t> key_view_order(const HeldScene& held);

// A target stamped with `revision` for the node at `generation`.
bool snapshot_accepts_target(const HeldScene& held, std::uint64_t revision, std::uint32_t node,
                             std::uint32_t generation);

// None for a node the scene does not hold, or a kind without a role.
std::optional<std::uint32_t> node_role(const HeldScene& held, std::uint32_t node);
// None for a node the scene does not hold.
std::optional<std::string> accessible_name(const HeldScene& held, std::uint32_t node);

// The Entry rows by order (its top bit aside), then by visit.
std::vector<TelsoSceneEntry> snapshot_entries(const HeldScene& held);

// The node whose document title names the window; `all` is `all_nodes`.
std::optional<std::uint32_t> window_title_node(const HeldScene& held,
                                               const std::vector<std::uint32_t>& all);

// A node's scrollable width and height, and the content's own height as
// the answer; all 0 for a node the scene does not hold.
struct ScrollExtent {
  float width = 0;
  float height = 0;
  float answer = 0;
};
ScrollExtent scroll_extent(const HeldScene& held, std::uint32_t node);

// The host names a host presents scenes with, by index.
inline constexpr std::string_view kSceneHostNames = "uikit painted appkit";
// The text with which host `host` refuses a node kind or role it does not
// present; `name` is the kind's or role's name, none for a value outside
// the scene's tables.
std::string presentation_refusal_text(std::uint32_t host, std::uint32_t node,
                                      std::optional<std::string_view> name);

}  // namespace telso
