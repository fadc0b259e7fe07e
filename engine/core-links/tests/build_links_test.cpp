// The build's links record with every entry present, and the refusals the
// engine gives when an entry is absent.
#include "engine/core-links/build_links.h"

#include <gtest/gtest.h>

#include "engine/core-eval/link_checks.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-links/style_entries.h"
#include "engine/core-links/tests/links_test_plan.h"
#include "engine/core-plan/computed/computed_values.h"
#include "engine/core-plan/paint/paint_entries.h"
#include "engine/core-regions/paint_plan.h"
#include "engine/core-route/tests/route_plan_fixture.h"
#include "engine/skeleton/fakes/fake_contract_links.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"
#include "engine_links_testing.h"
#include "plan/assembler.h"
#include "plan/decode.h"

namespace telso {
namespace {

ContractLinks build_links() {
  return build_contract_links(links_testing::routines(), links_testing::all_bodies_linked());
}

// Goes through the encoded bytes, so each test works on a plan as the decoder makes it. The value
// is moved out only after the ok check, since a failed decode holds no plan to take.
Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  support::expect(plan.ok(), "the test plan decodes");
  return std::move(plan).value();
}

// Plan inspection's walk, which these plans never need.
class NoWalk final : public TerminalValueWalk {
 public:
  std::optional<std::vector<Value>> walk_code_terminal(
      const Plan&, const std::vector<BodyInstruction>&) const override {
    return std::nullopt;
  }
};

TEST(BuildContractLinks, RunsAPrelinkedBodyThroughTheEvaluator) {
  const ContractLinks links = build_links();
  ASSERT_TRUE(links.find_routine && links.evaluator && links.all_bodies_linked);
  EXPECT_TRUE(links.all_bodies_linked());
  const testing::PlanBuilder b = links_testing::links_test_plan();
  const Plan plan = decoded(b);
  // With n derives, first_alias gives n - 12; adding the ten aliases gives n - 2, the branch body,
  // which is followed only by the floor(counter) derive.
  const CodeRange branch =
      plan.derives[links_testing::first_alias(b) + links_testing::kAliasCount].body;
  // The routine is looked up by the body's bytes, so the slice must be exactly the derive's range.
  auto code = links.find_routine(
      std::span<const std::uint8_t>(plan.code).subspan(branch.offset, branch.length));
  ASSERT_TRUE(code.ok()) << code.error();
  // counter != 1 ? counter : 7
  for (const auto& [counter, answer] : {std::pair{1.0, 7.0}, std::pair{4.0, 4.0}}) {
    // A new host for each case, so no state carries over. Slot 2 is the one the body loads both
    // for the comparison and for the answer: 1 != 1 is false and jumps to 7, while 4 != 1 is true
    // and returns 4.
    fakes::FakeEvalHost host;
    host.slots[2] = Value::number(counter);
    const RunOutcome run = links.evaluator(code.value(), plan, host);
    ASSERT_EQ(run.status, EvalErrorKind::None);
    EXPECT_EQ(run.value.as_number(), answer);
  }
  // Bytes that belong to no linked body must come back as an error, not as a routine.
  const std::uint8_t unknown[] = {0x03, 0x03, 0x28};
  EXPECT_EQ(links.find_routine(unknown).error(), kUnlinkedBody);
}

// Slot 0 starts at 0.25 and the one handler "raise" sets it to 1; node 0
// paints its opacity from the slot.
void add_raised_opacity_node(testing::PlanBuilder& b) {
  b.tables.types = {{0, std::nullopt, {}, b.text("Number")}};
  b.tables.slots = {{b.text("level"), 0, b.constant_body(0.25), std::nullopt, false, false}};
  b.tables.writes = {{0}};
  b.tables.actions = {{b.text("raise"),
                       {0, 0},
                       {0, 1},
                       b.body(Assembler()
                                  .number(1)
                                  .emit(Opcode::StoreSlot, {Operand::idx(0)})
                                  .emit(Opcode::Unit)
                                  .ret())}};
  // The binding's body loads the slot instead of a constant, so its possible values are those the
  // slot can take: 0.25 at first and 1 after the handler. These are the two operands the tests
  // below count.
  const CodeRange read = b.body(Assembler().emit(Opcode::LoadSlot, {Operand::idx(0)}).ret());
  // The leading 1 marks a style binding and 48 its opacity key; painted_plan uses a leading 0 for
  // a node property.
  b.node(
      {0, std::nullopt, std::nullopt, 0, b.bindings({{1, 48, read, false}}), {0, 0}, std::nullopt});
}

TEST(BuildContractLinks, StyleValueEntriesReachTheResolvers) {
  const ContractLinks links = build_links();
  const StyleLinks& style = links.style_links;
  ASSERT_TRUE(style.computed_value && style.grouped_value && style.paint_variants &&
              style.viewport_length);
  testing::PlanBuilder b;
  add_raised_opacity_node(b);  // binding 0

  const Plan plan = decoded(b);
  EXPECT_EQ(style.computed_value(plan, 0, Value::number(2)).kind, ComputedValue::Kind::Setter);
  EXPECT_EQ(style.computed_value(plan, 1, Value::number(2)).kind,
            ComputedValue::Kind::Unresolved);  // no such binding
  const auto variants = style.paint_variants(plan, 0);
  ASSERT_TRUE(variants);
  EXPECT_EQ(variants->operands.size(), 2u);
  // Binding 1 does not exist in this plan, so there are no variants to list.
  EXPECT_FALSE(style.paint_variants(plan, 1));
  // Lengths are counted in 64ths of a point here, so a minimum height of 52 is 52 * 64 = 3328.
  EXPECT_EQ(
      style.grouped_value(3, false, Value::text("-telso-grouped-row-min-height"), 1).style.first,
      52u * 64);
  // Unit 3 is 90 % of the height: 0.9 * 800 = 720. The width of 400 plays no part, and unit 9 has
  // no answer instead of a default.
  EXPECT_EQ(style.viewport_length(3, 400, 800, false), 720.0f);
  EXPECT_EQ(style.viewport_length(9, 400, 800, false), std::nullopt);
}

// Node 0 paints opacity from slot 0 (0.25, or 1 once a handler raises
// it); node 1 paints a literal opacity of 0.5; node 2 sets a node property.
Plan painted_plan() {
  // Each node has one binding, added in node order, so binding indexes 0, 1 and 2 match the node
  // indexes the tests pass.
  testing::PlanBuilder b;
  add_raised_opacity_node(b);
  b.node({0,
          std::nullopt,
          std::nullopt,
          0,
          b.bindings({{1, 48, b.constant_body(0.5), false}}),
          {0, 0},
          std::nullopt});
  b.node({0,
          std::nullopt,
          std::nullopt,
          0,
          b.bindings({{0, 18, b.text_body("x"), false}}),
          {0, 0},
          std::nullopt});
  return decoded(b);
}

TEST(BuildContractLinks, ThePaintEntriesBuildThePlanAndTheHookEvaluatesIt) {
  const ContractLinks links = build_links();
  const StyleLinks& style = links.style_links;
  ASSERT_TRUE(style.install_paint_hook && style.paint_links.paint_plan_entry &&
              style.paint_links.paint_list_entry && style.paint_entry &&
              style.compute_styles_entry);
  const Plan plan = painted_plan();
  const NoWalk terminals;
  const PaintContext context{
      plan,
      [](const Plan& p, const BindingView& b, const Value& v) { return compute_styles(p, b, v); },
      terminals};

  const auto paint = style.paint_links.paint_plan_entry(plan, context, 255);
  ASSERT_TRUE(paint);
  EXPECT_EQ(paint->flag, 0);
  // Bits 0 and 1 stand for nodes 0 and 1. Node 2 has only a node property, so its bit is clear and
  // it has no entry in the map.
  EXPECT_EQ(paint->node_bits, 0b11u);
  ASSERT_EQ(paint->nodes.size(), 2u);
  // A value read from a slot gives an Own entry, here with two operations for its two variants; a
  // constant body gives a Literal entry.
  EXPECT_EQ(paint->nodes.at(0).at(0).kind, NodePaintEntry::Kind::Own);
  EXPECT_EQ(paint->nodes.at(0).at(0).operations.size(), 2u);
  EXPECT_EQ(paint->nodes.at(1).at(0).kind, NodePaintEntry::Kind::Literal);

  // One binding's operations as an object; a node property paints nothing.
  const auto list = style.paint_links.paint_list_entry(context, 0);
  const auto* object = downcast<PaintListObject>(list.get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->variants.operands.size(), 2u);
  EXPECT_EQ(style.paint_links.paint_list_entry(context, 2), nullptr);

  // The core layout driver gets the hook; another driver comes back as it was.
  auto driver = style.install_paint_hook(create_core_layout_driver());
  // driver keeps ownership and core only points into it, so driver must live until the last hook
  // call below.
  const auto* core = downcast<CoreLayoutDriver>(driver.get());
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->paint_hook().number, 1024u);
  EXPECT_EQ(core->paint_hook().word, 0u);
  ASSERT_NE(core->paint_hook().hook, nullptr);
  auto other = std::make_unique<fakes::RecordingLayoutDriver>();
  // The address is taken before the move, which leaves other null; comparing it afterwards shows
  // that the same object came back.
  const LayoutDriver* other_address = other.get();
  EXPECT_EQ(style.install_paint_hook(std::move(other)).get(), other_address);

