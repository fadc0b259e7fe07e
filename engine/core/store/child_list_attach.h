// Giving a live container node its own children list.
#pragma once

#include "engine/core/store/core_store.h"

namespace telso {

// Registers a new, empty children list for `node` in the store's directory of
// children lists (journalled with the keyed snapshot, so a failed turn drops
// it). 17 in a demand phase; 32 when the node's slot is not live or the node
// already has a list; 22 for a stale node record or a kind that takes no
// children. Every failure becomes the context's sticky status.
CoreStatus attach_child_list(CoreCallContext& ctx, CoreId node);

}  // namespace telso
