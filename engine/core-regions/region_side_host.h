// RegionSideHost: the outer host seen from region-side code, which reads
// state but never writes slots, runs resource commands, sends mutations or
// runs commands, and has no parameters and no layout geometry; the notice
// reset belongs to the outer host's own runs and is ignored. The three scope
// reads meet in one `read_scope`, so that a host answers scopes in one place.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core-regions/forwarding_eval_host.h"
#include "engine/core-regions/scope.h"

namespace telso {

class RegionSideHost : public ForwardingEvalHost {
 public:
  using ForwardingEvalHost::ForwardingEvalHost;

  void reset_notice() override;
  EvalResult geometry(std::uint32_t builtin, bool present, const Value& argument,
                      std::uint64_t pc) override;
  EvalResult read_param(std::uint16_t index, std::uint64_t pc) override;
  EvalResult read_index(std::uint16_t level, std::uint64_t pc) override;
  EvalResult read_bound(std::uint16_t level, std::uint64_t pc) override;
  EvalResult read_item(std::uint16_t level, std::uint64_t pc) override;
  EvalStatus write_slot(std::uint32_t slot, Value value, std::uint64_t pc) override;
  EvalStatus resource_command(std::uint32_t resource, std::uint8_t command,
                              std::uint64_t pc) override;
  EvalStatus send(std::uint32_t mutation, std::uint32_t target, std::vector<Value> arguments,
                  std::uint64_t pc) override;
  EvalStatus command(std::uint32_t command, std::vector<Value> arguments,
                     std::uint64_t pc) override;

 protected:
  // Each host binds its scopes in its own way.
  virtual EvalResult read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) = 0;
};

}  // namespace telso
