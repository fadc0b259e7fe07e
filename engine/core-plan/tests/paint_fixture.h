// Test plans for paint collection: slots with their initial values, handler
// bodies that store into them and style bindings over them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "engine/core-plan/paint/collect_paint.h"
#include "engine/core-plan/tests/paint_test_support.h"
#include "plan/assembler.h"

namespace telso::paint_test {

using Op = Opcode;

class PaintPlanBuilder {
 public:
  PaintPlanBuilder() {
    b.tables.types = {{0, std::nullopt, {}, b.text("Number")},
                      {2, std::nullopt, {}, b.text("Text")}};
  }

  std::uint32_t number_slot(double initial) { return slot(0, b.constant_body(initial)); }
  std::uint32_t text_slot(std::string_view initial) { return slot(1, b.text_body(initial)); }
  std::uint32_t slot(std::uint32_t type, CodeRange init) {
    b.tables.slots.push_back({b.text("s" + std::to_string(b.tables.slots.size())), type, init,
                              std::nullopt, false, false});
    return static_cast<std::uint32_t>(b.tables.slots.size() - 1);
  }
  // A handler body that stores into `writes`.
  void handler(std::vector<std::uint32_t> writes, Assembler body) {
    const auto start = static_cast<std::uint32_t>(b.tables.writes.size());
    for (std::uint32_t s : writes) b.tables.writes.push_back({s});
    b.tables.actions.push_back({b.text("a" + std::to_string(b.tables.actions.size())),
                                {0, 0},
                                {start, static_cast<std::uint32_t>(writes.size())},
                                b.body(body.emit(Op::Unit).ret())});
  }
  CodeRange slot_read(std::uint32_t s) {
    return b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(s)}).ret());
  }
  std::uint32_t derive(CodeRange body, std::uint32_t type = 0) {
    b.tables.derives.push_back(
        {b.text("d" + std::to_string(b.tables.derives.size())), type, body, std::nullopt, false});
    return static_cast<std::uint32_t>(b.tables.derives.size() - 1);
  }
  CodeRange derive_read(std::uint32_t d) {
    return b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(d)}).ret());
  }
  void theme(std::string_view name, std::string_view value) {
    b.tables.theme.push_back(ThemeRow{b.text(name), b.text(""), b.text(value), 0, RowRange{0, 0}});
  }
  // A style binding of the property on a node of its own; answers the row.
  BindingRow style_binding(std::string_view property, CodeRange body) {
    const BindingRow row{1, style_id(property), body, false};
    b.node({0, std::nullopt, std::nullopt, 0, b.bindings({row}), {0, 0}, std::nullopt});
    return row;
  }

  testing::PlanBuilder b;
};

// Answers a fixed list of terminal values.
class FixedTerminals final : public TerminalValueWalk {
 public:
  std::optional<std::vector<Value>> values;
  mutable std::size_t instructions = 0;
  std::optional<std::vector<Value>> walk_code_terminal(
      const Plan&, const std::vector<BodyInstruction>& body) const override {
    instructions = body.size();
    return values;
  }
};

// An opacity binding over a number slot that starts at 0.25 and that one
// handler sets to 0.75, with the variants collection gives it.
struct CollectedOpacity {
  Plan plan;
  BindingRow binding;
  std::optional<PaintVariants> variants;
};

inline CollectedOpacity collected_opacity() {
  PaintPlanBuilder p;
  const std::uint32_t s = p.number_slot(0.25);
  p.handler({s}, Assembler().number(0.75).emit(Op::StoreSlot, {Operand::idx(s)}));
  const BindingRow binding = p.style_binding("opacity", p.slot_read(s));
  CollectedOpacity out{decoded(p.b), binding, std::nullopt};
  out.variants = collect_paint_ops(
      out.plan, out.binding,
      [](const Plan& pl, const BindingView& b, const Value& v) { return compute_styles(pl, b, v); },
      FixedTerminals{});
  return out;
}

}  // namespace telso::paint_test
