// The side-row pass: one walk over side tables 1..63 that relates a
// revision's decoded rows and removals to the held rows, run first to check
// (changing nothing) and then, once every check of the revision has passed,
// to apply.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "scene/records.h"
#include "scene/revision_nodes.h"
#include "scene/side_tables.h"
#include "support/result.h"

namespace telso {

enum class SideRowMode { Check, Apply };

// What a side-row pass relates: the revision's rows (emptied by an apply),
// its removals in revision order with the set of tables they name (bit t for
// table t), and the nodes it removes.
struct SideRowChange {
  SideTables& rows;
  std::span<const scene_row::Removal> removals;
  std::uint64_t removal_tables = 0;
  const std::set<std::uint32_t>& removed_nodes;
};

// Check mode reports the error of the highest failing table: within a table
// the first failing removal, else the first row whose node does not exist.
// Apply mode cannot fail; it runs only after check mode passed on the same
// inputs and after the removed nodes' rows are gone.
support::Status<std::string> side_row_pass(SideTables& held, SideRowChange change,
                                           const NodeExists& node_exists, SideRowMode mode);

enum class SideRowFault { NoNode, NotHeld };

// "{table} row of {node} has no node; publish it" or
// "removes {table} {key}, not held; republish whole".
std::string side_row_message(std::uint32_t table, std::uint64_t value, SideRowFault fault);

}  // namespace telso
