// The inset pass of the flush and what it reads: where a node lies in its
// inset container (the container walk), how far the unsafe bands reach into
// it (its safe-area record) and how far the inset rows intrude into its box
// (its local insets). A changed record restyles the node.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core-layout/observations/inset_amounts.h"
#include "engine/core-layout/observations/observation_store.h"
#include "engine/core-layout/unmount/store_retirement.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"

namespace telso {

class CoreLayoutDriver;

// The node's position in its inset container (saturating sums of mount
// positions, with shift-mode bottom amounts), the container's size, insets,
// flag word and keyboard, and for the viewport the environment's five inset
// rows when the node reads local insets. Invalid for an unknown node, and
// when an ancestor's box has an overflow record.
ContainerFrame container_walk(const CoreLayoutDriver& driver, CoreId node);

// The node's local inset record afresh, or none when it has no record, is
// not placed, has no valid container walk, or its values are unchanged.
std::optional<LocalInsetRecord> compute_local_insets(const CoreLayoutDriver& driver, CoreId node);

// What the passes of one flush share: the sides whose amounts fell to
// nothing (so that they keep their mask bit when they come back) and the
// nodes to publish again because their shift-mode amount moved them.
struct InsetPassMemory {
  NodeKeyed<std::uint8_t> side_memory;
  std::vector<CoreId> publish;
};

struct InsetPassAnswer {
  bool done = true;  // false: the budget ran out; the pass starts over
  CoreStatus status = CoreStatus::Success;
  bool restyled = false;  // a layout style changed, or a node moved
};

// One budget unit before each record considered and each update applied.
InsetPassAnswer inset_pass(CoreLayoutDriver& driver, LayoutBudget& budget, InsetPassMemory& memory);

}  // namespace telso
