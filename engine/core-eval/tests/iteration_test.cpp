/*
 * Checks the list operations Map and Filter, then NativeProps and the shape descriptions it writes
 * with. An iteration instruction carries the end of its body as a jump target; the body runs once
 * per item, with the item and its index as locals, and must leave exactly one value. Most tests
 * put a list in slot 0 of a fake host, wrap a body with over_slot and compare the outcome text.
 * The last test calls parse_shape and write_shaped directly, without a plan or a VM.
 */
#include <gtest/gtest.h>

#include "engine/core-eval/native_props.h"
#include "engine/core-eval/tests/machine_fixture.h"

namespace telso {
namespace {

using machine_testing::Body;
using machine_testing::machine_plan;
using machine_testing::run;
using O = Opcode;
using fakes::FakeEvalHost;

// Item i holds the number i, so numbers(3) is [0,1,2] and numbers(0) is the empty list.
Value numbers(std::size_t count) {
  std::vector<Value> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) items.push_back(Value::number(static_cast<double>(i)));
  return Value::list(std::move(items));
}

// LoadSlot 0 (5 bytes), then `op` over the slot's list with `body` inside.
Body over_slot(O op, std::function<void(Assembler&)> inner) {
  // The operation and the inner function are captured by copy, as the returned body is called
  // after over_slot has returned.
  return [op, inner](Assembler& a) {
    a.emit(O::LoadSlot, {Operand::idx(0)});
    auto end = a.new_label();
    // The iteration instruction is emitted like a jump, with the label as its operand. It sits at
    // byte 5 and its body begins at byte 10; the Return after the label is not part of the body.
    a.jump(op, end);
    inner(a);
    a.place(end);
    a.ret();
  };
}

// Locals count from the oldest. In an outermost iteration 0 is the item and 1 its index; what the
// body binds itself starts at 2.
Operand local(std::uint16_t i) {
  return Operand::u16(i);
}

TEST(Iteration, MapAndFilterBodies) {
  auto plan = machine_plan();
  // Adds to a body the value that slot 0 holds when it runs, which need not be a list.
  struct Case {
    const char* name;
    Value list;
    Body body;
    const char* outcome;
  };
  const Case cases[] = {
      {"map doubles", numbers(3),
       over_slot(O::Map,
                 [](Assembler& a) { a.emit(O::LoadLocal, {local(0)}).number(2).emit(O::Mul); }),
       "= [0,2,4]"},
      {"map sees the index", numbers(2),
       over_slot(O::Map, [](Assembler& a) { a.emit(O::LoadLocal, {local(1)}); }), "= [0,1]"},
      {"map over the empty list skips the body", numbers(0),
       over_slot(O::Map, [](Assembler& a) { a.emit(O::Unwrap); }), "= []"},
      // The body ends at the Return at byte 13 (LoadSlot 5, Map 5, LoadLocal 3).
      {"a body that leaves two values", numbers(2),
       over_slot(
           O::Map,
           [](Assembler& a) { a.emit(O::LoadLocal, {local(0)}).emit(O::LoadLocal, {local(0)}); }),
       "Malformed { pc: 16 }"},
      {"a body that leaves none", numbers(2), over_slot(O::Map, [](Assembler&) {}),
       "Malformed { pc: 10 }"},
      {"map of a number", Value::number(1),
       over_slot(O::Map, [](Assembler& a) { a.emit(O::LoadLocal, {local(0)}); }),
       "TypeMismatch { pc: 5, op: 48 }"},
      {"filter keeps by the predicate", numbers(4),
       over_slot(O::Filter,
                 [](Assembler& a) {
                   // Keeps items whose remainder by 2 is 0: of 0, 1, 2 and 3 that leaves 0 and 2.
                   // The predicate must answer a bool; a number is a TypeMismatch reported at the
                   // Filter, not inside the body.
                   a.emit(O::LoadLocal, {local(0)}).number(2).emit(O::Rem).number(0).emit(O::Eq);
                 }),
       "= [0,2]"},
      {"filter keeping none", numbers(3),
       over_slot(O::Filter, [](Assembler& a) { a.emit(O::Bool, {Operand::u8(0)}); }), "= []"},
      {"a predicate that is a number", numbers(3),
       over_slot(O::Filter, [](Assembler& a) { a.emit(O::LoadLocal, {local(0)}); }),
       "TypeMismatch { pc: 5, op: 49 }"},
      {"return inside an iteration", numbers(1),
       over_slot(O::Map, [](Assembler& a) { a.emit(O::LoadLocal, {local(0)}).ret(); }),
       "Malformed { pc: 13 }"},
      {"dropping the iteration's index", numbers(1),
       over_slot(O::Map, [](Assembler& a) { a.emit(O::DropLocal).emit(O::LoadLocal, {local(0)}); }),
       "Malformed { pc: 10 }"},
      {"a body's own locals go", numbers(2),
       over_slot(O::Map,
                 [](Assembler& a) {
                   // The body drops the one local it binds, so the second item again finds its own
                   // local at index 2. Dropping more than it bound would take the iteration's
                   // index, which the case above refuses.
                   a.number(5).emit(O::BindLocal).emit(O::LoadLocal, {local(2)}).emit(O::DropLocal);
                 }),
       "= [5,5]"},
      {"nested map", Value::list({numbers(2), numbers(3)}),
       over_slot(O::Map,
                 [](Assembler& a) {
                   a.emit(O::LoadLocal, {local(0)});
                   auto inner = a.new_label();
                   // The inner Map runs over the outer item. Its end label and the outer one fall
                   // on the same instruction, so reaching that point has to finish the inner
                   // iteration first and then the outer item.
                   a.jump(O::Map, inner);
                   a.emit(O::LoadLocal,
                          {local(3)});  // the inner index, after the outer item and index
                   a.place(inner);
                 }),
       "= [[0,1],[0,1,2]]"},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps one case's slot value from reaching the next.
    FakeEvalHost host;
    host.slots[0] = c.list;
    EXPECT_EQ(run(*plan, c.body, host), c.outcome) << c.name;
  }
}

// A jump out of a body passes the linker, because it goes forward to a real instruction; it is
// refused only when it runs. The list has one item because an empty one would skip the body and
// the jump with it.
TEST(Iteration, JumpsStayInsideTheBody) {
  auto plan = machine_plan();
  FakeEvalHost host;
  host.slots[0] = numbers(1);
  auto body = [](Assembler& a) {
    a.emit(O::LoadSlot, {Operand::idx(0)});
    auto end = a.new_label();
    auto out = a.new_label();
    a.jump(O::Map, end);
    a.jump(O::Jump, out);  // byte 10
    a.place(end);
    a.ret();  // byte 15
    a.place(out);
    a.number(1).ret();  // byte 16
  };
  EXPECT_EQ(run(*plan, body, host), "BadJump { pc: 10, target: 16 }");
}

TEST(Iteration, FilterKeepingEveryItemAnswersTheSameList) {
  auto plan = machine_plan();
  FakeEvalHost host;
  host.slots[0] = numbers(3);
  auto code = machine_testing::link(
      *plan, over_slot(O::Filter, [](Assembler& a) { a.emit(O::Bool, {Operand::u8(1)}); }));
  RunResult r = make_vm(code->instructions.data(), code->instructions.size(), *plan, host);
  ASSERT_TRUE(r.ok());
  // Compares the payloads and not the items, since a copied list would print the same text. Filter
  // hands back its input when nothing was dropped.
  EXPECT_EQ(r.value().payload(), host.slots[0].payload());
}

// The 65,537th iteration of one evaluation fails, counted across Maps.
TEST(Iteration, ListStepsAreCountedPerEvaluation) {
  auto plan = machine_plan();
  auto twice = [](Assembler& a) {
    for (std::uint32_t slot : {0u, 1u}) {
      a.emit(O::LoadSlot, {Operand::idx(slot)});
      auto end = a.new_label();
      a.jump(O::Map, end);
      a.emit(O::LoadLocal, {local(0)});
      a.place(end);
      // Drops the mapped list, so the run ends with an empty stack and the expected text stays
      // short.
      a.emit(O::Pop);
    }
    a.ret();
  };
  FakeEvalHost at_limit;
  // 65,535 + 1 = 65,536 steps, the most that one evaluation may take.
  at_limit.slots[0] = numbers(65'535);
  at_limit.slots[1] = numbers(1);
  EXPECT_EQ(run(*plan, twice, at_limit), "= null");
  FakeEvalHost over;
  // 65,535 + 2 = 65,537, so the second item of the second Map fails. The count has started again
  // from zero since the run before, or the first Map would have failed at byte 5.
  over.slots[0] = numbers(65'535);
  over.slots[1] = numbers(2);
  // The second Map is at byte 19 (LoadSlot 5, Map 5, LoadLocal 3, Pop 1, LoadSlot 5).
  EXPECT_EQ(run(*plan, twice, over), "IterationLimit { pc: 19 }");
}

TEST(Iteration, CollectedValuesAreMeasured) {
  auto plan = machine_plan();
  Value deep = Value::number(0);
  // Each round wraps the value in one more list, which makes 64 levels around the number.
  for (int i = 0; i < 64; ++i) deep = Value::list({deep});
  FakeEvalHost host;
  // This list is itself 65 levels deep, yet LoadSlot passes it on: the error names the Map at byte
  // 5, where the new list is built.
  host.slots[0] = Value::list({deep});
  auto copy = over_slot(O::Map, [](Assembler& a) { a.emit(O::LoadLocal, {local(0)}); });
  // Each item is 64 levels deep: the mapped list would be 65.
  EXPECT_EQ(run(*plan, copy, host), "ValueTooDeep { pc: 5 }");
  // Taking one level off leaves an item of 63, so the mapped list has 64 levels and is accepted.
  // Only the start of the long text is compared.
  host.slots[0] = Value::list({deep.items()[0]});
  EXPECT_EQ(run(*plan, copy, host).substr(0, 5), "= [[[");
}

TEST(NativeProps, PropertyTexts) {
  auto plan = machine_plan();
  // Texts: 5 "title", 4 the shape {"l":0}, 0 "a".
  auto pair = [](std::function<void(Assembler&)> key, std::function<void(Assembler&)> value) {
    return [key, value](Assembler& a) {
      key(a);
      value(a);
      a.emit(O::NativeProps, {Operand::u32(1)}).ret();
    };
  };
  auto title = [](Assembler& a) { a.str(5); };
  // A key can also be a list of the name and a shape text. A list value needs this form, as the
  // bare title with the same value is refused.
  auto shaped = [](Assembler& a) { a.str(5).str(4).emit(O::List, {Operand::u32(2)}); };
  auto one_two = [](Assembler& a) { a.number(1).number(2).emit(O::List, {Operand::u32(2)}); };
  // The answer is a text that holds JSON, so printing it escapes its quotes once more. Property
  // values are texts themselves: the number 3 becomes "3". A None leaves its property out.
  const std::pair<Body, const char*> cases[] = {
      {[](Assembler& a) { a.emit(O::NativeProps, {Operand::u32(0)}).ret(); }, "= \"{}\""},
      {pair(title, [](Assembler& a) { a.number(3); }), "= \"{\\\"title\\\":\\\"3\\\"}\""},
      {pair(title, [](Assembler& a) { a.emit(O::Bool, {Operand::u8(1)}); }),
       "= \"{\\\"title\\\":\\\"true\\\"}\""},
      {pair(title, [](Assembler& a) { a.emit(O::None); }), "= \"{}\""},
      {pair(title, [](Assembler& a) { a.str(0).emit(O::Some); }),
       "= \"{\\\"title\\\":\\\"a\\\"}\""},
      {pair(shaped, one_two), "= \"{\\\"title\\\":\\\"[1,2]\\\"}\""},
      {pair(title, one_two), "TypeMismatch { pc: 28, op: 46 }"},
      // A scalar needs no description: the shape is not consulted.
      {pair(shaped, [](Assembler& a) { a.number(1); }), "= \"{\\\"title\\\":\\\"1\\\"}\""},
      {pair([](Assembler& a) { a.number(1); }, [](Assembler& a) { a.number(1); }),
       "TypeMismatch { pc: 18, op: 46 }"},
      {[](Assembler& a) { a.str(5).emit(O::NativeProps, {Operand::u32(1)}).ret(); },
       "StackUnderflow { pc: 5 }"},
  };
  for (const auto& [body, outcome] : cases) EXPECT_EQ(run(*plan, body), outcome);
}

TEST(NativeProps, ShapesOfRecordsAndOptions) {
  // "r" describes a record as name and shape pairs matched to the fields by position, "o" an
  // option and "l" a list; 0 stands for a plain value.
  auto shape = parse_shape(R"({"r": [["id", 0], ["note", {"o": 0}], ["tags", {"l": 0}]]})");
  ASSERT_TRUE(shape);
  auto write = [&](const Value& v) {
    std::string out;
    // When write_shaped answers false, whatever it has already written to out is ignored.
    return write_shaped(v, *shape, out) ? out : std::string("failed");
  };
  // The none in the second field leaves out "note" altogether instead of writing null.
  EXPECT_EQ(
      write(Value::record({Value::number(1), Value::none(), Value::list({Value::text("x")})})),
      R"({"id":1,"tags":["x"]})");
  // Nested options are unwrapped down to the text. The record has two fields for a shape of three,
  // and the last name is left out.
  EXPECT_EQ(write(Value::record({Value::number(1), Value::some(Value::some(Value::text("n")))})),
            R"({"id":1,"note":"n"})");
  // A unit is not a plain value, and in the next line a list does not fit a record shape.
  EXPECT_EQ(write(Value::record({Value::unit()})), "failed");
  EXPECT_EQ(write(Value::list({})), "failed");

  // Among these are trailing text and commas, a leading zero, a lone surrogate, an unknown escape
  // and a raw tab within a string.
  const char* refused[] = {R"({"l":0} x)", R"({"l":0,})", "[1,]",   R"({1:2})", "01", "1.",
                           R"("\ud800")",  R"("\x")",     "\"\t\"", "-",        "nul"};
  for (const char* text : refused) EXPECT_FALSE(parse_shape(text)) << text;
  const char* accepted[] = {" {\"l\" : [true, false, null, -0.5e+3]} \n", R"("\ud83d\ude00\/")",
                            "[]", "{}"};
  for (const char* text : accepted) EXPECT_TRUE(parse_shape(text)) << text;
  // The innermost of 65 arrays is 64 levels below the top-level one.
  std::string nested(65, '[');
  nested += std::string(65, ']');
  EXPECT_TRUE(parse_shape(nested));
  // One more pair of brackets makes 66 arrays, the first depth that is refused.
  EXPECT_FALSE(parse_shape("[" + nested + "]"));
  // With a repeated key the last entry wins: the first "l" is a number, the second an object.
  auto last = parse_shape(R"({"l":1,"l":{"l":0}})");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->entry("l")->kind, ShapeNode::Kind::Object);
}

}  // namespace
}  // namespace telso
