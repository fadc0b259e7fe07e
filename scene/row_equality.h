// When two published records are the same: integer words by value, float
// words by numeric value (0 equals -0, a NaN equals nothing).
#pragma once

#include <cstdint>

#include "scene/held_scene.h"
#include "scene/side_tables.h"

namespace telso {

// Two rows of side table `table` (1..63): every record field and the text.
bool side_rows_equal(std::uint32_t table, const SideRow& a, const SideRow& b);

// Node records: node, generation, kind, flags, the four floats and the two
// children fields.
bool node_records_equal(const TelsoSceneNode& a, const TelsoSceneNode& b);

// A node's record and its children list element by element.
bool held_nodes_equal(const HeldNode& a, const HeldNode& b);

}  // namespace telso
