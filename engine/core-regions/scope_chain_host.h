// ScopeChainHost: the evaluation host of a slot fill's code, which sees the
// scopes of the place where the fill was written rather than those of the
// outlet it is shown at.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/region_side_host.h"
#include "engine/core-regions/scope.h"

namespace telso {

// Owns nothing: the chain is read through the owner's pointer, which the
// owner may move between runs.
class ScopeChainHost final : public RegionSideHost {
 public:
  ScopeChainHost(const Rc<Scope>& chain, EvalHost& outer, bool record_reads)
      : RegionSideHost(outer), chain_(chain), record_reads_(record_reads) {}

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan& plan,
                                                                 std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override;
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override;
  ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) override;

 private:
  EvalResult read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) override;

  const Rc<Scope>& chain_;
  bool record_reads_;
};

}  // namespace telso
