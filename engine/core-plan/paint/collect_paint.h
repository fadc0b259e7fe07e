// Paint collection: for a style binding whose body can only produce a small,
// statically known set of values, every value resolved once and turned into
// a paint operand, numbered into the binding's PaintVariants.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core-plan/computed/computed_values.h"
#include "engine/core/core_state.h"
#include "engine/core/paint_value.h"
#include "plan/literal.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// The computed-value resolver paint collection asks for each possible value.
using PaintValueResolver =
    std::function<ComputedValue(const Plan&, const BindingView&, const Value&)>;

// The distinct constant values a body can end in (following the derives it
// ends in), or none when a path ends in anything but a constant. Plan
// inspection owns the walk; paint collection only asks it.
class TerminalValueWalk {
 public:
  virtual ~TerminalValueWalk() = default;
  virtual std::optional<std::vector<Value>> walk_code_terminal(
      const Plan& plan, const std::vector<BodyInstruction>& instructions) const = 0;
};

// None when the binding has no paint.
std::optional<PaintVariants> collect_paint_ops(const Plan& plan, const BindingRow& binding,
                                               const PaintValueResolver& resolve,
                                               const TerminalValueWalk& terminals);

// The variant index of a bound value: a Number by its bit pattern, a text by
// its bytes, the empty optional by `none_index`; none for anything else.
std::optional<std::uint32_t> lookup_variant(const PaintVariants& variants, const Value& value);

// The engine's choice of a bound value's variant: 27 (InvalidPlan) for a
// value without one, 17 (InvalidPhase) while a demand phase runs, else what
// `record` answers for the index (it writes the node's Choices).
CoreStatus choose_paint_variant(const PaintVariants& variants, const Value& value,
                                const CoreCallContext& context,
                                const std::function<CoreStatus(std::uint32_t index)>& record);

// The same choice for a core node: the index is recorded under the
// property's key for the turn's commit, which writes it into the node's
// Choices (`node_choice` reads it back).
CoreStatus choose_node_paint_variant(const PaintVariants& variants, const Value& value,
                                     const CoreCallContext& context, CoreId node,
                                     std::uint16_t property);

}  // namespace telso
