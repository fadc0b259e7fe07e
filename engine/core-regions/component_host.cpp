/*
 * Answers each request from the component's own parts first and passes the rest to the outer host.
 * A lazy derive is run by compute on its first successful read and served from its entry
 * afterwards. Scope levels are shifted by one between the two hosts, since the component adds a
 * level of its own.
 */
#include "engine/core-regions/component_host.h"

#include <utility>

#include "engine/core-regions/host_rules.h"
#include "engine/core-regions/region_host.h"
#include "support/check.h"

namespace telso {

using host_rules::refusal;

ComponentHost::ComponentHost(EvalHost& outer, CodeRunner& runner, ComponentHostParts parts)
    : RegionSideHost(outer), runner_(runner), parts_(std::move(parts)) {}

// Indexes below first_derive, and those past the end of the component's list, go to the outer host
// unchanged. With first_derive 10, derive 12 is entry 2 here.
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
        // A kept value still reports the slots its run read; otherwise a caller that met the
        // cached value would miss those dependencies.
        if (std::set<std::uint32_t>* reads = outer().slot_reads())
          reads->insert(entry.reads.begin(), entry.reads.end());
        return std::optional<Value>(*entry.value);
      }
    }
  }
  return outer().cached_derive(plan, derive, pc, depth);
}

// The run collects its own reads: the caller's set is taken out of the outer
// host for the run and given back with the run's reads added, so the entry
// keeps exactly the slots its own code read.
support::Result<std::optional<Value>, EvalError> ComponentHost::compute(const Plan& plan,
                                                                        LazyDerive& entry,
                                                                        std::uint64_t pc,
                                                                        std::uint32_t depth) {
  // Depth 63 still runs, handing 64 to the code it calls; a lazy derive first read at 64 is
  // refused.
  if (depth > kMaxDeriveDepth) return support::Err{refusal(EvalErrorKind::CallDepth, pc)};
  support::expect(entry.code != nullptr, "a component derive's linked code");
  std::set<std::uint32_t> callers;
  if (std::set<std::uint32_t>* reads = outer().slot_reads()) callers = std::exchange(*reads, {});

  RegionHostParts parts;
  parts.chain = parts_.chain;
  parts.record_reads = true;
  RegionHost host(outer(), std::move(parts));
  auto result = runner_.run(*entry.code, plan, host, std::uint64_t{depth} + 1);

  std::set<std::uint32_t> collected;
  if (std::set<std::uint32_t>* reads = outer().slot_reads()) {
    collected = std::exchange(*reads, std::move(callers));
    reads->insert(collected.begin(), collected.end());
  }
  // The check waits until the caller's reads are back in place, so a failure loses none of them.
  // The entry stays without a value, and the next read runs the code again.
  if (!result) return support::Err{std::move(result).error()};
  entry.value = result.value();
  entry.reads = std::move(collected);
  return std::optional<Value>(std::move(result).value());
}

// The component's own slots hide chain slots of the same number, and reading one is not recorded
// in the read set.
EvalResult ComponentHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  auto own = parts_.slots.find(slot);
  if (own != parts_.slots.end()) return own->second;
  return host_rules::read_chain_slot(parts_.chain.get(), slot, parts_.record_reads, outer(), pc);
}

// The component's own scope is level 0, so whatever the outer host finds is moved one level out;
// read_scope takes that level off again.
ScopeDepth ComponentHost::scope_depth(bool has_scope, std::uint32_t scope) {
  if (has_scope && scope == parts_.own_id) return ScopeDepth{true, 0};
  return host_rules::one_level_out(outer().scope_depth(has_scope, scope));
}

// The component's own scope binds nothing; outer levels are the outer host's.
EvalResult ComponentHost::read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) {
  // Besides refusing the component's own level, this keeps the subtraction below from wrapping 0
  // to 65535.
  if (level == 0) return support::Err{refusal(EvalErrorKind::BadScope, pc, 0)};
  return host_rules::read_outer_scope(outer(), part, static_cast<std::uint16_t>(level - 1), pc);
}

}  // namespace telso
