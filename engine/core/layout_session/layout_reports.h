// The node facts contract handlers report to the layout driver: whether a
// node is covered, a leaf's natural size and a node's side records. Each
// begins with the sticky status and the phase rule, calls the driver and
// marks the layout input dirty.
#pragma once

#include <cstdint>

#include "engine/core-layout/layout_driver.h"
#include "engine/core/core_state.h"
#include "support/result.h"

namespace telso {

CoreStatus core_mark_covered_node(CoreCallContext& ctx, CoreId node, bool covered);

// Only images, media and the other leaves that size themselves (kinds 12,
// 14, 23 and 26) report one: 22 for others. A stale node is passed over.
CoreStatus report_natural_size(CoreCallContext& ctx, CoreId node, float width, float height);

CoreStatus set_node_side_record(CoreCallContext& ctx, CoreId node, const SideRecord& side,
                                const InsetContainerRecord& inset);

// What layout last stored for the node, flushing layout first when its input
// changed since the last flush (27 when no driver is attached). 31 for a
// node that is not live or that layout has not placed.
support::Result<NodeLayoutRecord, CoreStatus> node_layout_value(CoreCallContext& ctx, CoreId node);

}  // namespace telso
