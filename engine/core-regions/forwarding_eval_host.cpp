/*
 * Every method makes the same call on the outer host and returns its answer as it came, so errors,
 * empty optionals and null pointers pass through untouched. Nothing is cached, checked or recorded
 * on the way, and the program counter, levels and ids keep the outer host's meaning.
 */
#include "engine/core-regions/forwarding_eval_host.h"

#include <utility>

namespace telso {

// The caller's depth is handed on without being raised, so a forwarding layer does not count as a
// level of derive nesting.
support::Result<std::optional<Value>, EvalError> ForwardingEvalHost::cached_derive(
    const Plan& plan, std::uint32_t derive, std::uint64_t pc, std::uint32_t depth) {
  return outer_.cached_derive(plan, derive, pc, depth);
}

EvalResult ForwardingEvalHost::read_router() {
  return outer_.read_router();
}

void ForwardingEvalHost::reset_notice() {
  outer_.reset_notice();
}

std::optional<double> ForwardingEvalHost::now() {
  return outer_.now();
}

EvalResult ForwardingEvalHost::geometry(std::uint32_t builtin, bool present, const Value& argument,
                                        std::uint64_t pc) {
  return outer_.geometry(builtin, present, argument, pc);
}

EvalResult ForwardingEvalHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  return outer_.read_slot(slot, pc);
}

EvalResult ForwardingEvalHost::derive_value(std::uint32_t derive, std::uint64_t pc) {
  return outer_.derive_value(derive, pc);
}

EvalResult ForwardingEvalHost::query_resource(std::uint32_t resource, std::uint8_t kind,
                                              std::uint64_t pc) {
  return outer_.query_resource(resource, kind, pc);
}

// The pointer shares ownership with whatever the outer host returned; no reference to the code is
// kept here.
std::shared_ptr<const LinkedCode> ForwardingEvalHost::derive_body(std::uint32_t derive) {
  return outer_.derive_body(derive);
}

// Adds no level of its own. A host that puts a scope in front of the outer one has to shift the
// answer itself, as host_rules::one_level_out does: depth 2 becomes 3.
ScopeDepth ForwardingEvalHost::scope_depth(bool has_scope, std::uint32_t scope) {
  return outer_.scope_depth(has_scope, scope);
}

EvalResult ForwardingEvalHost::read_param(std::uint16_t index, std::uint64_t pc) {
  return outer_.read_param(index, pc);
}

EvalResult ForwardingEvalHost::read_index(std::uint16_t level, std::uint64_t pc) {
  return outer_.read_index(level, pc);
}

EvalResult ForwardingEvalHost::read_bound(std::uint16_t level, std::uint64_t pc) {
  return outer_.read_bound(level, pc);
}

EvalResult ForwardingEvalHost::read_item(std::uint16_t level, std::uint64_t pc) {
  return outer_.read_item(level, pc);
}

// The value arrives by value and is a named object here, so without the move it would be copied on
// its way to the outer host.
EvalStatus ForwardingEvalHost::write_slot(std::uint32_t slot, Value value, std::uint64_t pc) {
  return outer_.write_slot(slot, std::move(value), pc);
}

EvalStatus ForwardingEvalHost::resource_command(std::uint32_t resource, std::uint8_t command,
                                                std::uint64_t pc) {
  return outer_.resource_command(resource, command, pc);
}

EvalResult ForwardingEvalHost::query_mutation(std::uint32_t mutation, std::uint8_t kind,
                                              std::uint64_t pc) {
  return outer_.query_mutation(mutation, kind, pc);
}

EvalResult ForwardingEvalHost::resource_failure(std::uint32_t resource, std::uint64_t pc) {
  return outer_.resource_failure(resource, pc);
}

EvalResult ForwardingEvalHost::mutation_failure(std::uint32_t mutation, std::uint64_t pc) {
  return outer_.mutation_failure(mutation, pc);
}

// The argument vector is moved as a whole, which spares copying its elements at each forwarding
// layer.
EvalStatus ForwardingEvalHost::send(std::uint32_t mutation, std::uint32_t target,
                                    std::vector<Value> arguments, std::uint64_t pc) {
  return outer_.send(mutation, target, std::move(arguments), pc);
}

EvalStatus ForwardingEvalHost::command(std::uint32_t command, std::vector<Value> arguments,
                                       std::uint64_t pc) {
  return outer_.command(command, std::move(arguments), pc);
}

EvalStatus ForwardingEvalHost::write_router(Value state) {
  return outer_.write_router(std::move(state));
}

// This is the outer host's own set, not a copy: what a caller inserts, as
// host_rules::read_chain_slot does on a scope hit, lands in the outer record. Callers there test
// for null before inserting.
std::set<std::uint32_t>* ForwardingEvalHost::slot_reads() {
  return outer_.slot_reads();
}

RouteTableLink* ForwardingEvalHost::route_table() {
  return outer_.route_table();
}

void ForwardingEvalHost::router_error(std::string_view builtin, std::string_view message) {
  outer_.router_error(builtin, message);
}

}  // namespace telso
