/*
 * Checks how list settings are read from a plan's node. A helper puts the given binding rows on
 * one node, encodes the plan and decodes it again, so the settings are read from decoded bytes and
 * not from the builder's tables.
 */
#include "engine/core-plan/lists/list_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

constexpr std::uint8_t kProperty = 0;

support::Result<ListConfig, std::uint8_t> config_of(
    const std::function<std::vector<BindingRow>(testing::PlanBuilder&)>& bindings) {
  testing::PlanBuilder b;
  const auto rows = bindings(b);
  // The start is taken before the rows are appended, so that the range covers just the new ones.
  const RowRange range{static_cast<std::uint32_t>(b.tables.bindings.size()),
                       static_cast<std::uint32_t>(rows.size())};
  for (const BindingRow& row : rows) b.tables.bindings.push_back(row);
  b.node({0, std::nullopt, std::nullopt, 0, range, {0, 0}, std::nullopt});
  auto plan = decode_plan(b.bytes());
  EXPECT_TRUE(plan.ok());
  return list_config_of_node(plan.value(), 0);
}

TEST(ListConfigOfNode, ReadsTheNodesLiteralProperties) {
  auto config = config_of([](testing::PlanBuilder& b) {
    return std::vector<BindingRow>{
        {kProperty, 79, b.constant_body(100), false},
        {kProperty, 49, b.bool_body(true), false},
        {kProperty, 289, b.text_body("20PX 10%"), false},
        {kProperty, 223, b.text_body("end"), false},
        {kProperty, 17, b.body(Assembler().emit(Opcode::LoadItem, {Operand::u16(0)}).ret()), false},
    };
  });
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->estimate, 100);
  // No row here binds property 215, used below for the initial count, so 6 is the value without
  // one.
  EXPECT_EQ(config->initial_count, 6u);
  EXPECT_TRUE(config->follow_end);
  EXPECT_TRUE(config->start_at_end);
  EXPECT_EQ(config->start_margin, (ReachMargin{ReachMargin::Points, 20}));
  EXPECT_EQ(config->end_margin, (ReachMargin{ReachMargin::Percent, 10}));

  // The computed body in the first list is passed over without an error, but for the initial count
  // it fails.
  auto computed = config_of([](testing::PlanBuilder& b) {
    return std::vector<BindingRow>{
        {kProperty, 215, b.body(Assembler().emit(Opcode::LoadItem, {Operand::u16(0)}).ret()),
         false}};
  });
  ASSERT_FALSE(computed.ok()) << "a computed initial count is malformed";
  EXPECT_EQ(computed.error(), 3);
}

}  // namespace
}  // namespace telso
