// A plan whose nodes, bindings, slots, actions and theme exercise the plan
// readers, and that validation accepts.
#pragma once

#include "plan/assembler.h"
#include "plan/testing/plan_builder.h"

namespace telso::testing {

// Node indexes of the reader plan.
namespace reader_nodes {
// The values are row indexes, so the enumerators must stay in the order in which reader_plan()
// adds the nodes. kRoot is 0, kArmRoot is 9 and kNodeCount is 10.
enum Node : uint32_t {
  kRoot,      // View: display aliased to "flex", column, auto height, overflow_x clip
  kLabel,     // Text: transition read from slot `mode`
  kSwitch,    // Control "checkbox" with role "switch", two press handlers
  kProgress,  // Control "progress" with a value binding
  kCell,      // View "td", popover, a height chosen between two px texts
  kList,      // List, virtualized
  kLink,      // Pressable with href
  kButton,    // Pressable without href
  kOverride,  // View: two popover texts, two position_type styles (the later one sticky)
  kArmRoot,   // View rooting the arm of the When region under kRoot
  kNodeCount
};
}  // namespace reader_nodes

// The leading 0 marks a prop and the 1 in reader_style a style. Their keys are separate number
// spaces: 33 is a prop on kCell and a different thing, a style, on kRoot.
inline BindingRow reader_prop(uint16_t key, CodeRange body) {
  return {0, key, body, false};
}
inline BindingRow reader_style(uint16_t key, CodeRange body, bool written = false) {
  return {1, key, body, written};
}

// Returns the builder rather than an image, so a caller can still alter rows before build(). Rows
// refer to each other by position, so inserting one in the middle shifts the indexes used further
// down.
inline PlanBuilder reader_plan() {
  using Op = Opcode;
  using namespace reader_nodes;
  PlanBuilder b;
  auto& t = b.tables;
  const StringId empty = b.text("");
  // A type's id is its position here, not the code in its first field: Text is type 1 with code 2,
  // and Bool is type 2 with code 1.
  t.types = {{0, std::nullopt, {}, b.text("Number")},
             {2, std::nullopt, {}, b.text("Text")},
             {1, std::nullopt, {}, b.text("Bool")}};
  // Other rows and bodies name these slots by index: 0 `mode`, 1 `open`, 2 `label`.
  t.slots = {{b.text("mode"), 1, b.text_body("none"), std::nullopt, false, false},
             {b.text("open"), 2, b.bool_body(false), std::nullopt, false, false},
             {b.text("label"), 1, b.text_body("a"), std::nullopt, false, false}};
  // Derive 0 only forwards to derive 1, whose body is the text "flex". The root's style 31 loads
  // derive 0, so a reader finds the literal only by following that step.
  t.derives = {
      {b.text("alias"), 1, b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(1)}).ret()),
       std::nullopt, false},
      {b.text("flexy"), 1, b.text_body("flex"), std::nullopt, false}};

  Assembler toggle;
  auto other = toggle.new_label();
  auto done = toggle.new_label();
  // Compares slot 2 with "a" and picks the other text: "a" becomes "b", and anything else becomes
  // "a". Both paths leave one text on the stack, so the single StoreSlot after `done` serves them
  // both.
  toggle.emit(Op::LoadSlot, {Operand::idx(2)}).str(b.text("a")).emit(Op::Eq);
  toggle.jump(Op::JumpIfFalse, other).str(b.text("b")).jump(Op::Jump, done);
  toggle.place(other);
  toggle.str(b.text("a"));
  toggle.place(done);
  toggle.emit(Op::StoreSlot, {Operand::idx(2)}).ret();
  // One row per slot that an action stores to: toggle's range {0, 1} covers slot 2 and animate's
  // {1, 1} covers slot 0. Keep these in step with the StoreSlot operands in the bodies.
  t.writes = {{2}, {0}};
  t.actions = {{b.text("toggle"), {0, 0}, {0, 1}, b.body(toggle)},
               {b.text("animate"),
                {0, 0},
                {1, 1},
                b.body(Assembler()
                           .str(b.text("opacity 200ms"))
                           .emit(Op::StoreSlot, {Operand::idx(0)})
                           .emit(Op::Unit)
                           .ret())}};
  // Handlers 0 and 1 both answer event 0 and both belong to kSwitch, so looking up that event
  // there must give the first, action 0 (toggle). Handler 2 belongs to kOverride.
  t.handlers = {{0, 0, {0, 0}}, {0, 1, {0, 0}}, {14, 1, {0, 0}}};

  Assembler choice;
  auto small = choice.new_label();
  auto end = choice.new_label();
  // Slot 1 starts false, so the initial height is "10px"; once it is true the body gives "20px".
  // Both paths meet at one return.
  choice.emit(Op::LoadSlot, {Operand::idx(1)}).jump(Op::JumpIfFalse, small);
  choice.str(b.text("20px")).jump(Op::Jump, end);
  choice.place(small);
  choice.str(b.text("10px"));
  choice.place(end);
  choice.ret();
  const CodeRange height_choice = b.body(choice);
  // One body shared by several bindings and by the region below; ranges in the code pool may be
  // used more than once.
  const CodeRange read_open = b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(1)}).ret());

  // Adds a node that sits in no arm. The bindings go in within the same call, which keeps each
  // node's range contiguous.
  auto node = [&](uint8_t kind, std::optional<uint32_t> parent, uint32_t position,
                  std::initializer_list<BindingRow> bindings, RowRange handlers = {}) {
    NodeRow row{kind, parent, std::nullopt, position, b.bindings(bindings), handlers, std::nullopt};
    return b.node(row);
  };
  node(0, std::nullopt, 0,
       {reader_style(31, b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(0)}).ret())),
        reader_style(14, b.text_body("column")), reader_style(1, b.text_body("auto")),
        reader_style(33, b.text_body("clip")), reader_style(174, b.text_body("text"))});
  node(1, kRoot, 0,
       {reader_prop(0, b.text_body("Hello")),
        reader_style(76, b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret()))});
  node(8, kRoot, 1,
       {reader_prop(15, b.text_body("checkbox")), reader_prop(21, b.text_body("switch"))}, {0, 2});
  node(8, kRoot, 2, {reader_prop(15, b.text_body("progress")), reader_prop(17, read_open)});
  node(0, kRoot, 3,
       {reader_prop(33, b.text_body("td")), reader_prop(45, b.text_body("auto")),
        reader_style(1, height_choice)});
  node(4, kRoot, 4, {reader_prop(37, b.bool_body(true)), reader_style(62, read_open)});
  node(6, kRoot, 5, {reader_prop(14, b.text_body("/x"))});
  node(6, kRoot, 6,
       {reader_style(229, b.text_body("4px")), reader_style(83, b.text_body("pan-y"))});
  // The repeated keys are deliberate and their order matters. Prop 45 has a text, a slot read and
  // another text, while style 23 has "relative" before "sticky", so taking the first or the last
  // gives different answers.
  node(0, kRoot, 7,
       {reader_prop(45, b.text_body("first")), reader_prop(45, read_open),
        reader_prop(45, b.text_body("last")), reader_style(23, b.text_body("relative"), true),
        reader_style(23, b.text_body("sticky"), true)},
       {2, 1});
  // Position 8 puts the region after kOverride, the root's child at position 7. Its condition
  // reads `open`, and its range {0, 2} covers both arms below.
  t.regions = {{0,
                uint32_t{kRoot},
                std::nullopt,
                8,
                read_open,
                b.body(Assembler().emit(Op::Unit).ret()),
                {0, 2}}};
  t.arms = {{0}, {0}};
  // Has an arm but no parent of its own, so its structural parent, kRoot, is found only through
  // arm 0 and region 0. It must be the tenth node added to match kArmRoot.
  b.node({0, std::nullopt, 0u, 0, b.bindings({}), {}, std::nullopt});

  t.faces = {{b.text("fonts/a.ttf"), 100, 900, 100, 100, false}};
  t.families = {{b.text("Body"), {0, 1}}};
  // Stack 8 after the eight generic ones holds the family Body.
  t.stacks.push_back({RowRange{static_cast<uint32_t>(t.stack_members.size()), 1}});
  // Code 0 marks a named family and the second 0 is the index of Body. The stack row took its
  // start, 8, from the member count before this push.
  t.stack_members.push_back({0, 0});
  t.theme_slices = {{b.text("#000000")}};
  // Texts are stored raw, with their spaces and quotes, so trimming and parsing are left to the
  // readers. `accent` appears twice with different colours, and `tinted` refers to the slice row
  // above through {0, 1}.
  t.theme = {{b.text("gap"), empty, b.text(" 12rem "), 1, {}},
             {b.text("accent"), empty, b.text("#A0B1C2"), 0, {}},
             {b.text("accent"), empty, b.text("#000000"), 0, {}},
             {b.text("brand"), empty, b.text("red"), 0, {}},
             {b.text("title"), empty, b.text("  Hello  "), 3, {}},
             {b.text("weight"), empty, b.text("inf"), 2, {}},
             {b.text("body"), empty, b.text("'Body'"), 6, {}},
             {b.text("tinted"), b.text("tint"), b.text("#A0B1C2"), 0, {0, 1}}};
  return b;
}

}  // namespace telso::testing
