// FakeEvalHost: a slot table the machine reads and writes, scripted derive
// values, scope answers and scope values, with every operation recorded with
// its number arguments, and sends and commands kept.
#pragma once

#include <map>
#include <string>
#include <utility>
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
  RouteTableLink* routes = nullptr;  // the session's route table; none by default
  // Each router_error as {builtin, message}.
  std::vector<std::pair<std::string, std::string>> router_errors;
  // The answers of the host-answered builtins by id; other ids are a
  // malformed-program fault.
  std::map<std::uint32_t, Value> geometry_answers;

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan&, std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override;
  EvalResult read_router() override;
  void reset_notice() override;
  std::optional<double> now() override;
  EvalResult geometry(std::uint32_t builtin, bool present, const Value&, std::uint64_t pc) override;
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override;
  EvalResult derive_value(std::uint32_t derive, std::uint64_t pc) override;
  EvalResult query_resource(std::uint32_t resource, std::uint8_t kind, std::uint64_t pc) override;
  std::shared_ptr<const LinkedCode> derive_body(std::uint32_t derive) override;
  telso::ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) override;
  EvalResult read_param(std::uint16_t index, std::uint64_t pc) override;
  EvalResult read_index(std::uint16_t level, std::uint64_t pc) override;
  EvalResult read_bound(std::uint16_t level, std::uint64_t pc) override;
  EvalResult read_item(std::uint16_t level, std::uint64_t pc) override;
  EvalStatus write_slot(std::uint32_t slot, Value value, std::uint64_t pc) override;
  EvalStatus resource_command(std::uint32_t resource, std::uint8_t command,
                              std::uint64_t pc) override;
  EvalResult query_mutation(std::uint32_t mutation, std::uint8_t kind, std::uint64_t pc) override;
  EvalResult resource_failure(std::uint32_t resource, std::uint64_t pc) override;
  EvalResult mutation_failure(std::uint32_t mutation, std::uint64_t pc) override;
  EvalStatus send(std::uint32_t mutation, std::uint32_t target, std::vector<Value> args,
                  std::uint64_t pc) override;
  EvalStatus command(std::uint32_t command, std::vector<Value> args, std::uint64_t pc) override;
  EvalStatus write_router(Value state) override;
  std::set<std::uint32_t>* slot_reads() override;
  RouteTableLink* route_table() override;
  void router_error(std::string_view builtin, std::string_view message) override;

 private:
  void note(Op op, std::vector<std::uint64_t> args);
  // Operations this fake has no data for answer a malformed-program fault.
  EvalResult fault(Op op, std::vector<std::uint64_t> args, std::uint64_t pc);
  EvalResult scoped(Op op, const std::map<std::uint16_t, Value>& values, std::uint16_t level,
                    std::uint64_t pc);
};

}  // namespace telso::fakes
