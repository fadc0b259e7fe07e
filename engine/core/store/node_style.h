// A node's own style entries as contract handlers write them, and the
// restyle of a node that may share the computed style of a peer whose style
// inputs all equal its own.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/store/core_store.h"
#include "engine/core/style_ir/node_style_write.h"

namespace telso {

// Sets, replaces or removes (mode 0xFFFF) the node's entry for `key`. An
// absent entry removed or an equal write again answers 255 and schedules
// nothing. A write to the context's current node while it has a pending
// restyle only combines into it; any other change restyles the node at once.
// 31 for a node that is not live; 29 for a key or value the entry refuses.
CoreStatus set_node_style_entry(CoreCallContext& ctx, CoreId node, std::uint16_t key,
                                const StyleWrite& write);

// Recomputes the node's styles and its subtree's. With a peer whose style
// inputs (kind, declaration table, state flags, class list, own entries and
// style parent) all equal the node's, the node takes the peer's computed
// style instead of computing its own.
CoreStatus apply_named_style(CoreCallContext& ctx, CoreId node, std::optional<CoreId> peer);

// Whether `node` may take `peer`'s computed style as its own.
bool may_share_computed_style(const CoreStoreParts& store, CoreId node, CoreId peer);

// The node's own write for `key`; none for a stale node or an absent entry.
std::optional<StyleWrite> node_style_value(const CoreStoreParts& store, CoreId node,
                                           std::uint16_t key);

// Applies the context's pending restyle of its current node (light or full:
// the node and its subtree are recomputed from their entries) and leaves it
// at "nothing yet"; 255 at once when nothing is pending. A body calls it
// when it is done with its current node.
CoreStatus settle_pending_restyle(CoreCallContext& ctx);

// 1 for a node without a style parent; 0 for one hidden by a display-none
// subtree; otherwise 1 when its live parent has no style parent itself. 0
// for a node that is not live (or whose parent is not).
std::uint8_t node_is_unparented_visible(const CoreStoreParts& store, CoreId node);

}  // namespace telso
