// Recomputing the computed styles of a node and its subtree through the
// style model's cascade, parents before children.
#pragma once

#include <vector>

#include "engine/core/core_state.h"
#include "engine/core/store/core_store.h"
#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_compute.h"

namespace telso {

// The cascade's rules for a node's declaration table, in table order: form
// 0 a literal, form 1 a literal that is not the node's own setting, form 2
// a token reference (its number) falling back to its value.
std::vector<StyleRule> style_rules_of(const StyleDeclarationTable& table);

// The computed style of a new node under `parent` (none for a root), from
// the cache when an entry has the same inputs, else computed and cached.
support::Result<std::shared_ptr<const ComputedStyle>, CoreStatus> cached_computed_style(
    CoreStoreParts& store, const std::shared_ptr<const StyleDeclarationTable>& style,
    std::uint32_t kind, const NodeRecord* parent);

// What the walk tells beyond the store: the layout seam's font hook,
// environment registry and dirty flag (none for a store without a layout
// session: then no hook is called), and the nodes it visited when asked.
// `ready`: the first node's computed style, already known (a peer's it may
// share), in place of computing it.
struct RestyleWalk {
  LayoutSeam* seam = nullptr;
  std::vector<CoreId>* visited = nullptr;
  std::shared_ptr<const ComputedStyle> ready = nullptr;
};

// A node's own style entry as the cascade reads it: mode 0 a literal, 1 a
// literal that is not the node's own setting, 2 a token reference.
InlineStyleEntry inline_entry_of(const NodeStyleEntry& entry);

// Sets the node's third state flag to `flag` and answers whether a rule
// conditioned on it (index class 2 of its declarations) applies with one
// value and not with the other; the same flag again answers false. The
// caller journals the record first.
bool style_entries_in(const StyleDeclarationTable* table, NodeRecord& record, bool flag);

// Recomputes `node` against its parent's computed style, then each child
// whose inherited groups meet what changed; a node whose computed style is
// unchanged is not written and its children are not visited. A new style
// not layout-equal to the old one is told to the driver's mount and marks
// the seam dirty. Equal new styles share one interned copy. The first
// failure is answered and the nodes after it are left.
CoreStatus compute_node_styles(CoreStoreParts& store, CoreId node, RestyleWalk walk = {});

// The style links' node entry over a session's state: recomputes `node` and
// its subtree (through the state's layout seam) and writes the node's
// computed style into `out`. 31 (StaleSlot) for a node that is not live or
// a state without a store; the walk's failure otherwise, `out` untouched.
CoreStatus restyle_node_into(CoreState& state, CoreId node, ComputedStyle& out);

// A counted reference to `style`: the driver's copy when it is equal, else
// one of the recently interned styles when equal, else a new one that
// replaces the oldest slot (journalled as undo kind 14).
std::shared_ptr<const ComputedStyle> intern_computed_style(
    CoreStoreParts& store, ComputedStyle style,
    const std::shared_ptr<const ComputedStyle>& driver_copy);

}  // namespace telso
