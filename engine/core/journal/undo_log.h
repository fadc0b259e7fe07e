// The core's undo log: the writers that record a prior value before each
// change, and the replay that restores them newest first.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/core_state.h"
#include "support/result.h"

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
void save_layout_record_change(DeltaLog& log, std::uint32_t index, const SeamLayoutRecord& current);
// Whether layout record `index` still carries the current turn's first-change
// stamp.
bool layout_record_changed_in_turn(const DeltaLog& log, std::uint32_t index);
CoreStatus write_root_font(CoreState& core, std::array<std::uint32_t, 2> root_font);
CoreStatus write_safe_area(CoreState& core, const std::array<float, 4>& insets);
CoreStatus write_environment_block(CoreState& core, std::optional<EnvironmentMetrics> block);
CoreStatus write_viewport(CoreState& core, const std::array<float, 2>& viewport);
// Before a node's handle pair changes: makes its page (logged) and saves the
// pair with its handles the first time it changes in the turn; answers
// whether this was that first time. 24 for an index of 65,536 or more.
support::Result<bool, CoreStatus> save_handle_pair_change(CoreState& core, std::uint32_t index);
// A node's handle pair, saved once per (turn stamp, undo base).
CoreStatus write_handle_pair(CoreState& core, std::uint32_t index, HandlePair pair);

}  // namespace telso
