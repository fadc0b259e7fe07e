// PaintTable: the plan's paint for every painted node, which paint
// evaluation turns into a node's PaintOverlay; and PaintHook, the style
// code's evaluation as the core layout driver holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/paint_overlay.h"
#include "engine/core/paint_value.h"

namespace telso {

struct CoreCallContext;

struct PaintEntry {
  enum class Kind : std::uint8_t { Constant = 0, Owned = 1, Shared = 2 };
  Kind kind = Kind::Constant;
  std::uint16_t property = 0;
  PaintOperand operand;                // Constant
  std::vector<PaintOperand> operands;  // Owned, by variant index
  std::uint64_t start = 0;             // Shared: positions in the shared operands
  std::uint64_t end = 0;
};

struct PaintTable {
  std::uint64_t node_mask = 0;  // bit (node index mod 64) of every node in `nodes`
  std::map<std::uint32_t, std::vector<PaintEntry>> nodes;  // entries by ascending property
  std::vector<PaintOperand> shared_operands;
  std::map<std::pair<std::uint32_t, std::uint16_t>, PaintVariants> shared_variants;
  bool colour_flag = false;
};

// What evaluation reads of the engine: the variant index recorded for a
// node's painted binding of a property (the node's Choices), and the call
// context that setters and apply functions are given.
struct PaintEvaluationContext {
  std::function<std::optional<std::uint32_t>(std::uint32_t node, std::uint16_t property)> choice;
  CoreCallContext& call;
};

// The paint hook the core layout driver holds under its number: a node's
// overlay from the table, none for a node without paint. A driver without
// a hook paints nothing.
struct PaintHook {
  static constexpr std::uint32_t kNumber = 1024;
  using Function = std::optional<PaintOverlay> (*)(const PaintTable& table, std::uint32_t node,
                                                   const PaintEvaluationContext& context);
  Function hook = nullptr;
  std::uint32_t number = kNumber;
  std::uint64_t word = 0;
};

}  // namespace telso
