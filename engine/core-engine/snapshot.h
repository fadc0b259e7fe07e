// Snapshot: the host's copy of a session's scene (a HeldScene that revisions
// are applied to) and the query caches rebuilt or cleared at every apply.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/api/telso_scene.h"
#include "scene/held_scene.h"

namespace telso {

struct Snapshot {
  HeldScene scene;
  std::vector<std::uint32_t> last_roots;  // the roots of the last applied revision
  // Computed on first use after an apply; every apply clears the flags.
  std::vector<std::uint32_t> all_nodes;
  std::unordered_map<std::uint32_t, std::int64_t> places;  // each node's index in all_nodes
  bool all_nodes_ready = false;
  std::vector<std::uint32_t> key_view_order;
  bool key_view_order_ready = false;
  std::vector<TelsoSceneEntry> entries;             // sorted; rebuilt at every apply
  std::optional<std::string> last_accessible_name;  // kept until the next name query
  std::string last_error;
  std::set<std::uint32_t> alert_dialogs;  // nodes whose authored role is alertdialog
};

}  // namespace telso
