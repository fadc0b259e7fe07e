// A plan that touches most tables and passes validation.
#pragma once

#include "plan/assembler.h"
#include "plan/testing/plan_builder.h"

namespace telso::testing {

// Rows refer to one another by index, so each table's order is part of the plan: appending is
// harmless to existing references, inserting shifts them. The builder itself is returned, which
// lets a test break one field and then build.
inline PlanBuilder rich_plan() {
  using Op = Opcode;
  PlanBuilder b;
  auto& t = b.tables;
  const StringId empty = b.text("");
  // One body shared by the gates, keys and other fields below whose result plays no part in the
  // plan's references.
  const CodeRange unit = b.body(Assembler().emit(Op::Unit).ret());

  // Types: 0 Number, 1 Text, 2 Bool, 3 List<Number>, 4 Record{path}, 5 Option<Number>,
  // 6 Text enumeration {a, b}.
  t.fields = {{b.text("path"), 1}, {b.text("a"), 1}, {b.text("b"), 1}};
  // The ranges point into `fields`: type 4 takes field 0 (path) as its record field, and type 6
  // takes fields 1 and 2, whose names are its allowed texts. Types 3 and 5 name type 0 as their
  // element.
  t.types = {{0, std::nullopt, {}, b.text("Number")},     {2, std::nullopt, {}, b.text("Text")},
             {1, std::nullopt, {}, b.text("Bool")},       {5, 0u, {}, b.text("Numbers")},
             {6, std::nullopt, {0, 1}, b.text("Router")}, {4, 0u, {}, b.text("MaybeNumber")},
             {2, std::nullopt, {1, 2}, b.text("Letter")}};
  // Parallel to `types`, one entry per type; only the list, type 3, has a maximum, 10. A new type
  // needs an entry here as well.
  t.list_maxima = {{0}, {0}, {0}, {10}, {0}, {0}, {0}};

  t.slots = {
      {b.text("router"), 4, unit, std::nullopt, false, false},
      {b.text("locale"), 1, b.body(Assembler().str(b.text("en")).ret()), std::nullopt, false,
       false},
      {b.text("counter"), 0, b.constant_body(0), std::nullopt, false, true},
      {b.text("pending"), 5, b.body(Assembler().emit(Op::None).ret()), std::nullopt, false, false}};
  // Slot indexes, matching the first two rows above. Being set is what puts them in the header, so
  // index 0 still counts.
  b.router = 0;
  b.locale = 1;

  const CodeRange read_counter = b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(2)}).ret());
  t.derives = {{b.text("total"), 0, read_counter, std::nullopt, false},
               {b.text("title"), 1, b.body(Assembler().str(b.text("Card")).ret()), 2u, true}};

  // Argument 0 adds parameter 0 to slot 2, and argument 1 is the constant 1. The resource uses the
  // first through {0, 1}, the handler below the second through {1, 1}.
  t.args = {{b.body(Assembler()
                        .emit(Op::LoadParam, {Operand::u16(0)})
                        .emit(Op::LoadSlot, {Operand::idx(2)})
                        .emit(Op::Add)
                        .ret())},
            {b.constant_body(1)}};
  t.sources = {{b.text("items"), {0, 0}, 3}};
  ResourceRow items{};
  items.name = b.text("items");
  items.source = b.text("api.items");
  items.args = {0, 1};
  items.ty = 3;
  items.gate = {1, 0};
  items.each = {0, 0};
  t.resources = {items};
  t.mutation_refreshes = {{0}};
  t.mutations = {{b.text("save"), 3, 0, {0, 1}, std::nullopt, 0}};

  Assembler copy;
  auto skip = copy.new_label();
  // The constant is true, so the jump is not taken at run time, yet the body still has two paths
  // to check. Pop drops the command's answer, so both paths reach `skip` with the same stack
  // depth.
  copy.emit(Op::Bool, {Operand::u8(1)}).jump(Op::JumpIfFalse, skip);
  copy.emit(Op::Str, {Operand::str(b.text("text"))})
      .emit(Op::Command, {Operand::str(b.text("copyText")), Operand::u16(1)})
      .emit(Op::Pop);
  copy.place(skip);
  copy.emit(Op::Unit).ret();
  t.params = {{b.text("value"), 0}};
  t.writes = {{2}};
  // The first range picks parameters and the second the slots written. For save these are `value`
  // and slot 2, the slot its StoreSlot names; copy has neither, and its {1, 0} ranges are empty.
  t.actions = {{b.text("save"),
                {0, 1},
                {0, 1},
                b.body(Assembler()
                           .emit(Op::LoadParam, {Operand::u16(0)})
                           .emit(Op::StoreSlot, {Operand::idx(2)})
                           .emit(Op::Send, {Operand::idx(0), Operand::str(b.text("payload")),
                                            Operand::u16(0)})
                           .emit(Op::Unit)
                           .ret())},
               {b.text("copy"), {1, 0}, {1, 0}, b.body(copy)}};

  TimerRow tick{};
  tick.interval_ms = 1000;
  tick.action = 0;
  tick.name = b.text("tick");
  tick.gate = unit;
  tick.key = unit;
  t.timers = {tick};
  SequenceRow seq{};
  seq.name = b.text("beat");
  // All eight fields share the one Unit body.
  seq.gate = seq.key = seq.tracks = seq.bpm = seq.from = seq.count_in = seq.clock = seq.clock_out =
      unit;
  t.sequences = {seq};

  // Region 0 (When) under node 0 with two arms; region 1 (Each), top level,
  // is the template of component 0.
  t.regions = {{0, 0u, std::nullopt, 0, unit, unit, {0, 2}},
               {2, std::nullopt, std::nullopt, 0, unit, unit, {2, 1}}};
  // Each arm names its region, which must agree with the ranges above: arms 0 and 1 belong to
  // region 0 with {0, 2}, arm 2 to region 1 with {2, 1}.
  t.arms = {{0}, {0}, {1}};
  t.nodes.push_back({0, std::nullopt, std::nullopt, 0, {0, 1}, {0, 1}, std::nullopt});
  t.nodes.push_back({1, 0u, std::nullopt, 1, {1, 0}, {1, 0}, std::nullopt});
  // No parent of its own, but it sits in arm 0, so its structural parent is that of region 0: node
  // 0.
  t.nodes.push_back({2, std::nullopt, 0u, 0, {1, 0}, {1, 0}, std::nullopt});
  t.nodes.push_back({3, 2u, 0u, 0, {1, 0}, {1, 0}, 0u});
  // Binding 0, in node 0's range {0, 1}. It reaches slot 2 indirectly, through derive 0.
  t.bindings.push_back(
      {0, 17, b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(0)}).ret()), false});
  // Event 3 on node 0 runs action 0, save, with argument 1, so the action's one parameter receives
  // 1.
  t.handlers = {{3, 0, {1, 1}}};
  t.looks = {{1, 1, {0, 1}}};
  t.surface_args = {{empty, unit}, {empty, unit}};
  t.surfaces = {{1, b.text("main"), {0, 2}}};

  RouteRow home{};
  home.name = b.text("home");
  home.pattern = b.text("/");
  home.pages = empty;
  home.detents = empty;
  // Copied so that the fields not set below keep home's values; every field that should differ has
  // to be assigned.
  RouteRow list = home;
  list.name = b.text("list");
  list.pattern = b.text("/list/:page");
  list.parent = 0;
  list.pages = b.text("@static");
  // With the "@static" marker, the options are a list of texts in the data pool, here "a" and
  // "second page".
  list.pages_args = b.value(Value::list({Value::text("a"), Value::text("second page")}));
  list.presentation = 1;
  t.routes = {home, list};
  t.route_inspectors = {{1}};
  // Belongs to route 1, and its name matches the `:page` part of that route's pattern.
  t.route_params = {{1, b.text("page"), false, 0, false, true, empty, empty}};
  t.route_guards = {{1, b.body(Assembler().emit(Op::Bool, {Operand::u8(1)}).ret()), 0, empty, empty,
                     empty, std::nullopt}};

  t.texts = {{b.text("greet"), b.text("Hello {name}")},
             {b.text("hi"), b.text("Hi { $count }")},
             {b.text("greet"), b.text("Hallo")}};
  // Each locale owns a run of `texts`: en has rows 0 and 1, de has row 2. `greet` exists in both,
  // `hi` only in en.
  t.locales = {{b.text("en"), false, empty, {0, 2}}, {b.text("de"), false, empty, {2, 1}}};

  t.faces = {{b.text("fonts/a.ttf"), 100, 900, 100, 100, false},
             {b.text("fonts/a-italic.ttf"), 100, 900, 100, 100, true}};
  // The range {0, 2} gives Body both faces, the upright and the italic one.
  t.families = {{b.text("Body"), {0, 2}}};
  // The literal 8 relies on the eight generic members that the default constructor adds, so this
  // plan cannot start from PlanBuilder::bare().
  t.stacks.push_back({{8, 1}});
  t.stack_members.push_back({0, 0u});
  t.theme_slices = {{b.text("#f00")}};
  t.theme = {{b.text("accent"), b.text("tint"), b.text("#f00"), 0, {0, 1}}};

  t.component_defs = {{b.text("Card"), 2, {1, 1}}};
  // Region 1 has no parent of its own; this use under node 1 is what gives the template a place in
  // the tree.
  t.component_uses = {{0, 1u, std::nullopt, 0, {1, 1}}};

  // The page's query reads slot 2 through the argument and derive 0 through
  // next_expr; the derive's own read of slot 2 is not part of the key.
  t.resource_pages = {{0, 1,
                       b.body(Assembler()
                                  .emit(Op::LoadSlot, {Operand::idx(2)})
                                  .emit(Op::LoadDerive, {Operand::idx(0)})
                                  .emit(Op::List, {Operand::u32(2)})
                                  .ret()),
                       b.body(Assembler()
                                  .emit(Op::LoadParam, {Operand::u16(1)})
                                  .emit(Op::Pop)
                                  .emit(Op::LoadDerive, {Operand::idx(0)})
                                  .ret()),
                       10}};
  return b;
}

}  // namespace telso::testing
