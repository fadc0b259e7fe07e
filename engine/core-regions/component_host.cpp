#include "engine/core-regions/component_host.h"

#include <utility>

#include "engine/core-regions/host_rules.h"
#include "engine/core-regions/region_host.h"
#include "support/check.h"

namespace telso {

using host_rules::refusal;

ComponentHost::ComponentHost(EvalHost& outer, CodeRunner& runner, ComponentHostParts parts)
    : outer_(outer), runner_(runner), parts_(std::move(parts)) {}

support::Result<std::optional<Value>, EvalError> ComponentHost::cached_derive(const Plan& plan,
                                                                              std::uint32_t derive,
                                                                              std::uint64_t pc,
                                                                              std::uint32_t depth) {
  if (derive >= parts_.first_derive) {
    const std::uint64_t at = derive - parts_.first_derive;
    if (auto* ready = std::get_if<Rc<std::vector<Value>>>(&parts_.derives)) {
      if (*ready && at < (*ready)->size()) return std::optional<Value>((**ready)[at]);
    } else {
      auto& lazy = std::get<std::vector<LazyDerive>>(parts_.derives);
      if (at < lazy.size()) {
        LazyDerive& entry = lazy[at];
        if (!entry.value) return compute(plan, entry, pc, depth);
        if (std::set<std::uint32_t>* reads = outer_.slot_reads())
          reads->insert(entry.reads.begin(), entry.reads.end());
        return std::optional<Value>(*entry.value);
      }
    }
  }
  return outer_.cached_derive(plan, derive, pc, depth);
}

// The run collects its own reads: the caller's set is taken out of the outer
// host for the run and given back with the run's reads added, so the entry
// keeps exactly the slots its own code read.
support::Result<std::optional<Value>, EvalError> ComponentHost::compute(const Plan& plan,
                                                                        LazyDerive& entry,
                                                                        std::uint64_t pc,
                                                                        std::uint32_t depth) {
  if (depth > kMaxDeriveDepth) return support::Err{refusal(EvalErrorKind::CallDepth, pc)};
  support::expect(entry.code != nullptr, "a component derive's linked code");
  std::set<std::uint32_t> callers;
  if (std::set<std::uint32_t>* reads = outer_.slot_reads()) callers = std::exchange(*reads, {});

  RegionHostParts parts;
  parts.chain = parts_.chain;
  parts.record_reads = true;
  RegionHost host(outer_, std::move(parts));
  auto result = runner_.run(*entry.code, plan, host, std::uint64_t{depth} + 1);

  std::set<std::uint32_t> collected;
  if (std::set<std::uint32_t>* reads = outer_.slot_reads()) {
    collected = std::exchange(*reads, std::move(callers));
    reads->insert(collected.begin(), collected.end());
  }
  if (!result) return support::Err{std::move(result).error()};
  entry.value = result.value();
  entry.reads = std::move(collected);
  return std::optional<Value>(std::move(result).value());
}

EvalResult ComponentHost::read_router() {
  return outer_.read_router();
}

void ComponentHost::reset_notice() {}

std::optional<double> ComponentHost::now() {
  return outer_.now();
}

EvalResult ComponentHost::geometry(std::uint32_t, bool, const Value&, std::uint64_t pc) {
  return host_rules::refuse_geometry(pc);
}

EvalResult ComponentHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  auto own = parts_.slots.find(slot);
  if (own != parts_.slots.end()) return own->second;
  return host_rules::read_chain_slot(parts_.chain.get(), slot, parts_.record_reads, outer_, pc);
}

EvalResult ComponentHost::derive_value(std::uint32_t derive, std::uint64_t pc) {
  return outer_.derive_value(derive, pc);
}

EvalResult ComponentHost::query_resource(std::uint32_t resource, std::uint8_t kind,
                                         std::uint64_t pc) {
  return outer_.query_resource(resource, kind, pc);
}

std::shared_ptr<const LinkedCode> ComponentHost::derive_body(std::uint32_t derive) {
  return outer_.derive_body(derive);
}

ScopeDepth ComponentHost::scope_depth(bool has_scope, std::uint32_t scope) {
  if (has_scope && scope == parts_.own_id) return ScopeDepth{true, 0};
  return host_rules::one_level_out(outer_.scope_depth(has_scope, scope));
}

EvalResult ComponentHost::read_param(std::uint16_t index, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::BadParam, pc, index)};
}

// The component's own scope binds nothing; outer levels are the outer host's.
EvalResult ComponentHost::read_index(std::uint16_t level, std::uint64_t pc) {
  if (level == 0) return support::Err{refusal(EvalErrorKind::BadScope, pc, 0)};
  return outer_.read_index(static_cast<std::uint16_t>(level - 1), pc);
}

EvalResult ComponentHost::read_bound(std::uint16_t level, std::uint64_t pc) {
  if (level == 0) return support::Err{refusal(EvalErrorKind::BadScope, pc, 0)};
  return outer_.read_bound(static_cast<std::uint16_t>(level - 1), pc);
}

EvalResult ComponentHost::read_item(std::uint16_t level, std::uint64_t pc) {
  if (level == 0) return support::Err{refusal(EvalErrorKind::BadScope, pc, 0)};
  return outer_.read_item(static_cast<std::uint16_t>(level - 1), pc);
}

EvalStatus ComponentHost::write_slot(std::uint32_t slot, Value, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::WriteNotDeclared, pc, slot)};
}

EvalStatus ComponentHost::resource_command(std::uint32_t, std::uint8_t, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalResult ComponentHost::query_mutation(std::uint32_t mutation, std::uint8_t kind,
                                         std::uint64_t pc) {
  return outer_.query_mutation(mutation, kind, pc);
}

EvalResult ComponentHost::resource_failure(std::uint32_t resource, std::uint64_t pc) {
  return outer_.resource_failure(resource, pc);
}

EvalResult ComponentHost::mutation_failure(std::uint32_t mutation, std::uint64_t pc) {
  return outer_.mutation_failure(mutation, pc);
}

EvalStatus ComponentHost::send(std::uint32_t, std::uint32_t, std::vector<Value>, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalStatus ComponentHost::command(std::uint32_t, std::vector<Value>, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalStatus ComponentHost::write_router(Value state) {
  return outer_.write_router(std::move(state));
}

std::set<std::uint32_t>* ComponentHost::slot_reads() {
  return outer_.slot_reads();
}

}  // namespace telso
