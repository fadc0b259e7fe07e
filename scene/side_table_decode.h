// decode_side_tables: every row of a revision's side tables checked (ranges,
// texts, keyframe wires, one row per key) and decoded into a fresh
// SideTables.
#pragma once

#include <string>

#include "scene/revision.h"
#include "scene/side_tables.h"
#include "support/result.h"

namespace telso {

// Every table is walked once in row order; a failing row is left out and
// decoding goes on, and the last failing row's message is the answer.
support::Result<SideTables, std::string> decode_side_tables(const Revision& revision);

}  // namespace telso
