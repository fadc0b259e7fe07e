/*
 * Tests the style source from plan to answer: a builder encodes a plan, decoding gives the nodes
 * and looks, and the source is built from them with stub tables, converter and interner. The first
 * test follows rows through the filters and then queries value, match and paint. The second stacks
 * one source on another to check which of them answers, and also classifies names without any
 * tables.
 */
#include "engine/core-plan/code/style_source.h"

#include <gtest/gtest.h>

#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/node_readers.h"
#include "plan/property_registry.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

std::uint16_t registry_id(std::string_view name) {
  for (const RegistryEntry& e : style_registry()) {
    if (e.name == name) return e.key;
  }
  support::fatal("a style property");
}

// Node 0: opacity (a constant), width, display and a property binding;
// node 1: height, which the node filter refuses; a look of node 0 in state 2
// binds width again.
std::shared_ptr<const Plan> style_plan(bool with_bindings = true) {
  testing::PlanBuilder b;
  const auto style = [&](std::string_view name, CodeRange body) {
    return BindingRow{kStyleBinding, registry_id(name), body, false};
  };
  const CodeRange constant = b.constant_body(0.5);
  // Pushing 1, dropping it and pushing 2 leaves a single value as a constant does, but the body is
  // not one literal then Return, so its constant flag must be false.
  const CodeRange computed =
      b.body(Assembler().number(1).emit(Opcode::Pop).number(2).ret());
  if (with_bindings) {
    b.node({0, std::nullopt, std::nullopt, 0,
            b.bindings({style("opacity", constant), style("width", computed),
                        style("display", constant), BindingRow{0, 2, constant, false}}),
            {0, 0}, std::nullopt});
    b.node({0, 0, std::nullopt, 0, b.bindings({style("height", constant)}), {0, 0},
            std::nullopt});
    b.tables.looks = {{0, 2, b.bindings({style("width", constant)})}};
  } else {
    // The only row is a property binding of kind 0, so this plan gives the source nothing to
    // store.
    b.node({0, std::nullopt, std::nullopt, 0, b.bindings({BindingRow{0, 2, constant, false}}),
            {0, 0}, std::nullopt});
  }
  auto plan = decode_plan(b.bytes());
  EXPECT_TRUE(plan) << (plan ? "" : to_string(plan.error()));
  return std::make_shared<const Plan>(std::move(plan).value());
}

StyleSourceTables tables() {
  StyleSourceTables t;
  t.node_filter = [](const Plan&, std::uint32_t node, const BindingRow&) { return node == 0; };
  // Opacity has no entry here, so the key 64 found for it can come only from the fixed names.
  t.property_table = [](std::string_view name) -> std::optional<std::uint16_t> {
    if (name == "style.width") return 1;
    if (name == "style.height") return 2;
    if (name == "style.display") return 6;
    return std::nullopt;
  };
  t.admits = [](std::uint16_t key) { return key != 6; };
  return t;
}

// Doubles a number input; refuses anything else.
std::optional<Value> doubled(const StyleSourceBinding&, const Value& input) {
  if (!input.is_number()) return std::nullopt;
  return Value::number(input.as_number() * 2);
}

// A missing value and a value of another kind both become none, so a comparison with a number
// fails instead of reading the wrong kind.
std::optional<double> number_of(const std::optional<Value>& v) {
  if (!v || !v->is_number()) return std::nullopt;
  return v->as_number();
}

TEST(StyleSource, BindingsByStyleKeyAndPart) {
  const auto source = build_plan_style_source(style_plan(), tables(), nullptr, doubled,
                                              [](const Value& v) -> std::optional<std::uint32_t> {
                                                // The cast lets the index show the converted number:
                                                // input 21 is doubled to 42 and comes back as
                                                // operand 42.
                                                return static_cast<std::uint32_t>(v.as_number());
                                              });
  ASSERT_NE(source, nullptr);
  std::vector<PlanStyleSource::Key> keys;
  // The map iterates by style key and then by part, so the keys arrive in a fixed order and can be
  // compared as one list.
  for (const auto& [key, binding] : source->bindings()) keys.push_back(key);
  // opacity by its fixed name (64), width on the node (part 0) and on the
  // look (part 2); display refused by the admission, height by the filter.
  EXPECT_EQ(keys, (std::vector<PlanStyleSource::Key>{{1, 0}, {1, 2}, {64, 0}}));
  EXPECT_TRUE(source->bindings().at({64, 0}).constant);
  EXPECT_FALSE(source->bindings().at({1, 0}).constant);
  EXPECT_EQ(source->bindings().at({1, 2}).look, 0u);

  EXPECT_EQ(number_of(source->value_at(1, 0, Value::number(4))), 8.0);
  EXPECT_TRUE(source->matches(64, 0, Value::number(1)));
  EXPECT_FALSE(source->matches(64, 0, Value::text("x")));  // the converter refuses
  // Key 2 is height, whose only row sits on the refused node 1, so there is no binding to convert.
  EXPECT_FALSE(source->value_at(2, 0, Value::number(1)));
  EXPECT_EQ(source->paint_at(1, 2, Value::number(21)), 42u);
  EXPECT_FALSE(source->paint_at(1, 2, Value::text("x")));
}

TEST(StyleSource, TheInnerSourceAnswersFirst) {
  const auto inner = build_plan_style_source(
      style_plan(), tables(), nullptr,
      [](const StyleSourceBinding&, const Value&) -> std::optional<Value> {
        return Value::number(7);
      },
      nullptr);
  // No binding and no inner source: no source.
  EXPECT_EQ(build_plan_style_source(style_plan(false), tables(), nullptr, doubled, nullptr),
            nullptr);
  // This plan adds no binding, yet the inner source is reason enough for a source to be made.
  const auto outer = build_plan_style_source(style_plan(false), tables(), inner, doubled, nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_TRUE(outer->bindings().empty());
  // 7 is the inner converter's answer; doubling the input here would give 2.
  EXPECT_EQ(number_of(outer->value_at(64, 0, Value::number(1))), 7.0);
  // Part 9 is bound in neither source, so the inner converter, which answers 7 to any input, is
  // not reached.
  EXPECT_FALSE(outer->value_at(64, 9, Value::number(1)));
  EXPECT_EQ(style_key_of_reference("style.text_decoration_line", {}), 62u);
  // Without a property table only the fixed names classify.
  EXPECT_FALSE(style_key_of_reference("style.width", {}));
}

}  // namespace
}  // namespace telso
