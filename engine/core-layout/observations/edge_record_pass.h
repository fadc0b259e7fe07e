// The edge-record pass of the flush: every node with an edge record takes
// the side values of its nearest ancestors again, and a node whose record
// changed is restyled.
#pragma once

#include "engine/core-layout/unmount/store_retirement.h"
#include "engine/core/core_status.h"

namespace telso {

class CoreLayoutDriver;

struct EdgePassAnswer {
  bool done = true;  // false: the budget ran out; the pass starts over
  CoreStatus status = CoreStatus::Success;
  bool restyled = false;  // a layout node's style was replaced
};

// One budget unit per checkpoint: before each node, each step up through
// its ancestors, each node taken off the walk and each change applied. A
// pass the budget stops has changed nothing it would not change again, so
// the next call starts over.
EdgePassAnswer edge_record_pass(CoreLayoutDriver& driver, LayoutBudget& budget);

}  // namespace telso
