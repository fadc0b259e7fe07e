// FakeEvalHost: a slot table the machine reads and writes, with every
// operation, send and command recorded.
#pragma once

#include <map>
#include <vector>

#include "engine/core-eval/eval_host.h"

namespace telso::fakes {

class FakeEvalHost final : public EvalHost {
 public:
  std::vector<Op> calls;
  std::map<std::uint32_t, Value> slots;
  std::set<std::uint32_t> reads;
  std::vector<std::pair<std::uint32_t, std::vector<Value>>> sends;
  std::vector<std::pair<std::uint32_t, std::vector<Value>>> commands;
  std::optional<double> clock;
  Value router;

  support::Result<std::optional<Value>, EvalFault> cached_derive(const Plan&, std::uint32_t,
                                                                 std::uint64_t,
                                                                 std::uint32_t) override {
    calls.push_back(Op::CachedDerive);
    return std::optional<Value>();
  }
  EvalResult read_router() override {
    calls.push_back(Op::ReadRouter);
    return router;
  }
  void reset_notice() override { calls.push_back(Op::ResetNotice); }
  std::optional<double> now() override {
    calls.push_back(Op::Now);
    return clock;
  }
  EvalResult geometry(std::uint32_t, bool, const Value&) override { return fault(Op::Geometry, 0); }
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override {
    calls.push_back(Op::ReadSlot);
    auto it = slots.find(slot);
    if (it == slots.end()) return support::Err{EvalFault{EvalErrorKind::Malformed, pc}};
    reads.insert(slot);
    return it->second;
  }
  EvalResult derive_value(std::uint32_t, std::uint64_t pc) override {
    return fault(Op::DeriveValue, pc);
  }
  EvalResult query_resource(std::uint32_t, std::uint8_t, std::uint64_t pc) override {
    return fault(Op::QueryResource, pc);
  }
  std::shared_ptr<const LinkedCode> derive_body(std::uint32_t) override {
    calls.push_back(Op::DeriveBody);
    return nullptr;
  }
  telso::ScopeDepth scope_depth(bool, std::uint32_t) override {
    calls.push_back(Op::ScopeDepth);
    return {};
  }
  EvalResult read_param(std::uint16_t, std::uint64_t pc) override {
    return fault(Op::ReadParam, pc);
  }
  EvalResult read_index(std::uint16_t, std::uint64_t pc) override {
    return fault(Op::ReadIndex, pc);
  }
  EvalResult read_bound(std::uint16_t, std::uint64_t pc) override {
    return fault(Op::ReadBound, pc);
  }
  EvalResult read_item(std::uint16_t, std::uint64_t pc) override { return fault(Op::ReadItem, pc); }
  EvalStatus write_slot(std::uint32_t slot, Value value, std::uint64_t) override {
    calls.push_back(Op::WriteSlot);
    slots[slot] = std::move(value);
    return support::Unit{};
  }
  EvalStatus resource_command(std::uint32_t, std::uint8_t, std::uint64_t) override {
    calls.push_back(Op::ResourceCommand);
    return support::Unit{};
  }
  EvalResult query_mutation(std::uint32_t, std::uint8_t, std::uint64_t pc) override {
    return fault(Op::QueryMutation, pc);
  }
  EvalResult resource_failure(std::uint32_t, std::uint64_t pc) override {
    return fault(Op::ResourceFailure, pc);
  }
  EvalResult mutation_failure(std::uint32_t, std::uint64_t pc) override {
    return fault(Op::MutationFailure, pc);
  }
  EvalStatus send(std::uint32_t mutation, std::uint32_t, std::vector<Value> args,
                  std::uint64_t) override {
    calls.push_back(Op::Send);
    sends.emplace_back(mutation, std::move(args));
    return support::Unit{};
  }
  EvalStatus command(std::uint32_t command, std::vector<Value> args, std::uint64_t) override {
    calls.push_back(Op::Command);
    commands.emplace_back(command, std::move(args));
    return support::Unit{};
  }
  EvalStatus write_router(Value state) override {
    calls.push_back(Op::WriteRouter);
    router = std::move(state);
    return support::Unit{};
  }
  std::set<std::uint32_t> slot_reads() override {
    calls.push_back(Op::SlotReads);
    return reads;
  }

 private:
  // Operations this fake has no data for answer a malformed-program fault.
  EvalResult fault(Op op, std::uint64_t pc) {
    calls.push_back(op);
    return support::Err{EvalFault{EvalErrorKind::Malformed, pc}};
  }
};

}  // namespace telso::fakes
