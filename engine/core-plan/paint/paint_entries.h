// What the style code gives the links' paint entries: the context a
// binding's paint is collected in, one binding's paint operations as an
// untyped object, and the grouped-section paint of a binding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core-plan/paint/collect_paint.h"
#include "engine/core/paint_value.h"
#include "engine/core/type_tag.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// The plan whose bindings are painted, the resolver asked for every value
// (the computed-value resolver unless the caller refines it) and plan
// inspection's terminal walk.
struct PaintContext {
  const Plan& plan;
  PaintValueResolver resolve;
  const TerminalValueWalk& terminals;
};

// One binding's paint variants (its operations and the indexes by value).
struct PaintListObject final : Typed {
  PaintVariants variants;
  TypeTag type_tag() const override { return TypeTag::of<PaintListObject>(); }
};

// None when the binding paints nothing; a binding row the plan does not
// hold is a broken invariant and stops through the table's index check.
std::optional<PaintVariants> collect_binding_paint(const PaintContext& context,
                                                   std::uint32_t binding);

// The binding's paint as a new PaintListObject; no object when it paints
// nothing.
std::shared_ptr<const Typed> paint_list_entry(const PaintContext& context, std::uint32_t binding);

// What grouped-section paint reads besides the binding: the plan, the
// value and the grouped style (0..5) of the section.
struct PaintOptions {
  const Plan* plan = nullptr;
  Value value;
  std::uint8_t grouped_style = 0;
};

// The grouped custom property's computed value and the operand that paints
// it; no operand when the value is not a grouped name of the property.
struct PaintResult {
  ComputedValue value;
  std::optional<PaintOperand> operand;
};

// Resolves the value under the binding's two property parts (its key and
// whether it is precomputed). Without a plan, or for a binding row past the
// plan's, the value is unresolved.
PaintResult paint_grouped_section(std::uint32_t binding, const PaintOptions& options);

}  // namespace telso
