/*
 * The style links are filled with plain functions and capture-free lambdas that adapt the style
 * and paint code to the signatures the links expect. Values are computed from a plan binding
 * through compute_styles, and the paint paths pass that step along as a resolver together with the
 * terminal walk. Two of the entries take a layout driver, set a hook on it if it is the core
 * driver, and hand it back. The capability hook asks the same collection code whether a binding's
 * paint can be carried.
 */
#include "engine/core-links/style_entries.h"

#include <memory>
#include <utility>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-plan/computed/computed_values.h"
#include "engine/core-plan/computed/grouped_values.h"
#include "engine/core-plan/paint/collect_paint.h"
#include "engine/core-plan/paint/evaluate_paint.h"
#include "engine/core-plan/paint/paint_entries.h"
#include "engine/core-regions/paint_plan.h"
#include "engine/core/store/restyle.h"
#include "plan/accessors.h"

namespace telso {
namespace {

// Plan inspection's terminal-value walk is not linked into this build: a
// binding that does not read a slot finds no variants.
class NoTerminalWalk final : public TerminalValueWalk {
 public:
  std::optional<std::vector<Value>> walk_code_terminal(
      const Plan&, const std::vector<BodyInstruction>&) const override {
    return std::nullopt;
  }
};

// One function-local instance serves every caller, so a paint context can refer to it without
// owning it.
const TerminalValueWalk& linked_terminals() {
  static const NoTerminalWalk terminals;
  return terminals;
}

// Gives compute_styles a fixed three-argument form that can be handed over as the resolver of a
// paint collection.
ComputedValue resolve_computed(const Plan& plan, const BindingView& binding, const Value& value) {
  return compute_styles(plan, binding, value);
}

// A binding's paint as the region paint plan stores it: the variants are
// the side map, their operands the operations.
std::optional<PaintCollection> collection_of(const PaintContext& context, std::uint32_t binding) {
  std::optional<PaintVariants> variants = collect_binding_paint(context, binding);
  if (!variants) return std::nullopt;
  PaintCollection collection;
  // The operands are moved out before the variants become a shared const object, since nothing can
  // be taken from them afterwards. The clear leaves the moved-from operands definitely empty in
  // the side map.
  collection.operations = std::move(variants->operands);
  variants->operands.clear();
  collection.side_map = std::make_shared<const PaintVariants>(std::move(*variants));
  return collection;
}

std::shared_ptr<const PaintPlan> build_paint_plan(const Plan& plan, const PaintContext& context,
                                                  std::uint8_t host_byte) {
  // This resolver and the collector below capture the parameters by reference, so they are valid
  // only during this call. An Unresolved result is turned into no value here, so the plan builder
  // does not receive it as a computed one.
  const PaintResolver resolver = [&](std::uint32_t binding,
                                     const Value& value) -> std::optional<ComputedValue> {
    ComputedValue computed =
        context.resolve(plan, binding_view(row_at(plan.bindings, binding)), value);
    if (computed.kind == ComputedValue::Kind::Unresolved) return std::nullopt;
    return computed;
  };
  // The resolver argument is ignored because collection takes its resolver from the context.
  const PaintCollector collect = [&](std::uint32_t binding, const PaintResolver&) {
    return collection_of(context, binding);
  };
  return std::make_shared<const PaintPlan>(
      paint_plan_entry(plan, resolver, nullptr, host_byte, collect));
}

// Ownership passes in and back out. A driver that is not a CoreLayoutDriver, or a null one, is
// returned without a hook.
std::unique_ptr<LayoutDriver> install_paint_hook(std::unique_ptr<LayoutDriver> driver) {
  if (auto* core = downcast<CoreLayoutDriver>(driver.get()))
    core->set_paint_hook(PaintHook{evaluate_node_paint});
  return driver;
}

// The viewport lengths as the driver's style function evaluator: the unit
// is the reference, the viewport the environment's (points).
std::unique_ptr<LayoutDriver> install_viewport_length(std::unique_ptr<LayoutDriver> driver) {
  if (auto* core = downcast<CoreLayoutDriver>(driver.get())) {
    core->install_root_font([](std::uint32_t unit, const EvaluationContext& context,
                               bool allow_negative,
                               StyleFunctionDriver&) -> std::optional<StyleLength> {
      // Without an environment there is no viewport to measure against, so the length stays
      // unresolved instead of being computed from zero.
      if (context.environment == nullptr) return std::nullopt;
      const ViewportExtent viewport{context.environment->viewport_width,
                                    context.environment->viewport_height};
      const std::optional<float> points = resolve_viewport_length(unit, viewport, allow_negative);
      if (!points) return std::nullopt;
      return StyleLength::points(*points);
    });
  }
  return driver;
}

}  // namespace

void link_style_entries(StyleLinks& links) {
  // The span argument is unused: the node is restyled from the state into the caller's style, and
  // the restyle's result is passed on.
  links.compute_styles_entry = [](CoreState& state, CoreId node, std::span<const std::uint32_t>,
                                  ComputedStyle& out) {
    return restyle_node_into(state, node, out);
  };
  links.install_paint_hook = install_paint_hook;
  links.paint_entry = [](CoreState&, std::uint32_t binding, CoreId, const PaintOptions& options) {
    return paint_grouped_section(binding, options);
  };
  links.paint_links.paint_plan_entry = build_paint_plan;
  links.paint_links.paint_list_entry = paint_list_entry;
  links.computed_value = [](const Plan& plan, std::uint32_t binding, const Value& value) {
    // The index is checked before the row is read: with 10 bindings, 9 is the last accepted and 10
    // gives a default ComputedValue.
    if (binding >= plan.bindings.size()) return ComputedValue{};
    return compute_styles(plan, binding_view(row_in(plan.bindings, binding)), value);
  };
  links.grouped_value = resolve_grouped_value;
  links.paint_variants = [](const Plan& plan,
                            std::uint32_t binding) -> std::optional<PaintVariants> {
    // An index past the table gives no variants, the same answer as a binding for which collection
    // finds none.
    if (binding >= plan.bindings.size()) return std::nullopt;
    return collect_binding_paint({plan, resolve_computed, linked_terminals()}, binding);
  };
  // The caller supplies the extent directly, so this entry needs no evaluation context, unlike the
  // evaluator installed on the driver.
  links.viewport_length = [](std::uint32_t unit, float width, float height, bool allow_negative) {
    return resolve_viewport_length(unit, ViewportExtent{width, height}, allow_negative);
  };
  links.install_viewport_length = install_viewport_length;
}

TemplateHookRecord paint_capability_hooks() {
  TemplateHookRecord record;
  // Only whether collection succeeds matters here; the collected operations are dropped.
  record.hooks[1] = [](const Plan& plan, const BindingRow& binding) {
    return collect_paint_ops(plan, binding, resolve_computed, linked_terminals()).has_value();
  };
  return record;
}

}  // namespace telso
