// A node's slot values: what the bindings of the row template a list row's
// node was made from left on it, one value per binding in template order.
// The rows code reads them to rewrite only a row's changed leaves.
#pragma once

#include <vector>

#include "engine/core/store/core_store.h"

namespace telso {

// The live node's slot values (empty when it has none); StaleSlot for a node
// that is not live.
support::Result<std::vector<Value>, CoreStatus> node_slot_values(const CoreStoreParts& store,
                                                                 CoreId node);

// Replaces a live node's slot values, journalled with the node record, so a
// failed turn takes them back. 31 for a node that is not live; the sticky
// status and the demand-phase rule as every node write.
CoreStatus write_node_slots(CoreCallContext& ctx, CoreId node, std::vector<Value> values);

}  // namespace telso
