// The core's undo log: the writers that record a prior value before each
// change, and the replay that restores them newest first.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/core_state.h"

namespace telso {

struct UndoResult {
  bool trapped = false;
  CoreStatus code = CoreStatus::Success;
};

// Replays and removes every undo entry above `position`, last first. The
// first entry that cannot be replayed stops the replay with its code; the
// entries above it stay replayed.
UndoResult undo_to_checkpoint(DeltaLog& log, std::uint64_t position, CoreState& core);

// ---- Writers: each records the prior value, then makes the change ---------

// A node slot; a page the slot table lacks is made (and logged) first.
CoreStatus write_node_slot(CoreState& core, std::uint32_t index, const NodeSlot& slot);
// A name directory entry under its hash; none removes it.
CoreStatus write_name(CoreState& core, std::uint64_t hash, std::optional<NameEntry> entry);
// A node's layout-side record, saved once per (turn stamp, undo base).
CoreStatus write_layout_record(CoreState& core, std::uint32_t index,
                               const SeamLayoutRecord& record);
// Before record `index` changes in place: saves it (and its first-change
// stamp) the first time it changes in the turn, so that roll-back restores
// it; a later change in the same turn saves nothing.
void save_layout_record_change(DeltaLog& log, std::uint32_t index,
                               const SeamLayoutRecord& current);
CoreStatus write_root_font(CoreState& core, std::array<std::uint32_t, 2> root_font);
CoreStatus write_safe_area(CoreState& core, const std::array<float, 4>& insets);
CoreStatus write_environment_block(CoreState& core, std::optional<EnvironmentMetrics> block);
CoreStatus write_viewport(CoreState& core, const std::array<float, 2>& viewport);
// A node's handle pair, saved once per (turn stamp, undo base).
CoreStatus write_handle_pair(CoreState& core, std::uint32_t index, const HandlePair& pair);

}  // namespace telso
