// Readers of the published tree state for code outside a turn: the snapshot
// of a scene delta, a node's child order in the children trie, and the
// host's transform rows in 1/64 pt.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/scene_change_set.h"

namespace telso {

// A consistent view of the live scene: every shared reference it holds is
// counted once more, and released once when the snapshot goes.
SceneDelta snapshot_plan_state(const SceneDelta& live);

// The value stored for node (index, generation) in a children trie, or none.
const std::shared_ptr<const Typed>* directory_trie_find_tree(
    const Directory<std::shared_ptr<const Typed>>& trie, std::uint32_t index,
    std::uint32_t generation);

// The host's geometry rows: five rows of four lengths in points.
struct TransformRows {
  std::uint8_t flag = 0;  // bit 0: present
  std::array<std::array<float, 4>, 5> rows = {};
};
struct TransformRows64 {
  std::uint32_t present = 0;
  std::array<std::array<std::int32_t, 4>, 5> rows = {};
  friend bool operator==(const TransformRows64&, const TransformRows64&) = default;
};

// Each length times 64, halves away from zero; none when the rows are
// absent or any length is negative, not finite or too large.
std::optional<TransformRows64> convert_transform_rows(const TransformRows& rows);

}  // namespace telso
