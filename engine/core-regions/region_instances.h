// The region entries that instantiate: the whole tree of a prepared index's
// root template, and the arms of one region under a given scope. Both
// render through the region hosts, so the code they run only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/contract_links.h"
#include "engine/core-regions/instance_node.h"
#include "engine/core-regions/render.h"
#include "engine/core-regions/rendering_observer.h"

namespace telso {

// What an instantiation binds the template's slots from: the plan state its
// code reads, the rows' observer, and the previous rendering's scopes with
// the region-local writes made since.
struct SlotContext {
  const Plan& plan;
  EvalHost& host;
  RenderingObserver* observer = nullptr;
  const ScopeDirectory* previous = nullptr;
  const PendingSlotWrites* pending = nullptr;
};

// The element instances a rendering made, in order, and what the core
// keeps with them: the scopes of their stateful arm instances and their
// node directory, shared with the next rendering.
struct RegionInstances {
  CoreId parent;  // where the instances go; the scope's own for arm instances
  std::vector<InstanceNode> instances;
  std::shared_ptr<const ScopeDirectory> scopes;
  std::shared_ptr<const NodeDirectory> nodes;
  std::uint64_t budget = 0;  // the key, path and text bytes the rendering added
};

// Renders the index's root template under `parent`. An object that is not a
// prepared index answers Malformed at pc 0.
support::Result<RegionInstances, EvalError> region_instantiate(const Typed& index, CoreId parent,
                                                               const SlotContext& slots,
                                                               CodeRunner& runner);

// Renders region `region` at the path of `scope`, with `scope` as the
// enclosing chain (none renders at the root with no chain), over the plan
// the index was prepared from.
support::Result<RegionInstances, EvalError> region_arm_instances(const Typed& index,
                                                                 std::uint32_t region,
                                                                 const Rc<Scope>& scope,
                                                                 EvalHost& host,
                                                                 CodeRunner& runner);

}  // namespace telso
