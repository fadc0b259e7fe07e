// paint_value_of: turns a computed value into the paint operand that writes
// it into a node's overlay, or none when it cannot be painted.
#pragma once

#include <optional>

#include "engine/core/paint_value.h"

namespace telso {

namespace paint_detail {

inline void set_flagged_value(PaintOverlay& overlay, std::uint64_t a, std::uint64_t,
                              CoreCallContext&) {
  overlay.flagged_value = a;
}

inline std::uint64_t pair_word(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::uint64_t>(low) | static_cast<std::uint64_t>(high) << 32;
}

// The setter operand of a setter value: its four numbers e, f, g, h become
// the arguments A = (e, f) and B = (g, h), low half first, after the
// paint class has checked the index and the sub-kind has placed it.
inline std::optional<PaintOperand> setter_operand(const SetterValue& value) {
  const std::uint8_t l = value.paint_class;
  std::uint32_t m = value.index;
  if (l <= 2 || l == 4 || (l >= 7 && l <= 28) || l == 31) {
    m = 0;
  } else if (l == 32 || l == 33) {
    if (m > 3) return std::nullopt;
  } else if (l == 34) {
    if (m > 2) return std::nullopt;
  } else {
    return std::nullopt;  // 3, 5, 6, 29, 30 and 35 up
  }
  auto [e, f, g, h] = value.numbers;
  switch (value.sub_kind) {
    case 0:
    case 1:
      e = f = 0;
      g = m;
      h = 0;
      break;
    case 2:
      g = m;
      h = 0;
      break;
    case 3:
      g = value.extra;
      h = 0;
      break;
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
      f = 0;
      g = m;
      h = 0;
      break;
    case 6: {
      // A presence flag beside an integer.
      const std::uint32_t old_e = e;
      e = (old_e & 1) != 0 ? f : 0;
      f = old_e == 1 ? 1 : 0;
      g = m;
      h = 0;
      break;
    }
    case 8:
      e = value.extra;
      f = 0;
      g = l == 32 ? m + 1 : m;
      h = 0;
      break;
    default:  // 4, and above 12: as given
      break;
  }
  PaintOperand operand;
  operand.kind = value.sub_kind == 11 ? PaintOperandKind::RemSetter : PaintOperandKind::Setter;
  operand.setter = value.setter;
  operand.words = {pair_word(e, f), pair_word(g, h)};
  return operand;
}

}  // namespace paint_detail

inline std::optional<PaintOperand> paint_value_of(const ComputedValue& value) {
  using Kind = ComputedValue::Kind;
  PaintOperand operand;
  switch (value.kind) {
    case Kind::Unset:
    case Kind::None:
      operand.kind = PaintOperandKind::Nothing;
      return operand;
    case Kind::SharedList:
      operand.kind = PaintOperandKind::SharedSlice;
      operand.words = value.words;
      operand.shared = value.shared;
      return operand;
    case Kind::ApplyList:
      operand.kind = PaintOperandKind::ListApply;
      operand.words = value.words;
      operand.apply = value.apply;
      operand.shared = value.shared;
      return operand;
    case Kind::SharedReference:
      operand.kind = PaintOperandKind::SharedReference;
      operand.shared = value.shared;
      return operand;
    case Kind::ClearAnimations:
      operand.kind = PaintOperandKind::ClearAnimations;
      operand.words = {value.flag, 0};
      return operand;
    case Kind::Operand:
      return value.operand;
    case Kind::Setter:
      return paint_detail::setter_operand(value.setter);
    case Kind::Flagged:
      operand.kind = PaintOperandKind::Setter;
      operand.setter = paint_detail::set_flagged_value;
      operand.words = {value.argument, 0};
      return operand;
    default:  // plain style values, buffers, unresolved
      return std::nullopt;
  }
}

}  // namespace telso
