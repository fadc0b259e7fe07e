/*
 * Builds a node's overlay by replaying its table entries in stored order onto a default one. A
 * constant entry carries its operand; the others ask the context which index the node chose and
 * take that operand from the entry's own list or the table's shared array. Shared references are
 * plain assignments, so the last such entry wins.
 */
#include "engine/core-plan/paint/evaluate_paint.h"

namespace telso {

void apply_paint_operand(const PaintOperand& operand, PaintOverlay& overlay,
                         CoreCallContext& context) {
  switch (operand.kind) {
    case PaintOperandKind::Apply:
    case PaintOperandKind::ApplyOwned:
    case PaintOperandKind::ListApply:
    case PaintOperandKind::Animation:
      if (operand.apply != nullptr) operand.apply(operand, overlay);
      break;
    case PaintOperandKind::Setter:
    case PaintOperandKind::RemSetter:
      if (operand.setter != nullptr)
        operand.setter(overlay, operand.words[0], operand.words[1], context);
      break;
    case PaintOperandKind::SharedReference:
      overlay.shared_reference = operand.shared;
      break;
    case PaintOperandKind::SharedSlice:
      overlay.shared_slice = std::pair{static_cast<std::uint32_t>(operand.words[0]),
                                       static_cast<std::uint32_t>(operand.words[1])};
      overlay.shared_reference = operand.shared;
      break;
    case PaintOperandKind::ClearAnimations: {
      AnimationList& list = operand.words[0] == 1 ? overlay.animations_b : overlay.animations_a;
      list = AnimationList{};
      break;
    }
    case PaintOperandKind::Nothing:
      break;
  }
}

std::optional<PaintOverlay> evaluate_node_paint(const PaintTable& table, std::uint32_t node,
                                                const PaintEvaluationContext& context) {
  // One bit covers every node equal modulo 64, so a clear bit rules the node out but a set bit
  // proves nothing: nodes 6 and 70 share bit 6, hence the map lookup that follows.
  if ((table.node_mask >> (node % 64) & 1) == 0) return std::nullopt;
  auto entries = table.nodes.find(node);
  if (entries == table.nodes.end()) return std::nullopt;
  PaintOverlay overlay;
  for (const PaintEntry& entry : entries->second) {
    if (entry.kind == PaintEntry::Kind::Constant) {
      apply_paint_operand(entry.operand, overlay, context.call);
      continue;
    }
    const std::optional<std::uint32_t> index = context.choice(node, entry.property);
    // A missing choice skips just this entry; the node still gets an overlay, possibly a default
    // one, rather than none.
    if (!index) continue;
    if (entry.kind == PaintEntry::Kind::Owned) {
      if (*index < entry.operands.size())
        apply_paint_operand(entry.operands[*index], overlay, context.call);
      continue;
    }
    const std::uint64_t count = table.shared_operands.size();
    // The range is half-open: start 10, end 13 and index 2 read operand 12, while index 3 paints
    // nothing. Testing start <= end first keeps the unsigned subtraction from wrapping.
    if (entry.start <= entry.end && entry.end <= count && *index < entry.end - entry.start)
      apply_paint_operand(table.shared_operands[entry.start + *index], overlay, context.call);
  }
  return overlay;
}

}  // namespace telso
