// RegionHost: the evaluation host of code inside a region instance or a list
// row: its own item, position or bound value at scope level 0, its own slots,
// the scopes of the enclosing instances, and the outer host for the rest;
// TrackedRegionHost, the same host noting whether the code looked at
// anything but its own item, its own position and constants.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/region_side_host.h"
#include "engine/core-regions/rendering_observer.h"
#include "engine/core-regions/scope.h"

namespace telso {

struct RegionHostParts {
  std::optional<std::uint64_t> index;
  std::optional<std::uint32_t> own_id;  // none: the host binds no scope of its own
  const Value* value = nullptr;         // borrowed for the host's life
  Rc<Scope> chain;                      // the innermost scope of the enclosing instances
  std::map<std::uint32_t, Value> slots;
  RenderingObserver* observer = nullptr;
  bool record_reads = false;
};

// The host's own item, position, bound value and slots, and the chain's
// derives and slots; the refusals of region-side code are RegionSideHost's.
class RegionHost : public RegionSideHost {
 public:
  RegionHost(EvalHost& outer, RegionHostParts parts);

  const Rc<Scope>& chain() const { return parts_.chain; }
  void set_chain(Rc<Scope> chain) { parts_.chain = std::move(chain); }
  void set_record_reads(bool record) { parts_.record_reads = record; }

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan& plan,
                                                                 std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override;
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override;
  ScopeDepth scope_depth(bool has_scope, std::uint32_t scope) override;

 private:
  EvalResult read_scope(ScopePart part, std::uint16_t level, std::uint64_t pc) override;

  RegionHostParts parts_;
};

// The region checks evaluate list keys with it and read `touched` after the
// run: a key that stayed untouched depends on its item and position only.
class TrackedRegionHost final : public RegionHost {
 public:
  using RegionHost::RegionHost;

  bool touched() const { return touched_; }

  support::Result<std::optional<Value>, EvalError> cached_derive(const Plan& plan,
                                                                 std::uint32_t derive,
                                                                 std::uint64_t pc,
                                                                 std::uint32_t depth) override;
  EvalResult read_router() override;
  std::optional<double> now() override;
  EvalResult read_slot(std::uint32_t slot, std::uint64_t pc) override;
  EvalResult derive_value(std::uint32_t derive, std::uint64_t pc) override;
  EvalResult query_resource(std::uint32_t resource, std::uint8_t kind, std::uint64_t pc) override;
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
  EvalStatus write_router(Value state) override;
  std::set<std::uint32_t>* slot_reads() override;
  RouteTableLink* route_table() override;
  void router_error(std::string_view builtin, std::string_view message) override;

 private:
  bool touched_ = false;
};

}  // namespace telso
