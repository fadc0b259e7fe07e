/*
 * Answers evaluation reads for code inside a region instance by laying the instance's own slots,
 * derives and scope level over an outer host. The base class looks in its own parts first and
 * passes on what it does not hold. The tracked class forwards to it and also raises a flag when a
 * call could involve more than the current item and its position. None of the methods here lowers
 * that flag, so it sums up the calls made so far.
 */
#include "engine/core-regions/region_host.h"

#include <utility>

#include "engine/core-regions/host_rules.h"
#include "support/try.h"

namespace telso {

using host_rules::refusal;

RegionHost::RegionHost(EvalHost& outer, RegionHostParts parts)
    : RegionSideHost(outer), parts_(std::move(parts)) {}

support::Result<std::optional<Value>, EvalError> RegionHost::cached_derive(const Plan& plan,
                                                                           std::uint32_t derive,
                                                                           std::uint64_t pc,
                                                                           std::uint32_t depth) {
  std::optional<Value> value;
  // A derive held in the scope chain hides the outer host's value for the same number, and the
  // outer host is then not asked.
  if (const Value* found = find_scope_derive(parts_.chain.get(), derive)) {
    value = *found;
  } else {
    // An error returns from here at once, so a failed lookup is not noted as a read.
    SUPPORT_TRY(auto answer, outer().cached_derive(plan, derive, pc, depth));
    value = std::move(answer);
  }
  // Noted for both sources, but only when there is a value; a miss is passed back without a note.
  if (value && parts_.observer != nullptr)
    parts_.observer->note(RenderingObserver::Note::DeriveRead, derive);
  return value;
}

EvalResult RegionHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  auto own = parts_.slots.find(slot);
  // The instance's own slots answer first. record_reads is handed only to the chain lookup below,
  // so a read answered here is not added to it.
  if (own != parts_.slots.end()) return own->second;
  return host_rules::read_chain_slot(parts_.chain.get(), slot, parts_.record_reads, outer(), pc);
}

// Without an id of its own the instance is transparent and depths pass unchanged. With one, its
// scope is depth 0 and other scopes are counted from one level further out, which has to agree
// with the levels read_scope accepts.
ScopeDepth RegionHost::scope_depth(bool has_scope, std::uint32_t scope) {
  if (!parts_.own_id) return outer().scope_depth(has_scope, scope);
  if (has_scope && scope == *parts_.own_id) return ScopeDepth{true, 0};
  return host_rules::one_level_out(outer().scope_depth(has_scope, scope));
}

EvalResult RegionHost::read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) {
  if (!parts_.own_id) {
    if (parts_.observer != nullptr)
      parts_.observer->note(RenderingObserver::Note::ScopeRead, level);
    return host_rules::read_outer_scope(outer(), part, level, pc);
  }
  // The own scope takes up level 0, so level 2 here is level 1 of the outer host. Testing for a
  // level above 0 first keeps the subtraction from wrapping round to 65535.
  if (level > 0)
    return host_rules::read_outer_scope(outer(), part, static_cast<std::uint16_t>(level - 1), pc);
  // Level 0 is answered from the instance's index and value; a part they cannot supply becomes
  // BadScope at the given pc.
  if (auto value = read_scope_part(part, parts_.index, parts_.value)) return std::move(*value);
  return support::Err{refusal(EvalErrorKind::BadScope, pc, 0)};
}

// Tracked: every position but the ones that cannot reveal outside state.

support::Result<std::optional<Value>, EvalError> TrackedRegionHost::cached_derive(
    const Plan& plan, std::uint32_t derive, std::uint64_t pc, std::uint32_t depth) {
  // Raised before forwarding, here and in the overrides below, so a call that then fails still
  // counts. A host call without an override in this class would pass through unmarked.
  touched_ = true;
  return RegionHost::cached_derive(plan, derive, pc, depth);
}

EvalResult TrackedRegionHost::read_router() {
  touched_ = true;
  return RegionHost::read_router();
}

std::optional<double> TrackedRegionHost::now() {
  // The clock is outside state, since the same item can see another time on the next evaluation.
  touched_ = true;
  return RegionHost::now();
}

