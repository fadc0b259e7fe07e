// The restyle of every node that uses a named text style, after the body
// text size changed.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/store/restyle.h"
#include "engine/core/style_ir/named_text_style.h"

namespace telso {

// Recomputes each node of the set but those skipped, in increasing slot
// order; the walk's seam goes to the first computation only. 31 when a node
// of the set is no longer live; the first failing computation's status stops
// the walk.
CoreStatus restyle_named_nodes(CoreStoreParts& store, const NamedNodeSet& set,
                               std::span<const std::uint32_t> skip, RestyleWalk walk);

}  // namespace telso
