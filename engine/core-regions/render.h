// Region rendering: walks a plan's templates into a tree of element
// instances, each with its path and binding values, giving every stateful
// arm instance a scope whose local slots survive re-renders under the same
// path. All plan code runs through the region hosts, so it reads state and
// never writes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-regions/instance_node.h"
#include "engine/core-regions/region_templates.h"
#include "engine/core-regions/rendering_observer.h"
#include "engine/core-regions/scope.h"

namespace telso {

// Arm instance path to its scope: every arm instance whose scope holds a
// local slot.
using ScopeDirectory = std::map<std::string, Rc<Scope>, std::less<>>;

struct NodeDirectoryEntry {
  std::uint32_t node = 0;  // the template node index
  Rc<Scope> scope;
};
// Element path to its node, for every element whose row makes it a target
// of events.
using NodeDirectory = std::map<std::string, NodeDirectoryEntry, std::less<>>;

// Writes made to region-local slots since the previous rendering, by arm
// instance path.
using PendingSlotWrites = std::map<std::string, std::map<std::uint32_t, Value>, std::less<>>;

// Key, name, path and text bytes one rendering may add up to.
inline constexpr std::uint64_t kRenderingBudget = 64ull * 1024 * 1024;

// One rendering: its inputs, its budget and the two directories it builds.
struct Rendering {
  Rendering(const Plan& plan, const RegionTemplates& templates, CodeRunner& runner)
      : plan(plan), templates(templates), runner(runner) {}

  const Plan& plan;
  const RegionTemplates& templates;
  CodeRunner& runner;
  RenderingObserver* observer = nullptr;
  const ScopeDirectory* previous = nullptr;
  const PendingSlotWrites* pending = nullptr;

  ScopeDirectory scopes;
  NodeDirectory nodes;
  std::uint64_t budget = 0;  // the running total, shared by every region and node
};

// Where a walk stands: its path, the host its code runs on, the scope chain
// of the enclosing instances, the fills of the component use being walked
// and, inside an arm's template, the arm's region.
struct WalkPlace {
  std::string_view path;
  EvalHost& host;
  const Rc<Scope>& chain;
  std::span<const SlotFill> fills;
  std::optional<std::uint32_t> arm_region;
};

// Appends the decimal digits of n, without leading zeros.
void append_decimal(std::string& buffer, std::uint64_t n);

// A key already in `seen` becomes "d<count>:<key>", and the count goes up.
std::string dedupe_instance_key(std::string key, std::map<std::string, std::uint64_t>& seen);

// Renders one region at `place`, appending the elements of its instances.
EvalStatus render_region(Rendering& rendering, std::uint32_t region, const WalkPlace& place,
                         std::vector<InstanceNode>& out);

// The arm `choice` of a region, named `name`, with its bound value and, for
// a list item, its position.
EvalStatus instantiate_region_arm(Rendering& rendering, std::uint32_t region, std::uint32_t choice,
                                  std::string_view name, const Value* bound,
                                  std::optional<std::uint64_t> index, const WalkPlace& place,
                                  std::vector<InstanceNode>& out);

// Walks one template, appending an InstanceNode per element.
EvalStatus instantiate_template_nodes(Rendering& rendering, TemplateKey key, const WalkPlace& place,
                                      std::vector<InstanceNode>& out);

// The whole tree under `key`, rendered at the empty path.
support::Result<std::vector<InstanceNode>, EvalError> render_template(Rendering& rendering,
                                                                      TemplateKey key,
                                                                      EvalHost& host);

// Whether component parameter `slot` of `use` is given by a constant
// argument body.
bool member_body_is_constant(std::uint32_t kind, std::uint32_t use, const Plan& plan,
                             std::uint32_t slot);

// A member value that list rows keep with the slots its body read.
struct StoredMember {
  const LinkedCode* body = nullptr;
  Rc<Scope> scope;
  std::set<std::uint32_t> reads;
  Value value;
};

// Runs the member's body again over its scope: current when it succeeds,
// reads the same slots and answers an equal value.
bool member_still_current(const StoredMember& member, const Plan& plan, CodeRunner& runner,
                          EvalHost& outer);

}  // namespace telso