EvalResult TrackedRegionHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  // Marks even when the slot turns out to be one of the instance's own, because the lookup happens
  // only in the forwarded call.
  touched_ = true;
  return RegionHost::read_slot(slot, pc);
}

EvalResult TrackedRegionHost::derive_value(std::uint32_t derive, std::uint64_t pc) {
  touched_ = true;
  return RegionHost::derive_value(derive, pc);
}

EvalResult TrackedRegionHost::query_resource(std::uint32_t resource, std::uint8_t kind,
                                             std::uint64_t pc) {
  touched_ = true;
  return RegionHost::query_resource(resource, kind, pc);
}

ScopeDepth TrackedRegionHost::scope_depth(bool has_scope, std::uint32_t scope) {
  // Marks whatever the answer is, even for the instance's own scope at depth 0.
  touched_ = true;
  return RegionHost::scope_depth(has_scope, scope);
}

EvalResult TrackedRegionHost::read_param(std::uint16_t index, std::uint64_t pc) {
  touched_ = true;
  return RegionHost::read_param(index, pc);
}

// The item's own position and the item itself leave the key untouched; the
// bound value does not, since it is not the item.
EvalResult TrackedRegionHost::read_index(std::uint16_t level, std::uint64_t pc) {
  // Level 0 is the item's own position; level 1 and beyond belong to surrounding scopes, whose
  // positions can change while the item stays the same.
  if (level != 0) touched_ = true;
  return RegionHost::read_index(level, pc);
}

EvalResult TrackedRegionHost::read_bound(std::uint16_t level, std::uint64_t pc) {
  touched_ = true;
  return RegionHost::read_bound(level, pc);
}

EvalResult TrackedRegionHost::read_item(std::uint16_t level, std::uint64_t pc) {
  // Follows the rule of read_index: the item at level 0 leaves the flag alone, an item further out
  // raises it.
  if (level != 0) touched_ = true;
  return RegionHost::read_item(level, pc);
}

EvalStatus TrackedRegionHost::write_slot(std::uint32_t slot, Value value, std::uint64_t pc) {
  // Writes and commands count as well as reads, since their effect reaches beyond the item.
  touched_ = true;
  return RegionHost::write_slot(slot, std::move(value), pc);
}

EvalStatus TrackedRegionHost::resource_command(std::uint32_t resource, std::uint8_t command,
                                               std::uint64_t pc) {
  touched_ = true;
  return RegionHost::resource_command(resource, command, pc);
}

EvalResult TrackedRegionHost::query_mutation(std::uint32_t mutation, std::uint8_t kind,
                                             std::uint64_t pc) {
  touched_ = true;
  return RegionHost::query_mutation(mutation, kind, pc);
}

EvalResult TrackedRegionHost::resource_failure(std::uint32_t resource, std::uint64_t pc) {
  touched_ = true;
  return RegionHost::resource_failure(resource, pc);
}

EvalResult TrackedRegionHost::mutation_failure(std::uint32_t mutation, std::uint64_t pc) {
  touched_ = true;
  return RegionHost::mutation_failure(mutation, pc);
}

EvalStatus TrackedRegionHost::send(std::uint32_t mutation, std::uint32_t target,
                                   std::vector<Value> arguments, std::uint64_t pc) {
  touched_ = true;
  return RegionHost::send(mutation, target, std::move(arguments), pc);
}

EvalStatus TrackedRegionHost::write_router(Value state) {
  touched_ = true;
  return RegionHost::write_router(std::move(state));
}

std::set<std::uint32_t>* TrackedRegionHost::slot_reads() {
  // The caller receives a pointer it can go on using out of this class's sight, so asking for it
  // already counts.
  touched_ = true;
  return RegionHost::slot_reads();
}

RouteTableLink* TrackedRegionHost::route_table() {
  touched_ = true;
  return RegionHost::route_table();
}

void TrackedRegionHost::router_error(std::string_view builtin, std::string_view message) {
  touched_ = true;
  RegionHost::router_error(builtin, message);
}

}  // namespace telso
