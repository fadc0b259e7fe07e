// apply_splices: applies one recorded batch to a child list's state,
// checking the batch's identity, version, positions and counts first.
#pragma once

#include "engine/core/core_status.h"
#include "engine/core/splice_batch.h"
#include "engine/core/splices/child_list_state.h"
#include "support/result.h"

namespace telso {

// The new state, sharing every unchanged subtree with `state`, which is left
// as it was. 32 for a batch of another identity or base version, a new
// version not above the state's, a failed expectation, or a position, range
// or target outside the list; 30 when the list would pass 4,294,967,295
// entries.
support::Result<ChildListState, CoreStatus> apply_splices(const ChildListState& state,
                                                          const SpliceBatch& batch);

// Whether the new list equals the list it replaces, entry for entry: as
// long, every kept run at its own base position, every new position holding
// the id the old list held there.
bool splice_list_unchanged(const Rope& changes, const Rope& old_ids, const Rope& new_ids);

}  // namespace telso
