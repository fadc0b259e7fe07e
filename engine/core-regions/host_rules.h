// The answers region-side hosts share beyond RegionSideHost's refusals: the
// refusal record, slot reads through the scope chain, scope reads asked of
// the outer host, and a depth reported one scope further out.
#pragma once

#include <cstdint>
#include <limits>
#include <set>

#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/scope.h"

namespace telso::host_rules {

inline EvalError refusal(EvalErrorKind kind, std::uint64_t pc, std::uint64_t detail = 0) {
  return eval_error_at(kind, pc, detail);
}

// Slots the scopes define shadow the outer host's; a hit is recorded in the
// caller's read set when the host records reads and the caller keeps one.
inline EvalResult read_chain_slot(const Scope* chain, std::uint32_t slot, bool record_reads,
                                  EvalHost& outer, std::uint64_t pc) {
  if (const Value* value = find_scope_slot(chain, slot)) {
    if (record_reads) {
      if (std::set<std::uint32_t>* reads = outer.slot_reads()) reads->insert(slot);
    }
    return *value;
  }
  return outer.read_slot(slot, pc);
}

// The scope read `part` asked of the outer host at its own `level`.
inline EvalResult read_outer_scope(EvalHost& outer, ScopePart part, std::uint16_t level,
                                   std::uint64_t pc) {
  if (part == ScopePart::Index) return outer.read_index(level, pc);
  if (part == ScopePart::Bound) return outer.read_bound(level, pc);
  return outer.read_item(level, pc);
}

// The outer host's answer seen from one scope further in; a depth that no
// longer fits is not live.
inline ScopeDepth one_level_out(ScopeDepth outer) {
  if (!outer.live) return outer;
  if (outer.depth == std::numeric_limits<std::uint16_t>::max())
    return ScopeDepth{false, outer.depth};
  return ScopeDepth{true, static_cast<std::uint16_t>(outer.depth + 1)};
}

}  // namespace telso::host_rules