  // The variants are numbered in bit-pattern order: 0.25 then 1.
  const PaintTable table = paint_table_of(*paint);
  CoreState state;
  CoreCallContext call{state, {}};
  // As bit patterns, 0.25 is 0x3E800000 and 1 is 0x3F800000, so 0.25 sorts first and gets index 0.
  for (const auto& [index, opacity] : {std::pair{0u, 0.25f}, std::pair{1u, 1.0f}}) {
    const std::uint32_t choice = index;
    // The callback gives the same index whatever node and key it is asked about. It moves node 0
    // between its variants, while node 1 stays at its literal 0.5 on both passes.
    const PaintEvaluationContext evaluation{
        [choice](std::uint32_t, std::uint16_t) { return std::optional<std::uint32_t>(choice); },
        call};
    const auto overlay = core->paint_hook().hook(table, 0, evaluation);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->opacity, std::optional<float>(opacity));
    const auto literal = core->paint_hook().hook(table, 1, evaluation);
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->opacity, std::optional<float>(0.5f));
    // A node with no paint entry gives no overlay, which differs from an overlay with an empty
    // opacity.
    EXPECT_FALSE(core->paint_hook().hook(table, 2, evaluation));
  }

  // Grouped-section paint reads the binding's key: style 3 is a row minimum height.
  testing::PlanBuilder grouped;
  grouped.node({0,
                std::nullopt,
                std::nullopt,
                0,
                grouped.bindings({{1, 3, grouped.text_body("x"), false}}),
                {0, 0},
                std::nullopt});
  const Plan grouped_plan = decoded(grouped);
  PaintOptions options;
  // The options hold a pointer, so grouped_plan has to outlive the calls that use them.
  options.plan = &grouped_plan;
  options.value = Value::text("-telso-grouped-row-min-height");
  options.grouped_style = 1;
  const PaintResult section = style.paint_entry(state, 0, CoreId{}, options);
  EXPECT_EQ(section.value.style.first, 52u * 64);
  // An unknown grouped name is not an error: the value is Unresolved and carries no operand.
  options.value = Value::text("-telso-grouped-nothing");
  EXPECT_EQ(style.paint_entry(state, 0, CoreId{}, options).value.kind,
            ComputedValue::Kind::Unresolved);
  EXPECT_FALSE(style.paint_entry(state, 0, CoreId{}, options).operand);
  options.plan = nullptr;
  EXPECT_EQ(style.paint_entry(state, 0, CoreId{}, options).value.kind,
            ComputedValue::Kind::Unresolved);
}

