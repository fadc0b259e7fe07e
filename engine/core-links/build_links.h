// The links record of a build: each subsystem's entries put into one
// ContractLinks beside the build's pre-linked routine table.
#pragma once

#include <span>

#include "engine/core-eval/contract_links.h"
#include "engine/core-eval/linked_routines.h"

namespace telso {

// The machine's entries (evaluator, routine lookup, probes, value and string
// routines), the route table and the region entries. `routines` and the
// answer of `all_bodies_linked` come from the generated table.
ContractLinks build_contract_links(std::span<const LinkedRoutine> routines, bool all_bodies_linked);

}  // namespace telso
