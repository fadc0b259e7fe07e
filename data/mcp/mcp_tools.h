// The MCP tool catalogue: the seven tools agents may call, with their
// descriptions, input schemas and behaviour hints.
#pragma once

#include "support/json_value.h"

namespace sonvale {

// The answer of tools/list's `tools`: seven tool objects in catalogue order.
support::JsonValue all_tools_schema();
// The eight shared filter properties of the meeting tools.
support::JsonValue::Object filters_properties();
// `limit` (1..max, "Default {}.") and `offset` (from 0).
support::JsonValue::Object paging_properties(int default_limit, int max_limit);
support::JsonValue read_only_annotations();

}  // namespace sonvale
