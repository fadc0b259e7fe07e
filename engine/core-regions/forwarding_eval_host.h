// ForwardingEvalHost: an evaluation host that hands every operation to an
// outer host unchanged, for hosts that answer only a few positions of their
// own and leave the rest to the host they sit on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "engine/core-eval/eval_host.h"

namespace telso {

// Passes each overridden operation to the host given at construction, so a derived host overrides
// just the positions it answers itself and reaches the rest through outer(). The outer host is
// never told about this object: when it reads a slot while working out a derive, it uses its own
// read_slot, not a derived class's override. A derived host that needs its answers seen there must
// override the derive operations too.
class ForwardingEvalHost : public EvalHost {
 public:
  // Explicit, so that a plain host is not silently wrapped when a forwarding host is expected.
  explicit ForwardingEvalHost(EvalHost& outer) : outer_(outer) {}

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan& plan,
                                                                 std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override;
  EvalResult read_router() override;
  void reset_notice() override;
  std::optional<double> now() override;
  EvalResult geometry(std::uint32_t builtin, bool present, const Value& argument,
                      std::uint64_t pc) override;
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override;
  EvalResult derive_value(std::uint32_t derive, std::uint64_t pc) override;
  EvalResult query_resource(std::uint32_t resource, std::uint8_t kind, std::uint64_t pc) override;
  std::shared_ptr<const LinkedCode> derive_body(std::uint32_t derive) override;
  ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) override;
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
  EvalStatus send(std::uint32_t mutation, std::uint32_t target, std::vector<Value> arguments,
                  std::uint64_t pc) override;
  EvalStatus command(std::uint32_t command, std::vector<Value> arguments,
                     std::uint64_t pc) override;
  EvalStatus write_router(Value state) override;
  std::set<std::uint32_t>* slot_reads() override;
  RouteTableLink* route_table() override;
  void router_error(std::string_view builtin, std::string_view message) override;

 protected:
  // Lets an override fall back to the host underneath. It can be const and still give a mutable
  // host, since constness does not extend through a reference member.
  EvalHost& outer() const { return outer_; }

 private:
  // Not owned: the outer host must outlive this object. The reference cannot be rebound, so a
  // forwarder stays on one host for life.
  EvalHost& outer_;
};

}  // namespace telso
