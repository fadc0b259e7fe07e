/*
 * Turns the style bindings of a plan's nodes into paint entries, then into the table that paint
 * evaluation reads. Literal bindings pass through the resolvers and become one operand; computed
 * ones pass through the collector and become a run of operations. Such a run stays with its entry,
 * or is appended to one store for the whole plan while the entry keeps only its positions. The
 * second step copies that store unchanged, so the positions mean the same in the table.
 */
#include "engine/core-regions/paint_plan.h"

#include <cstring>
#include <utility>

#include "engine/core-plan/paint_operands.h"
#include "plan/accessors.h"
#include "plan/literal.h"
#include "plan/theme.h"

namespace telso {
namespace {

constexpr std::uint16_t kAccentColor = 145;
constexpr std::uint16_t kColorScheme = 192;
constexpr std::uint8_t kOnlyResolver = 255;

// A text literal that names a theme role stands for the theme's value text.
Value literal_paint_value(const Plan& plan, const LiteralBody& literal) {
  switch (literal.kind) {
    case LiteralKind::Bool:
      return Value::boolean(literal.second != 0);
    case LiteralKind::Number: {
      double d;
      // The literal carries the double as raw bits; copying the bytes recovers it without a
      // numeric conversion.
      std::memcpy(&d, &literal.number_bits, sizeof d);
      return Value::number(d);
    }
    case LiteralKind::Text: {
      const std::string_view text = plan_string(plan, literal.string);
      if (auto themed = theme_text(plan, text)) return Value::text(*themed);
      return Value::text(text);
    }
    case LiteralKind::None:
      break;
  }
  return Value::unit();
}

}  // namespace

PaintPlan paint_plan_entry(const Plan& plan, const PaintResolver& resolver,
                           const LiteralPaintResolver* literal_resolver, std::uint8_t host_byte,
                           const PaintCollector& collect) {
  PaintPlan out;
  bool flagged = false;
  std::optional<SharedPaintStore> shared;
  // Decided once for the plan: a single region row sends the computed bindings of all nodes to the
  // shared store, including nodes outside a template.
  const bool templates_repeat = !plan.regions.empty();
  for (std::uint32_t n = 0; n < plan.nodes.size(); ++n) {
    const NodeRow row = node_row_at(plan, n);
    std::map<std::uint16_t, NodePaintEntry> entries;
    for (std::uint32_t b = row.bindings.start; b < row.bindings.start + row.bindings.count; ++b) {
      const BindingRow binding = row_at(plan.bindings, b);
      if (binding.kind == 0) continue;  // a node property, not a style
      // Looks at the key alone, before the value is resolved. The mark reaches the result only if
      // some node ends up with an entry.
      if (binding.key == kColorScheme || binding.key == kAccentColor) flagged = true;
      const LiteralBody literal = literal_of_body(code_body(plan, binding.expr));
      NodePaintEntry entry;
      entry.key = binding.key;
      if (literal.is_literal()) {
        const Value value = literal_paint_value(plan, literal);
        std::optional<ComputedValue> answer;
        // The literal resolver goes first because it also takes the host byte; when it has no
        // answer the plain resolver is still asked.
        if (literal_resolver != nullptr && *literal_resolver && host_byte != kOnlyResolver)
          answer = (*literal_resolver)(b, value, host_byte);
        if (!answer) answer = resolver(b, value);
        // Skipping leaves an earlier entry of the same key in place: of two bindings for key 145
        // where only the first resolves, the first one stays.
        if (!answer) continue;
        std::optional<PaintOperand> operand = paint_value_of(*answer);
        if (!operand) continue;
        entry.kind = NodePaintEntry::Kind::Literal;
        entry.operand = std::move(*operand);
      } else {
        std::optional<PaintCollection> collection = collect(b, resolver);
        if (!collection) continue;
        if (row.arm.has_value() || templates_repeat) {
          if (!shared) shared.emplace();
          entry.kind = NodePaintEntry::Kind::Shared;
          // The range is half-open: with 5 operations in the store and 3 arriving, the entry gets
          // first 5 and end 8, and the next shared entry starts at 8.
          entry.first = shared->operations.size();
          for (PaintOperand& op : collection->operations)
            shared->operations.push_back(std::move(op));
          entry.end = shared->operations.size();
          // The operations were moved into the store, so the collection is kept with just its side
          // map and reference.
          collection->operations.clear();
          shared->collections.insert_or_assign({n, binding.key}, std::move(*collection));
        } else {
          entry.kind = NodePaintEntry::Kind::Own;
          entry.operations = std::move(collection->operations);
        }
      }
      // A later binding of the same key replaces the earlier one.
      entries.insert_or_assign(binding.key, std::move(entry));
    }
    // A node without entries must not get a key in the result, since the check after the loop
    // takes an empty map to mean that nothing is painted.
    if (entries.empty()) continue;
    std::vector<NodePaintEntry>& list = out.nodes[n];
    for (auto& [key, entry] : entries) list.push_back(std::move(entry));
  }
  if (out.nodes.empty()) return PaintPlan{};
  // Nodes 3 and 67 both set bit 3, so a set bit only says that a node may be painted, while a
  // clear bit rules it out.
  for (const auto& [node, list] : out.nodes) out.node_bits |= std::uint64_t{1} << (node % 64);
  out.shared = std::move(shared);
  out.flag = flagged ? 1 : 0;
  return out;
}

PaintTable paint_table_of(const PaintPlan& plan) {
  PaintTable table;
  if (plan.flag == 2) return table;
  table.node_mask = plan.node_bits;
  table.colour_flag = plan.flag == 1;
  for (const auto& [node, entries] : plan.nodes) {
    std::vector<PaintEntry>& out = table.nodes[node];
    for (const NodePaintEntry& entry : entries) {
      PaintEntry e;
      e.property = entry.key;
      switch (entry.kind) {
        case NodePaintEntry::Kind::Literal:
          e.kind = PaintEntry::Kind::Constant;
          e.operand = entry.operand;
          break;
        case NodePaintEntry::Kind::Own:
          e.kind = PaintEntry::Kind::Owned;
          e.operands = entry.operations;
          break;
        case NodePaintEntry::Kind::Shared:
          e.kind = PaintEntry::Kind::Shared;
          e.start = entry.first;
          e.end = entry.end;
          break;
      }
      out.push_back(std::move(e));
    }
  }
  if (plan.shared) {
    // Copied whole and in order, because the shared entries above refer to it by position.
    table.shared_operands = plan.shared->operations;
    for (const auto& [key, collection] : plan.shared->collections) {
      // A collection without a side map adds no variant, and its reference word is not carried
      // into the table.
      if (collection.side_map) table.shared_variants.emplace(key, *collection.side_map);
    }
  }
  return table;
}

}  // namespace telso
