// EvalHost: what plan code reaches outside the machine while it runs (slots,
// derives, resources, scopes, the router, the clock, geometry, commands).
// The machine defines the contract; turns, region hosts, the data book's
// hooks and route guards implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/core-eval/eval_error.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

class Plan;

// Hosts answer the machine's whole error record: their refusals carry fields
// (the slot, the parameter index, the scope level, the capability) that the
// error's text names.
using EvalResult = support::Result<Value, EvalError>;
using EvalStatus = support::Status<EvalError>;

struct Vm;
struct LinkedInstruction;
class RouteTableLink;

// One step of threaded code: it answers None to go on, or the kind of the
// failure whose whole record it left in the machine's `error`.
using InstructionHandler = EvalErrorKind (*)(Vm& vm, const LinkedInstruction& instruction);

// A 24-byte instruction prepared for the machine: the handler that performs
// it, the byte offset of its source instruction within the body (errors
// report it) and its operand in the linked encoding (jump and iteration
// targets as instruction indexes).
struct LinkedInstruction {
  InstructionHandler handler = nullptr;
  std::uint64_t pc = 0;
  std::uint64_t operand = 0;
};
static_assert(sizeof(LinkedInstruction) == 24);

struct LinkedCode {
  std::vector<LinkedInstruction> instructions;
};

struct ScopeDepth {
  bool live = false;
  std::uint16_t depth = 0;
};

// Operations in table order; positions are 1-based because texts about the
// machine name them by position.
class EvalHost {
 public:
  enum class Op : std::uint8_t {
    CachedDerive = 1,
    ReadRouter = 2,
    ResetNotice = 3,
    Now = 4,
    Geometry = 5,
    ReadSlot = 6,
    DeriveValue = 7,
    QueryResource = 8,
    DeriveBody = 9,
    ScopeDepth = 10,
    ReadParam = 11,
    ReadIndex = 12,
    ReadBound = 13,
    ReadItem = 14,
    WriteSlot = 15,
    ResourceCommand = 16,
    QueryMutation = 17,
    ResourceFailure = 18,
    MutationFailure = 19,
    Send = 20,
    Command = 21,
    WriteRouter = 22,
    SlotReads = 23,
    RouteTable = 24,
    RouterError = 25,
  };
  static constexpr int kOperationCount = 25;

  virtual ~EvalHost() = default;

  // Present: the derive's current value; absent: the caller evaluates it.
  virtual support::Result<std::optional<Value>, EvalError> cached_derive(const Plan& plan,
                                                                         std::uint32_t derive,
                                                                         std::uint64_t pc,
                                                                         std::uint32_t depth) = 0;
  virtual EvalResult read_router() = 0;
  // The router builtin `reset` started the router over.
  virtual void reset_notice() = 0;
  // Milliseconds of the plan clock; none when the session has no reading.
  virtual std::optional<double> now() = 0;
  // The host-answered builtins (`frame` 31, `measure` 32) by id; the pc is
  // the calling builtin's, for the refusal of hosts without layout.
  virtual EvalResult geometry(std::uint32_t builtin, bool present, const Value& argument,
                              std::uint64_t pc) = 0;
  virtual EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) = 0;
  virtual EvalResult derive_value(std::uint32_t derive, std::uint64_t pc) = 0;
  virtual EvalResult query_resource(std::uint32_t resource, std::uint8_t kind,
                                    std::uint64_t pc) = 0;
  virtual std::shared_ptr<const LinkedCode> derive_body(std::uint32_t derive) = 0;
  virtual ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) = 0;
  virtual EvalResult read_param(std::uint16_t index, std::uint64_t pc) = 0;
  virtual EvalResult read_index(std::uint16_t level, std::uint64_t pc) = 0;
  virtual EvalResult read_bound(std::uint16_t level, std::uint64_t pc) = 0;
  virtual EvalResult read_item(std::uint16_t level, std::uint64_t pc) = 0;
  virtual EvalStatus write_slot(std::uint32_t slot, Value value, std::uint64_t pc) = 0;
  virtual EvalStatus resource_command(std::uint32_t resource, std::uint8_t command,
                                      std::uint64_t pc) = 0;
  virtual EvalResult query_mutation(std::uint32_t mutation, std::uint8_t kind,
                                    std::uint64_t pc) = 0;
  virtual EvalResult resource_failure(std::uint32_t resource, std::uint64_t pc) = 0;
  virtual EvalResult mutation_failure(std::uint32_t mutation, std::uint64_t pc) = 0;
  virtual EvalStatus send(std::uint32_t mutation, std::uint32_t target,
                          std::vector<Value> arguments, std::uint64_t pc) = 0;
  virtual EvalStatus command(std::uint32_t command, std::vector<Value> arguments,
                             std::uint64_t pc) = 0;
  // Router builtins that change the router store the new state here.
  virtual EvalStatus write_router(Value state) = 0;
  // The caller's set of the slots read so far, to add to or take from; null
  // when the caller keeps none.
  virtual std::set<std::uint32_t>* slot_reads() = 0;
  // The session's route table for the router builtins; null in a session
  // without a router.
  virtual RouteTableLink* route_table() = 0;
  // A router builtin's refused change ("push", "no route matches /x"); the
  // call itself answers the router unchanged.
  virtual void router_error(std::string_view builtin, std::string_view message) = 0;
};
static_assert(static_cast<int>(EvalHost::Op::RouterError) == EvalHost::kOperationCount);

}  // namespace telso
