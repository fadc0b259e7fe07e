// ComputedValue (what the computed-value resolver answers for one value of
// one binding), PaintOperand (the paint form of a computed value, applied to
// a node's PaintOverlay) and PaintVariants (a painted binding's table of
// operands by value).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/computed_style.h"
#include "engine/core/paint_overlay.h"

namespace telso {

struct CoreCallContext;
struct PaintOperand;

using PaintApply = void (*)(const PaintOperand& operand, PaintOverlay& overlay);
// Writes one overlay field from the operand's two arguments.
using PaintSetter = void (*)(PaintOverlay& overlay, std::uint64_t a, std::uint64_t b,
                             CoreCallContext& context);

enum class PaintOperandKind : std::uint8_t {
  Apply = 0,  // data words and an apply function
  ApplyOwned = 1,
  Setter = 2,     // a setter and its arguments A and B
  RemSetter = 3,  // as Setter; made for values in rem
  ListApply = 4,  // a list (two words) and its apply function
  SharedReference = 5,
  SharedSlice = 6,      // start and length of a shared list
  Animation = 7,        // as Apply
  ClearAnimations = 8,  // flag 0 clears list A, 1 list B
  Nothing = 9,
};

struct PaintOperand {
  PaintOperandKind kind = PaintOperandKind::Nothing;
  // Data words; a setter's A and B; a slice's start and length; the flag.
  std::array<std::uint64_t, 2> words{};
  PaintApply apply = nullptr;
  PaintSetter setter = nullptr;
  // The shared reference or slice list, or the owned payload of an apply
  // operand; released with the operand.
  std::shared_ptr<const void> shared;
  friend bool operator==(const PaintOperand&, const PaintOperand&) = default;
};

// A setter value: its function, sub-kind, extra byte, four 32-bit numbers,
// the property's paint class (the unit byte) and the side or corner index.
struct SetterValue {
  PaintSetter setter = nullptr;
  std::uint8_t sub_kind = 0;
  std::uint8_t extra = 0;
  std::array<std::uint32_t, 4> numbers{};
  std::uint8_t paint_class = 0;
  std::uint8_t index = 0;
  friend bool operator==(const SetterValue&, const SetterValue&) = default;
};

struct ComputedValue {
  enum class Kind : std::uint8_t {
    Plain = 0,  // a style value; never painted
    Unset = 1,
    None = 2,
    SharedList = 3,
    ApplyList = 4,
    SharedReference = 5,
    ClearAnimations = 6,
    Operand = 7,  // a complete operand of its own
    Setter = 8,
    Flagged = 9,  // one 64-bit argument for the overlay's flagged value
    Buffer = 10,  // never painted
    Unresolved = 255,
  };
  Kind kind = Kind::Unresolved;
  StyleValue style;                      // Plain
  std::shared_ptr<const void> shared;    // SharedList, ApplyList, SharedReference
  std::array<std::uint64_t, 2> words{};  // SharedList, ApplyList
  PaintApply apply = nullptr;            // ApplyList
  std::uint8_t flag = 0;                 // ClearAnimations
  PaintOperand operand;                  // Operand
  SetterValue setter;                    // Setter
  std::uint64_t argument = 0;            // Flagged
  std::vector<std::uint8_t> buffer;      // Buffer
  friend bool operator==(const ComputedValue&, const ComputedValue&) = default;
};

// A painted binding's variants: an index by value into one operand list;
// several values may share an index. A binding without paint has none.
struct PaintVariants {
  std::optional<std::uint32_t> none_index;
  std::map<std::uint64_t, std::uint32_t> by_number;  // by the Number's bit pattern
  std::map<std::string, std::uint32_t> by_text;
  std::vector<PaintOperand> operands;
};

}  // namespace telso
