// The answers every region-side host shares: the refusals of writes,
// commands, parameters and geometry, slot reads through the scope chain, and
// a depth reported one scope further out.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/scope.h"

namespace telso::host_rules {

inline constexpr std::string_view kGeometryCapability = "geometry";

inline EvalError refusal(EvalErrorKind kind, std::uint64_t pc, std::uint64_t detail = 0) {
  return eval_error_at(kind, pc, detail);
}

inline EvalResult refuse_geometry(std::uint64_t pc) {
  EvalError e = refusal(EvalErrorKind::MissingCapability, pc);
  e.text = kGeometryCapability;
  return support::Err{std::move(e)};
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

// The outer host's answer seen from one scope further in; a depth that no
// longer fits is not live.
inline ScopeDepth one_level_out(ScopeDepth outer) {
  if (!outer.live) return outer;
  if (outer.depth == std::numeric_limits<std::uint16_t>::max())
    return ScopeDepth{false, outer.depth};
  return ScopeDepth{true, static_cast<std::uint16_t>(outer.depth + 1)};
}

}  // namespace telso::host_rules
