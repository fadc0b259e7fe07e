// FakeEvalHost: a slot table the machine reads and writes, scripted derive
// values, scope answers and scope values, with every operation recorded with
// its number arguments, and sends and commands kept.
#pragma once

#include <map>
#include <vector>

#include "engine/core-eval/eval_host.h"

namespace telso::fakes {

class FakeEvalHost final : public EvalHost {
 public:
  // One operation as it arrived: the derive, slot, resource, mutation,
  // command or level first, then the rest of its number arguments in order
  // (pc last).
  struct Call {
    Op op;
    std::vector<std::uint64_t> args;
    friend bool operator==(const Call&, const Call&) = default;
  };

  std::vector<Op> calls;
  std::vector<Call> log;
  std::map<std::uint32_t, Value> slots;
  std::map<std::uint32_t, Value> derives;  // cached derive values; others absent
  std::map<std::uint32_t, std::shared_ptr<const LinkedCode>> bodies;  // derive bodies
  std::map<std::uint16_t, Value> params;
  // Resource queries by (resource, kind); others fail.
  std::map<std::pair<std::uint32_t, std::uint8_t>, Value> resources;
  std::map<std::uint16_t, Value> indexes;  // scope reads by level; others fail
  std::map<std::uint16_t, Value> bounds;
  std::map<std::uint16_t, Value> items;
  telso::ScopeDepth depth_answer;
  std::set<std::uint32_t> reads;
  bool keeps_reads = true;  // false: slot_reads answers none
  std::vector<std::pair<std::uint32_t, std::vector<Value>>> sends;
  std::vector<std::pair<std::uint32_t, std::vector<Value>>> commands;
  std::optional<double> clock;
  Value router;

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan&, std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override {
    note(Op::CachedDerive, {derive, pc, depth});
    auto it = derives.find(derive);
    if (it == derives.end()) return std::optional<Value>();
    return std::optional<Value>(it->second);
  }
  EvalResult read_router() override {
    note(Op::ReadRouter, {});
    return router;
  }
  void reset_notice() override { note(Op::ResetNotice, {}); }
  std::optional<double> now() override {
    note(Op::Now, {});
    return clock;
  }
  EvalResult geometry(std::uint32_t builtin, bool present, const Value&,
                      std::uint64_t pc) override {
    return fault(Op::Geometry, {builtin, present ? 1u : 0u, pc}, pc);
  }
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override {
    note(Op::ReadSlot, {slot, pc});
    auto it = slots.find(slot);
    if (it == slots.end()) return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
    reads.insert(slot);
    return it->second;
  }
  EvalResult derive_value(std::uint32_t derive, std::uint64_t pc) override {
    return fault(Op::DeriveValue, {derive, pc}, pc);
  }
  EvalResult query_resource(std::uint32_t resource, std::uint8_t kind, std::uint64_t pc) override {
    auto it = resources.find({resource, kind});
    if (it == resources.end()) return fault(Op::QueryResource, {resource, kind, pc}, pc);
    note(Op::QueryResource, {resource, kind, pc});
    return it->second;
  }
  std::shared_ptr<const LinkedCode> derive_body(std::uint32_t derive) override {
    note(Op::DeriveBody, {derive});
    auto it = bodies.find(derive);
    return it == bodies.end() ? nullptr : it->second;
  }
  telso::ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) override {
    note(Op::ScopeDepth, {has_scope ? 1u : 0u, scope});
    return depth_answer;
  }
  EvalResult read_param(std::uint16_t index, std::uint64_t pc) override {
    auto it = params.find(index);
    if (it == params.end()) return fault(Op::ReadParam, {index, pc}, pc);
    note(Op::ReadParam, {index, pc});
    return it->second;
  }
  EvalResult read_index(std::uint16_t level, std::uint64_t pc) override {
    return scoped(Op::ReadIndex, indexes, level, pc);
  }
  EvalResult read_bound(std::uint16_t level, std::uint64_t pc) override {
    return scoped(Op::ReadBound, bounds, level, pc);
  }
  EvalResult read_item(std::uint16_t level, std::uint64_t pc) override {
    return scoped(Op::ReadItem, items, level, pc);
  }
  EvalStatus write_slot(std::uint32_t slot, Value value, std::uint64_t pc) override {
    note(Op::WriteSlot, {slot, pc});
    slots[slot] = std::move(value);
    return support::Unit{};
  }
  EvalStatus resource_command(std::uint32_t resource, std::uint8_t command,
                              std::uint64_t pc) override {
    note(Op::ResourceCommand, {resource, command, pc});
    return support::Unit{};
  }
  EvalResult query_mutation(std::uint32_t mutation, std::uint8_t kind, std::uint64_t pc) override {
    return fault(Op::QueryMutation, {mutation, kind, pc}, pc);
  }
  EvalResult resource_failure(std::uint32_t resource, std::uint64_t pc) override {
    return fault(Op::ResourceFailure, {resource, pc}, pc);
  }
  EvalResult mutation_failure(std::uint32_t mutation, std::uint64_t pc) override {
    return fault(Op::MutationFailure, {mutation, pc}, pc);
  }
  EvalStatus send(std::uint32_t mutation, std::uint32_t target, std::vector<Value> args,
                  std::uint64_t pc) override {
    note(Op::Send, {mutation, target, pc});
    sends.emplace_back(mutation, std::move(args));
    return support::Unit{};
  }
  EvalStatus command(std::uint32_t command, std::vector<Value> args, std::uint64_t pc) override {
    note(Op::Command, {command, pc});
    commands.emplace_back(command, std::move(args));
    return support::Unit{};
  }
  EvalStatus write_router(Value state) override {
    note(Op::WriteRouter, {});
    router = std::move(state);
    return support::Unit{};
  }
  std::set<std::uint32_t>* slot_reads() override {
    note(Op::SlotReads, {});
    return keeps_reads ? &reads : nullptr;
  }

 private:
  void note(Op op, std::vector<std::uint64_t> args) {
    calls.push_back(op);
    log.push_back(Call{op, std::move(args)});
  }
  // Operations this fake has no data for answer a malformed-program fault.
  EvalResult fault(Op op, std::vector<std::uint64_t> args, std::uint64_t pc) {
    note(op, std::move(args));
    return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
  }
  EvalResult scoped(Op op, const std::map<std::uint16_t, Value>& values, std::uint16_t level,
                    std::uint64_t pc) {
    note(op, {level, pc});
    auto it = values.find(level);
    if (it == values.end()) return support::Err{eval_error_at(EvalErrorKind::Malformed, pc)};
    return it->second;
  }
};

}  // namespace telso::fakes
