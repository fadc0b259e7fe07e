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
  return outer_.cached_derive(plan, derive, pc, depth);
}

EvalResult ScopeChainHost::read_router() {
  return outer_.read_router();
}

void ScopeChainHost::reset_notice() {}

std::optional<double> ScopeChainHost::now() {
  return outer_.now();
}

EvalResult ScopeChainHost::geometry(std::uint32_t, bool, const Value&, std::uint64_t pc) {
  return host_rules::refuse_geometry(pc);
}

EvalResult ScopeChainHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  return host_rules::read_chain_slot(chain_.get(), slot, record_reads_, outer_, pc);
}

EvalResult ScopeChainHost::derive_value(std::uint32_t derive, std::uint64_t pc) {
  return outer_.derive_value(derive, pc);
}

EvalResult ScopeChainHost::query_resource(std::uint32_t resource, std::uint8_t kind,
                                          std::uint64_t pc) {
  return outer_.query_resource(resource, kind, pc);
}

std::shared_ptr<const LinkedCode> ScopeChainHost::derive_body(std::uint32_t derive) {
  return outer_.derive_body(derive);
}

// The chain alone answers: the fill's code must not see the outlet's scopes.
ScopeDepth ScopeChainHost::scope_depth(bool has_scope, std::uint32_t scope) {
  constexpr std::uint16_t kDeepest = std::numeric_limits<std::uint16_t>::max();
  std::uint16_t counter = 0;
  for (const Scope* s = chain_.get(); s != nullptr; s = s->parent.get()) {
    if (has_scope && s->own_id == scope) return ScopeDepth{true, counter};
    if (counter == kDeepest) return ScopeDepth{false, kDeepest};
    ++counter;
  }
  return ScopeDepth{!has_scope, counter};
}

EvalResult ScopeChainHost::read_param(std::uint16_t index, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::BadParam, pc, index)};
}

EvalResult ScopeChainHost::read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) {
  const Scope* scope = scope_at_level(chain_.get(), level);
  if (scope != nullptr && scope->value) {
    if (auto value = read_scope_part(part, scope->index, &*scope->value)) return std::move(*value);
  }
  return support::Err{refusal(EvalErrorKind::BadScope, pc, level)};
}

EvalResult ScopeChainHost::read_index(std::uint16_t level, std::uint64_t pc) {
  return read_scope(ScopePart::Index, level, pc);
}

EvalResult ScopeChainHost::read_bound(std::uint16_t level, std::uint64_t pc) {
  return read_scope(ScopePart::Bound, level, pc);
}

EvalResult ScopeChainHost::read_item(std::uint16_t level, std::uint64_t pc) {
  return read_scope(ScopePart::Item, level, pc);
}

EvalStatus ScopeChainHost::write_slot(std::uint32_t slot, Value, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::WriteNotDeclared, pc, slot)};
}

EvalStatus ScopeChainHost::resource_command(std::uint32_t, std::uint8_t, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalResult ScopeChainHost::query_mutation(std::uint32_t mutation, std::uint8_t kind,
                                          std::uint64_t pc) {
  return outer_.query_mutation(mutation, kind, pc);
}

EvalResult ScopeChainHost::resource_failure(std::uint32_t resource, std::uint64_t pc) {
  return outer_.resource_failure(resource, pc);
}

EvalResult ScopeChainHost::mutation_failure(std::uint32_t mutation, std::uint64_t pc) {
  return outer_.mutation_failure(mutation, pc);
}

EvalStatus ScopeChainHost::send(std::uint32_t, std::uint32_t, std::vector<Value>,
                                std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalStatus ScopeChainHost::command(std::uint32_t, std::vector<Value>, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalStatus ScopeChainHost::write_router(Value state) {
  return outer_.write_router(std::move(state));
}

std::set<std::uint32_t>* ScopeChainHost::slot_reads() {
  return outer_.slot_reads();
}

}  // namespace telso
