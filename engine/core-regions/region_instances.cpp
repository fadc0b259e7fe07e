/*
 * Runs a rendering over a prepared index and hands its products out as RegionInstances. Both
 * entries check the object's type, build a Rendering, run the render code on it and let
 * instances_of turn the result into shared directories. The full instantiation also passes in an
 * observer, previous scopes and pending writes, while the arm entry leaves those unset and takes
 * its path and chain from a scope.
 */
#include "engine/core-regions/region_instances.h"

#include <utility>

#include "engine/core-eval/eval_messages.h"
#include "engine/core-regions/prepared_region_index.h"

namespace telso {
namespace {

// Empties the rendering by moving its scope and node directories out, so this must be the last use
// of it, after the template code has run.
RegionInstances instances_of(Rendering& rendering, std::vector<InstanceNode> nodes, CoreId parent) {
  RegionInstances out;
  out.parent = parent;
  out.instances = std::move(nodes);
  out.scopes = std::make_shared<const ScopeDirectory>(std::move(rendering.scopes));
  out.nodes = std::make_shared<const NodeDirectory>(std::move(rendering.nodes));
  out.budget = rendering.budget;
  return out;
}

}  // namespace

support::Result<RegionInstances, EvalError> region_instantiate(const Typed& object, CoreId parent,
                                                               const SlotContext& slots,
                                                               CodeRunner& runner) {
  const auto* index = downcast<PreparedRegionIndex>(&object);
  if (index == nullptr) return support::Err{eval_error_at(EvalErrorKind::Malformed, 0)};
  Rendering rendering(slots.plan, index->templates, runner);
  // Set before render_template, which runs the template over this state; each of the three may be
  // null.
  rendering.observer = slots.observer;
  rendering.previous = slots.previous;
  rendering.pending = slots.pending;
  auto nodes = render_template(rendering, index->root, slots.host);
  if (!nodes) return support::Err{std::move(nodes).error()};
  return instances_of(rendering, std::move(nodes).value(), parent);
}

support::Result<RegionInstances, EvalError> region_arm_instances(const Typed& object,
                                                                 std::uint32_t region,
                                                                 const Rc<Scope>& scope,
                                                                 EvalHost& host,
                                                                 CodeRunner& runner) {
  const auto* index = downcast<PreparedRegionIndex>(&object);
  if (index == nullptr) return support::Err{eval_error_at(EvalErrorKind::Malformed, 0)};
  support::expect(index->plan != nullptr, "a prepared index with its plan");
  support::expect(region < index->templates.regions.size(), "validated region row");
  Rendering rendering(*index->plan, index->templates, runner);
  // The path is a view into the scope's name, so the scope has to outlive the render call. No
  // scope gives the empty root path.
  const std::string_view path = scope ? std::string_view(scope->name) : std::string_view();
  const WalkPlace place{path, host, scope, {}, std::nullopt};
  std::vector<InstanceNode> nodes;
  if (auto rendered = render_region(rendering, region, place, nodes); !rendered) {
    return support::Err{
        attach_error_context(std::move(rendered).error(), {ReaderSite::Tag::Region, region})};
  }
  return instances_of(rendering, std::move(nodes), CoreId{});
}

}  // namespace telso
