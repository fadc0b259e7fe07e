// The table layout pass: one table context expressed in the layout tree as
// grid containers (the table, or one anonymous box per run of parts) whose
// captions, groups, rows and cells sit on fixed grid lines.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core-layout/lib/driver_codes.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "layout/api/ids.h"
#include "layout/api/style_length.h"

namespace telso {

class CoreLayoutDriver;
class LayoutStore;

// The space the driver adds to a table's padding and uses for both gaps.
inline constexpr float kTableSpacing = 2.0f;  // points

// 255, or the status of a failed style conversion or mount style build. A
// key without a mount or a layout node answers 255 and changes nothing.
CoreStatus layout_table(CoreLayoutDriver& driver, CoreId table);

// `length` with `points` more; calc expressions are interned in the
// driver's store.
StyleLength add_points_to_length(CoreLayoutDriver& driver, StyleLength length, float points);

// Puts the listed children under `parent` at indexes 0, 1, ..., moving only
// those out of place; other children stay behind them in their old order.
void place_children_in_order(LayoutStore& store, NodeKey parent,
                             const std::vector<NodeKey>& children);

}  // namespace telso