TEST(BuildContractLinks, ViewportLengthsAreTheCoreDriversStyleFunctions) {
  const ContractLinks links = build_links();
  ASSERT_TRUE(links.style_links.install_viewport_length);
  auto driver = links.style_links.install_viewport_length(create_core_layout_driver());
  auto* core = downcast<CoreLayoutDriver>(driver.get());
  ASSERT_NE(core, nullptr);
  // The size is set in 64ths as well, 400 * 64 by 800 * 64. The answers come back in points: 0.96
  // * 400 = 384 and 0.9 * 800 = 720.
  core->set_viewport_size({400 * 64, 800 * 64});
  const struct {
    std::uint32_t unit;
    StyleLength expected;
  } cases[] = {
      {1, StyleLength::points(384)},  // 96 % of the width
      {3, StyleLength::points(720)},  // 90 % of the height
      {9, StyleLength::points(5)},    // an unknown unit: the fallback
  };
  for (const auto& c : cases) {
    StyleFunctionCall call;
    call.reference = c.unit;
    // The fallback of 5 equals neither real answer, so a known unit that wrongly fell back would
    // show.
    call.fallback = StyleLength::points(5);
    auto answer = core->evaluate_style_function(call);
    ASSERT_TRUE(answer.ok()) << c.unit;
    EXPECT_TRUE(style_length_eq(answer->length, c.expected)) << c.unit;
  }
  auto other = std::make_unique<fakes::RecordingLayoutDriver>();
  const LayoutDriver* address = other.get();
  EXPECT_EQ(links.style_links.install_viewport_length(std::move(other)).get(), address);
}

