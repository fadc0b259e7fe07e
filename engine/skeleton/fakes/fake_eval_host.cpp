/*
 * Plays the evaluator's host from maps filled in by a test, logging each operation through note,
 * whether it succeeds or fails. Lookups that miss mostly answer a Malformed error at the given pc,
 * and operations with no backing data always do. Writes feed later reads: write_slot changes what
 * read_slot finds, and write_router changes what read_router returns. Sends and commands are only
 * collected, and nothing is run.
 */
#include "engine/skeleton/fakes/fake_eval_host.h"

namespace telso::fakes {

support::Result<std::optional<Value>, EvalError> FakeEvalHost::cached_derive(const Plan&,
                                                                             std::uint32_t derive,
                                                                             std::uint64_t pc,
                                                                             std::uint32_t depth) {
  // A derive with no entry is a success holding an empty optional, not an error, so the caller can
  // tell "not cached" from a failed evaluation.
  note(Op::CachedDerive, {derive, pc, depth});
  auto it = derives.find(derive);
  if (it == derives.end()) return std::optional<Value>();
  return std::optional<Value>(it->second);
}

EvalResult FakeEvalHost::read_router() {
  note(Op::ReadRouter, {});
  return router;
}

void FakeEvalHost::reset_notice() {
  note(Op::ResetNotice, {});
}

std::optional<double> FakeEvalHost::now() {
  note(Op::Now, {});
  return clock;
}

EvalResult FakeEvalHost::geometry(std::uint32_t builtin, bool present, const Value&,
                                  std::uint64_t pc) {
  auto it = geometry_answers.find(builtin);
  // The miss path leaves the logging to fault, which notes the operation itself; noting before the
  // lookup as well would record one call twice. query_resource and read_param follow the same
  // pattern.
  if (it == geometry_answers.end())
    return fault(Op::Geometry, {builtin, present ? 1u : 0u, pc}, pc);
  note(Op::Geometry, {builtin, present ? 1u : 0u, pc});
  return it->second;
}

EvalResult FakeEvalHost::read_slot(std::uint32_t slot, std::uint64_t pc) {
  note(Op::ReadSlot, {slot, pc});
  auto it = slots.find(slot);
  // Builds the error directly because the read is already noted; going through fault would log it
  // again.
  if (it == slots.end()) return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  // Only a successful read counts as a dependency, so a missing slot appears in log but not in
  // reads.
  reads.insert(slot);
  return it->second;
}

EvalResult FakeEvalHost::derive_value(std::uint32_t derive, std::uint64_t pc) {
  // Fails even when derives or bodies has an entry for this derive; those are reached through
  // cached_derive and derive_body.
  return fault(Op::DeriveValue, {derive, pc}, pc);
}

EvalResult FakeEvalHost::query_resource(std::uint32_t resource, std::uint8_t kind,
                                        std::uint64_t pc) {
  // Both parts of the key must match: an answer stored for {3, 0} is not found when resource 3 is
  // queried with kind 1.
  auto it = resources.find({resource, kind});
  if (it == resources.end()) return fault(Op::QueryResource, {resource, kind, pc}, pc);
  note(Op::QueryResource, {resource, kind, pc});
  return it->second;
}

std::shared_ptr<const LinkedCode> FakeEvalHost::derive_body(std::uint32_t derive) {
  note(Op::DeriveBody, {derive});
  auto it = bodies.find(derive);
  return it == bodies.end() ? nullptr : it->second;
}

telso::ScopeDepth FakeEvalHost::scope_depth(bool has_scope, std::uint32_t scope) {
  // The scope number is logged even when has_scope is false, so {0, 7} means no scope was given
  // although 7 was passed.
  note(Op::ScopeDepth, {has_scope ? 1u : 0u, scope});
  return depth_answer;
}

EvalResult FakeEvalHost::read_param(std::uint16_t index, std::uint64_t pc) {
  auto it = params.find(index);
  if (it == params.end()) return fault(Op::ReadParam, {index, pc}, pc);
  note(Op::ReadParam, {index, pc});
  return it->second;
}

EvalResult FakeEvalHost::read_index(std::uint16_t level, std::uint64_t pc) {
  return scoped(Op::ReadIndex, indexes, level, pc);
}

EvalResult FakeEvalHost::read_bound(std::uint16_t level, std::uint64_t pc) {
  return scoped(Op::ReadBound, bounds, level, pc);
}

EvalResult FakeEvalHost::read_item(std::uint16_t level, std::uint64_t pc) {
  return scoped(Op::ReadItem, items, level, pc);
}

EvalStatus FakeEvalHost::write_slot(std::uint32_t slot, Value value, std::uint64_t pc) {
  note(Op::WriteSlot, {slot, pc});
  // Creates the slot if it is absent, so a read that failed before the write succeeds after it.
  // The write does not touch reads, and the value itself is not in the log.
  slots[slot] = std::move(value);
  return support::Unit{};
}

EvalStatus FakeEvalHost::resource_command(std::uint32_t resource, std::uint8_t command,
                                          std::uint64_t pc) {
  note(Op::ResourceCommand, {resource, command, pc});
  return support::Unit{};
}

EvalResult FakeEvalHost::query_mutation(std::uint32_t mutation, std::uint8_t kind,
                                        std::uint64_t pc) {
  return fault(Op::QueryMutation, {mutation, kind, pc}, pc);
}

EvalResult FakeEvalHost::resource_failure(std::uint32_t resource, std::uint64_t pc) {
  return fault(Op::ResourceFailure, {resource, pc}, pc);
}

EvalResult FakeEvalHost::mutation_failure(std::uint32_t mutation, std::uint64_t pc) {
  return fault(Op::MutationFailure, {mutation, pc}, pc);
}

EvalStatus FakeEvalHost::send(std::uint32_t mutation, std::uint32_t target, std::vector<Value> args,
                              std::uint64_t pc) {
  // The target is kept only here; sends holds just the mutation and its arguments, since log can
  // store numbers but not Values.
  note(Op::Send, {mutation, target, pc});
  sends.emplace_back(mutation, std::move(args));
  return support::Unit{};
}

EvalStatus FakeEvalHost::command(std::uint32_t command, std::vector<Value> args, std::uint64_t pc) {
  note(Op::Command, {command, pc});
  commands.emplace_back(command, std::move(args));
  return support::Unit{};
}

EvalStatus FakeEvalHost::write_router(Value state) {
  note(Op::WriteRouter, {});
  router = std::move(state);
  return support::Unit{};
}

std::set<std::uint32_t>* FakeEvalHost::slot_reads() {
  note(Op::SlotReads, {});
  // Hands out the live set rather than a copy, so the caller sees later reads and its own edits
  // change the fake's record. Nothing here clears it between evaluations.
  return keeps_reads ? &reads : nullptr;
}

// The one place that appends to calls and log, which keeps them in step: calls[i] is always the op
// of log[i] unless a test edits either.
void FakeEvalHost::note(Op op, std::vector<std::uint64_t> args) {
  calls.push_back(op);
  log.push_back(Call{op, std::move(args)});
}

RouteTableLink* FakeEvalHost::route_table() {
  note(Op::RouteTable, {});
  return routes;
}

void FakeEvalHost::router_error(std::string_view builtin, std::string_view message) {
  note(Op::RouterError, {});
  // Copied into owned strings, because a string_view may outlive the text it points to.
  router_errors.emplace_back(std::string(builtin), std::string(message));
}

EvalResult FakeEvalHost::fault(Op op, std::vector<std::uint64_t> args, std::uint64_t pc) {
  note(op, std::move(args));
  return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
}

// Shared by the index, bound and item reads, which differ only in op and map. It notes first, so a
// miss returns its error directly instead of through fault.
EvalResult FakeEvalHost::scoped(Op op, const std::map<std::uint16_t, Value>& values,
                                std::uint16_t level, std::uint64_t pc) {
  note(op, {level, pc});
  auto it = values.find(level);
  if (it == values.end()) return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  return it->second;
}

}  // namespace telso::fakes
