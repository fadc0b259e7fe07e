// Paint evaluation: a node's PaintOverlay from the plan's paint table, its
// entries applied in property order with the variants the node chose.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/paint_table.h"
#include "engine/core/paint_value.h"

namespace telso {

// Applies one operand by its kind.
void apply_paint_operand(const PaintOperand& operand, PaintOverlay& overlay,
                         CoreCallContext& context);

// None when the node has no entries.
std::optional<PaintOverlay> evaluate_node_paint(const PaintTable& table, std::uint32_t node,
                                                const PaintEvaluationContext& context);

}  // namespace telso
