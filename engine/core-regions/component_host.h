// ComponentHost: the evaluation host of code inside a component instance:
// the component's derives (ready, or computed on first read and kept with
// the slots they read), its own slots, the scopes around the use, and the
// outer host for the rest.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/region_side_host.h"
#include "engine/core-regions/scope.h"

namespace telso {

// A derive computed when first read; kept as long as the component instance.
struct LazyDerive {
  std::optional<Value> value;     // present once computed
  std::set<std::uint32_t> reads;  // the slots its run read
  std::shared_ptr<const LinkedCode> code;
};

// Ready values, or lazily computed entries; either way one per derive from
// the host's first derive index on.
using ComponentDerives = std::variant<Rc<std::vector<Value>>, std::vector<LazyDerive>>;

struct ComponentHostParts {
  ComponentDerives derives;
  Rc<Scope> chain;
  std::map<std::uint32_t, Value> slots;
  std::uint32_t own_id = 0;
  std::uint32_t first_derive = 0;
  bool record_reads = false;
};

// The component's derives, its own slots and the chain's; its own scope binds
// nothing. The refusals of region-side code are RegionSideHost's.
class ComponentHost final : public RegionSideHost {
 public:
  // Derives run through `runner`, each in a machine of its own.
  ComponentHost(EvalHost& outer, CodeRunner& runner, ComponentHostParts parts);

  const ComponentDerives& derives() const { return parts_.derives; }
  const Rc<Scope>& chain() const { return parts_.chain; }

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan& plan,
                                                                 std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override;
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override;
  ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) override;

  // Derive calls nest at most this deep before a lazy derive is refused.
  static constexpr std::uint32_t kMaxDeriveDepth = 63;

 private:
  support::Result<std::optional<Value>, EvalError> compute(const Plan& plan, LazyDerive& entry,
                                                           std::uint64_t pc, std::uint32_t depth);
  EvalResult read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) override;

  CodeRunner& runner_;
  ComponentHostParts parts_;
};

}  // namespace telso