TEST(BuildContractLinks, TheRegionChecksAcceptComputedPaintTheStyleCodeCarries) {
  // A binding over a slot of numbers paints; a node property does not.
  EXPECT_TRUE(paint_capability_hooks().hooks[1]);
  EXPECT_FALSE(paint_capability_hooks().hooks[0]);
  const Plan plan = painted_plan();
  EXPECT_TRUE(paint_capability_hooks().hooks[1](plan, row_in(plan.bindings, 0)));
  // The style hook itself must turn down a node property, as it can be called with any binding
  // row.
  EXPECT_FALSE(paint_capability_hooks().hooks[1](plan, row_in(plan.bindings, 2)));
}

TEST(BuildContractLinks, TheRouteTableOpensTheLaunchAndTheCheckReadsIt) {
  const ContractLinks links = build_links();
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto launched = links.route_table(plan, "/users/9");
  ASSERT_TRUE(launched.ok()) << launched.error();
  ASSERT_TRUE(launched->routes);
  EXPECT_FALSE(launched->launch_refusal);
  // No value means accepted. The slot the table itself produced decodes, and a plain text does
  // not.
  EXPECT_EQ(launch_router_refusal(links, *launched->routes, launched->slot), std::nullopt);
  EXPECT_EQ(launch_router_refusal(links, *launched->routes, Value::text("x")),
            kLaunchRouterRefused);
  // The session's own projected check is asked too once it is filled in.
  const ContractLinks session =
      take_contract_links(links, 1, [](RouteTableLink&, const Value&) { return false; });
  // The slot passed the linked check above, so this refusal comes from the session's check alone;
  // either one can refuse.
  EXPECT_EQ(launch_router_refusal(session, *launched->routes, launched->slot),
            kLaunchRouterRefused);

  // A launch path without a route still yields a successful result: ok is true and the reason
  // travels in launch_refusal.
  auto refused = links.route_table(plan, "//evil.example/x");
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->launch_refusal, "router launch refused: no route matches //evil.example/x");
}

TEST(LinkChecks, EachAbsentEntryRefusesThePlansThatNeedIt) {
  // The rich plan has slots, a router, regions, sources, timers and
  // component definitions.
  const Plan plan = decoded(testing::rich_plan());
  ContractLinks present = build_links();
  EXPECT_EQ(plan_link_refusal(present, plan), std::nullopt);
  EXPECT_TRUE(unlinked_feature_findings(present, plan).empty());

  struct Case {
    std::function<void(ContractLinks&)> absent;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {[](ContractLinks& l) { l.evaluator = nullptr; }, kUnlinkedEvaluator},
      {[](ContractLinks& l) { l.route_table = nullptr; }, kUnlinkedRouter},
      {[](ContractLinks& l) { l.region_links.region_templates = nullptr; }, kUnlinkedRegion},
      {[](ContractLinks& l) { l.data_links.link_data_book = nullptr; }, kUnlinkedSources},
      {[](ContractLinks& l) { l.copy_text_unissued = nullptr; }, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so exactly one entry is absent at a time.
    ContractLinks links = present;
    c.absent(links);
    EXPECT_EQ(plan_link_refusal(links, plan), c.refusal);
  }
  // A plan without slots, router, regions or sources needs none of them.
  ContractLinks empty;
  EXPECT_EQ(plan_link_refusal(empty, decoded(testing::PlanBuilder())), std::nullopt);

  ContractLinks bare = present;
  // Clears bits 18 and 20 and leaves the other features set, so exactly two findings are expected,
  // in this order.
  bare.features &= ~((1u << 18) | (1u << 20));
  EXPECT_EQ(unlinked_feature_findings(bare, plan),
            (std::vector<std::string_view>{"timers.unlinked", "components.unlinked"}));
}

TEST(LinkChecks, TheFakeRecordLeavesTheChosenEntriesAbsent) {
  fakes::FakeEvaluator evaluator;
  const Plan plan = decoded(testing::rich_plan());
  EXPECT_EQ(plan_link_refusal(fakes::fake_contract_links(evaluator, {fakes::LinkEntry::RouteTable}),
                              plan),
            kUnlinkedRouter);
  const ContractLinks links =
      fakes::fake_contract_links(evaluator, {fakes::LinkEntry::FindRoutine});
  EXPECT_FALSE(links.find_routine);
  ASSERT_TRUE(links.copy_text_unissued);
  // 2 means that no answer is remembered yet; 0 and 1 are the remembered answers, as in the link
  // probe tests.
  std::uint8_t cache = 2;
  EXPECT_FALSE(links.copy_text_unissued(plan, "copyText", false, cache));
}

}  // namespace
}  // namespace telso
