// Paint evaluation over random paint tables (constant, owned and shared
// entries with any ranges) and random choices: never a crash, an overlay
// exactly for the nodes that have entries.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "engine/core-plan/computed/computed_values.h"
#include "engine/core-plan/paint/evaluate_paint.h"
#include "engine/core-plan/paint_operands.h"
#include "engine/core/core_state.h"
#include "plan/plan.h"
#include "support/check.h"

namespace {

// Operands of every kind the resolvers make, side and corner indexes included.
const std::vector<telso::PaintOperand>& palette() {
  // Built on the first call and kept for the life of the process, so later inputs draw on the same
  // list without computing styles again.
  static const std::vector<telso::PaintOperand> operands = [] {
    struct Input {
      std::uint16_t property;
      std::string_view text;
    };
    const Input inputs[] = {
        {47, "#102030"},  {48, "0.5"}, {35, "-3"},      {35, "auto"},
        {49, "1.5rem"},   {52, "4"},   {56, "#ffffff"}, {57, "1px 2px 3px #000000"},
        {60, "10px 20%"}, {73, "1.2"}, {57, "none"}};
    static const telso::Plan plan;
    std::vector<telso::PaintOperand> out;
    for (const Input& in : inputs) {
      auto op = telso::paint_value_of(telso::compute_styles(
          plan, telso::BindingView{in.property, true, false}, telso::Value::text(in.text)));
      // A text that yields no operand is left out, so the length isn't fixed and indexes are taken
      // modulo ops.size().
      if (op) out.push_back(*op);
    }
    telso::PaintOperand clear;
    clear.kind = telso::PaintOperandKind::ClearAnimations;
    clear.words = {1, 0};
    // This operand and the default one after it go in whatever the texts gave, so the list is
    // never empty and the modulo never divides by zero.
    out.push_back(clear);
    out.push_back(telso::PaintOperand{});
    return out;
  }();
  return operands;
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    // Spent input reads as zero and leaves data where it is, so an entry cut off halfway is
    // completed with zeros.
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{data, size};
  const auto& ops = palette();
  telso::PaintTable table;
  const std::size_t shared = r.next() % 16;
  for (std::size_t i = 0; i < shared; ++i)
    table.shared_operands.push_back(ops[r.next() % ops.size()]);
  std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> choices;
  while (r.size > 0) {
    telso::PaintEntry entry;
    const std::uint32_t node = r.next() % 130;
    entry.property = r.next();
    entry.kind = static_cast<telso::PaintEntry::Kind>(r.next() % 3);
    entry.operand = ops[r.next() % ops.size()];
    const std::size_t owned = r.next() % 5;
    for (std::size_t i = 0; i < owned; ++i) entry.operands.push_back(ops[r.next() % ops.size()]);
    // Both bounds are drawn separately, up to 19, while the shared list holds at most 15 operands,
    // so ranges such as 12 to 3 or 17 to 19 occur.
    entry.start = r.next() % 20;
    entry.end = r.next() % 20;
    const std::uint8_t choice = r.next();
    // A byte of 255 records no choice; others give 0 to 7, which can exceed the four owned
    // operands an entry may hold.
    if (choice != 255) choices[{node, entry.property}] = choice % 8;
    // Nodes run to 129 but the mask has 64 bits, so nodes 1, 65 and 129 share bit 1.
    table.node_mask |= std::uint64_t{1} << (node % 64);
    table.nodes[node].push_back(std::move(entry));
  }
  telso::CoreState core;
  telso::CoreCallContext call{core, {}};
  const telso::PaintEvaluationContext context{
      [&](std::uint32_t node, std::uint16_t property) -> std::optional<std::uint32_t> {
        auto at = choices.find({node, property});
        if (at == choices.end()) return std::nullopt;
        return at->second;
      },
      call};
  for (std::uint32_t node = 0; node < 130; ++node) {
    const bool present = table.nodes.count(node) != 0;
    support::expect(telso::evaluate_node_paint(table, node, context).has_value() == present,
                    "an overlay exactly for nodes with entries");
  }
  return 0;
}
