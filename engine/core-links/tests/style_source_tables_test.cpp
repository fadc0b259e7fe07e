// The plan's style source as translation builds it from a plan image: the
// bindings classified by the core's style keys and their values read by the
// core's style parser.
#include "engine/core-links/style_source_tables.h"

#include <gtest/gtest.h>

#include "engine/core/style_ir/style_keys.h"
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

// A registry property no core key carries.
std::optional<RegistryEntry> uncarried_property() {
  for (const RegistryEntry& e : style_registry()) {
    if (!core_style_key_of_registry(e.key)) return e;
  }
  return std::nullopt;
}

TEST(CoreStyleSource, APlanImagesBindingsByTheCoresStyleKeys) {
  testing::PlanBuilder b;
  const auto style = [&](std::uint16_t registry, CodeRange body) {
    return BindingRow{kStyleBinding, registry, body, false};
  };
  const CodeRange constant = b.constant_body(0.5);
  const CodeRange computed = b.body(Assembler().number(1).emit(Opcode::Pop).number(2).ret());
  const auto uncarried = uncarried_property();
  ASSERT_TRUE(uncarried);
  b.node({0, std::nullopt, std::nullopt, 0,
          b.bindings({style(registry_id("width"), computed), style(registry_id("opacity"), constant),
                      style(registry_id("display"), computed), BindingRow{0, 2, constant, false},
                      style(uncarried->key, constant)}),
          {0, 0}, std::nullopt});
  b.tables.looks = {{0, 2, b.bindings({style(registry_id("height"), constant)})}};
  auto decoded = decode_plan(b.bytes());
  ASSERT_TRUE(decoded) << to_string(decoded.error());
  const auto plan = std::make_shared<const Plan>(std::move(decoded).value());

  const auto source = build_core_style_source(plan);
  ASSERT_NE(source, nullptr);
  std::vector<PlanStyleSource::Key> keys;
  for (const auto& [key, binding] : source->bindings()) keys.push_back(key);
  // width 1, height 2 on the look's state, display 6, opacity 64; the
  // property binding and a property no core key carries make none.
  EXPECT_EQ(keys, (std::vector<PlanStyleSource::Key>{{1, 0}, {2, 2}, {6, 0}, {64, 0}}));
  for (const auto& [key, binding] : source->bindings())
    EXPECT_EQ(core_style_key_of_registry(binding.row.key), key.first);
  EXPECT_TRUE(source->bindings().at({64, 0}).constant);

  struct Case {
    std::uint16_t key;
    std::uint8_t part;
    Value input;
    bool read;
  };
  const Case cases[] = {
      {1, 0, Value::text("10px"), true},   {1, 0, Value::text("wide"), false},
      {2, 2, Value::text("auto"), true},   {2, 0, Value::text("auto"), false},  // not bound
      {6, 0, Value::text("flex"), true},   {6, 0, Value::text("10px"), false},
      {64, 0, Value::number(0.5), true},   {64, 0, Value::list({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto value = source->value_at(c.key, c.part, c.input);
    ASSERT_EQ(value.has_value(), c.read);
    if (value) {  // the value as the binding gave it
      EXPECT_EQ(value->is_text(), c.input.is_text());
    }
  }
  EXPECT_FALSE(source->paint_at(1, 0, Value::text("10px")));  // no paint interner
}

}  // namespace
}  // namespace telso
