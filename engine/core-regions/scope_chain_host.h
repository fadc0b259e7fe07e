// ScopeChainHost: the evaluation host of a slot fill's code, which sees the
// scopes of the place where the fill was written rather than those of the
// outlet it is shown at.
#pragma once

#include <cstdint>

#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/scope.h"

namespace telso {

// Owns nothing: the chain is read through the owner's pointer, which the
// owner may move between runs.
class ScopeChainHost final : public EvalHost {
 public:
  ScopeChainHost(const Rc<Scope>& chain, EvalHost& outer, bool record_reads)
      : chain_(chain), outer_(outer), record_reads_(record_reads) {}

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

 private:
  EvalResult read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc);

  const Rc<Scope>& chain_;
  EvalHost& outer_;
  bool record_reads_;
};

}  // namespace telso
