/*
 * Answers plan code's reads from a captured chain of scopes. A derive found in the chain wins over
 * the outer host's, slot reads are given both the chain and the outer host, and scope depths and
 * scope parts come from the chain alone. The chain is held by reference, so it must outlive the
 * host.
 */
#include "engine/core-regions/scope_chain_host.h"

#include <limits>
#include <utility>

#include "engine/core-regions/host_rules.h"

namespace telso {

using host_rules::refusal;

support::Result<std::optional<Value>, EvalError> ScopeChainHost::cached_derive(
    const Plan& plan, std::uint32_t derive, std::uint64_t pc, std::uint32_t depth) {
  if (const Value* found = find_scope_derive(chain_.get(), derive))
    return std::optional<Value>(*found);
  return outer().cached_derive(plan, derive, pc, depth);
}

EvalResult ScopeChainHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  return host_rules::read_chain_slot(chain_.get(), slot, record_reads_, outer(), pc);
}

// The chain alone answers: the fill's code must not see the outlet's scopes.
ScopeDepth ScopeChainHost::scope_depth(bool has_scope, std::uint32_t scope) {
  constexpr std::uint16_t kDeepest = std::numeric_limits<std::uint16_t>::max();
  std::uint16_t counter = 0;
  for (const Scope* s = chain_.get(); s != nullptr; s = s->parent.get()) {
    if (has_scope && s->own_id == scope) return ScopeDepth{true, counter};
    // Stops before the 16-bit counter could wrap to 0 and name a wrong level.
    if (counter == kDeepest) return ScopeDepth{false, kDeepest};
    ++counter;
  }
  // With no scope asked for, this answers true and the chain's length, 3 for three scopes;
  // otherwise the scope was not found.
  return ScopeDepth{!has_scope, counter};
}

EvalResult ScopeChainHost::read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) {
  const Scope* scope = scope_at_level(chain_.get(), level);
  if (scope != nullptr && scope->value) {
    if (auto value = read_scope_part(part, scope->index, &*scope->value)) return std::move(*value);
  }
  return support::Err{refusal(EvalErrorKind::BadScope, pc, level)};
}

}  // namespace telso
