/*
 * Adapts paint collection and grouped-value resolution to a plain binding index. The list entry
 * goes through collect_binding_paint and moves the variants into a shared object, so a null
 * pointer mirrors the empty optional; the grouped section resolves one value and derives its
 * operand from that result.
 */
#include "engine/core-plan/paint/paint_entries.h"

#include <utility>

#include "engine/core-plan/computed/grouped_values.h"
#include "engine/core-plan/paint_operands.h"
#include "plan/accessors.h"

namespace telso {

std::optional<PaintVariants> collect_binding_paint(const PaintContext& context,
                                                   std::uint32_t binding) {
  return collect_paint_ops(context.plan, row_at(context.plan.bindings, binding), context.resolve,
                           context.terminals);
}

std::shared_ptr<const Typed> paint_list_entry(const PaintContext& context, std::uint32_t binding) {
  std::optional<PaintVariants> variants = collect_binding_paint(context, binding);
  if (!variants) return nullptr;
  auto object = std::make_shared<PaintListObject>();
  object->variants = std::move(*variants);
  return object;
}

PaintResult paint_grouped_section(std::uint32_t binding, const PaintOptions& options) {
  PaintResult result;
  // Must precede row_in; a failed test returns the default result without an operand, whereas
  // collect_binding_paint leaves the range check to row_at.
  if (options.plan == nullptr || binding >= options.plan->bindings.size()) return result;
  const BindingView view = binding_view(row_in(options.plan->bindings, binding));
  result.value =
      resolve_grouped_value(view.key, view.precomputed, options.value, options.grouped_style);
  result.operand = paint_value_of(result.value);
  return result;
}

}  // namespace telso
