// The paint plan: for every node, the resolved paint of each of its style
// bindings, built once for the plan; literal bindings resolve to one paint
// operand, computed ones to the paint operations their collector makes,
// kept in a shared store when templates may repeat the node.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/paint_table.h"
#include "engine/core/paint_value.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// What the paint collector makes of one computed binding: its side map (the
// variant indexes by value), a reference word of the collector's, and its
// operations.
struct PaintCollection {
  std::shared_ptr<const PaintVariants> side_map;
  std::uint64_t reference = 0;
  std::vector<PaintOperand> operations;
};

// The resolvers answer a binding's value with its computed paint, or none.
using PaintResolver =
    std::function<std::optional<ComputedValue>(std::uint32_t binding, const Value& value)>;
using LiteralPaintResolver = std::function<std::optional<ComputedValue>(
    std::uint32_t binding, const Value& value, std::uint8_t host_byte)>;
using PaintCollector = std::function<std::optional<PaintCollection>(std::uint32_t binding,
                                                                    const PaintResolver& resolver)>;

struct NodePaintEntry {
  enum class Kind : std::uint8_t { Literal = 0, Own = 1, Shared = 2 };
  Kind kind = Kind::Literal;
  std::uint16_t key = 0;
  PaintOperand operand;                  // Literal
  std::vector<PaintOperand> operations;  // Own
  std::uint64_t first = 0;               // Shared: the operations' positions in the store
  std::uint64_t end = 0;
};

struct SharedPaintStore {
  std::vector<PaintOperand> operations;
  // The rest of each shared binding's collection, by (node, property key).
  std::map<std::pair<std::uint32_t, std::uint16_t>, PaintCollection> collections;
};

struct PaintPlan {
  std::uint64_t node_bits = 0;  // bit (node mod 64) for every painted node
  std::map<std::uint32_t, std::vector<NodePaintEntry>> nodes;  // entries in key order
  std::optional<SharedPaintStore> shared;
  // 1: a painted binding sets the colour scheme or the accent colour;
  // 2: nothing is painted.
  std::uint8_t flag = 2;
};

// The host byte 255 asks only `resolver`.
PaintPlan paint_plan_entry(const Plan& plan, const PaintResolver& resolver,
                           const LiteralPaintResolver* literal_resolver, std::uint8_t host_byte,
                           const PaintCollector& collect);

// The paint plan as paint evaluation reads it: literal entries become
// constants, own operations owned ones, shared ones keep their positions;
// the shared bindings' side maps become their variants. The empty marker
// gives an empty table.
PaintTable paint_table_of(const PaintPlan& plan);

}  // namespace telso
