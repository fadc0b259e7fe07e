// diff_side_tables: the side rows a change carries and the side-table rows
// it removes, found by comparing the scene the change is based on with the
// new one.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "scene/records.h"
#include "scene/side_tables.h"

namespace telso {

// Rows of `next` that `base` does not hold as they are (or that belong to a
// node in `removed`, which the receiver drops with all its rows) go into
// `carried`, which must be empty; rows of `base` that `next` lacks are
// appended to `removals` as {key, table}, except rows of removed nodes. The
// Entry table is keyed by entry and ignores `removed`.
void diff_side_tables(const SideTables& base, const SideTables& next,
                      const std::set<std::uint32_t>& removed,
                      std::vector<scene_row::Removal>& removals, SideTables& carried);

}  // namespace telso
