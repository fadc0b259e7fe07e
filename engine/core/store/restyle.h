// Recomputing the computed styles of a node and its subtree through the
// style model's cascade, parents before children.
#pragma once

#include <vector>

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

// Recomputes `node` against its parent's computed style, then every node
// below it; a record whose computed style is unchanged is not written. The
// first failing computation is answered and the nodes after it are left.
CoreStatus restyle_subtree(CoreStoreParts& store, CoreId node);

}  // namespace telso
