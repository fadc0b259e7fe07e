// A node's paint choices: the variant index a painted binding chose, kept
// under the property's key in the Choices of the node's extras. A turn
// records a choice as a change record; its commit writes the extras.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/core_id.h"
#include "engine/core/core_state.h"

namespace telso {

// Appends the change record (kind 3) that sets the node's choice under
// `key` when the turn commits.
void record_node_choice(CoreState& core, CoreId node, std::uint16_t key, std::uint32_t value);

// The committed choice under `key`; none for a node that is not there with
// this generation, a node without extras or without that choice.
std::optional<std::uint32_t> node_choice(const CoreState& core, CoreId node, std::uint16_t key);

}  // namespace telso
