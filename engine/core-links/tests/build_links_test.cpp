// The build's links record with every entry present, and the refusals the
// engine gives when an entry is absent.
#include "engine/core-links/build_links.h"

#include <gtest/gtest.h>

#include "engine/core-eval/link_checks.h"
#include "engine/core-links/tests/links_test_plan.h"
#include "engine/core-route/tests/route_plan_fixture.h"
#include "engine/skeleton/fakes/fake_contract_links.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine_links_testing.h"
#include "plan/decode.h"

namespace telso {
namespace {

ContractLinks build_links() {
  return build_contract_links(links_testing::routines(), links_testing::all_bodies_linked());
}

Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  support::expect(plan.ok(), "the test plan decodes");
  return std::move(plan).value();
}

TEST(BuildContractLinks, RunsAPrelinkedBodyThroughTheEvaluator) {
  const ContractLinks links = build_links();
  ASSERT_TRUE(links.find_routine && links.evaluator && links.all_bodies_linked);
  EXPECT_TRUE(links.all_bodies_linked());
  const testing::PlanBuilder b = links_testing::links_test_plan();
  const Plan plan = decoded(b);
  const CodeRange branch =
      plan.derives[links_testing::first_alias(b) + links_testing::kAliasCount].body;
  auto code = links.find_routine(
      std::span<const std::uint8_t>(plan.code).subspan(branch.offset, branch.length));
  ASSERT_TRUE(code.ok()) << code.error();
  // counter != 1 ? counter : 7
  for (const auto& [counter, answer] : {std::pair{1.0, 7.0}, std::pair{4.0, 4.0}}) {
    fakes::FakeEvalHost host;
    host.slots[2] = Value::number(counter);
    const RunOutcome run = links.evaluator(code.value(), plan, host);
    ASSERT_EQ(run.status, EvalErrorKind::None);
    EXPECT_EQ(run.value.as_number(), answer);
  }
  const std::uint8_t unknown[] = {0x03, 0x03, 0x28};
  EXPECT_EQ(links.find_routine(unknown).error(), kUnlinkedBody);
}

TEST(BuildContractLinks, TheRouteTableOpensTheLaunchAndTheCheckReadsIt) {
  const ContractLinks links = build_links();
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto launched = links.route_table(plan, "/users/9");
  ASSERT_TRUE(launched.ok()) << launched.error();
  ASSERT_TRUE(launched->routes);
  EXPECT_FALSE(launched->launch_refusal);
  EXPECT_EQ(launch_router_refusal(links, *launched->routes, launched->slot), std::nullopt);
  EXPECT_EQ(launch_router_refusal(links, *launched->routes, Value::text("x")),
            kLaunchRouterRefused);
  // The session's own projected check is asked too once it is filled in.
  const ContractLinks session =
      take_contract_links(links, 1, [](RouteTableLink&, const Value&) { return false; });
  EXPECT_EQ(launch_router_refusal(session, *launched->routes, launched->slot),
            kLaunchRouterRefused);

  auto refused = links.route_table(plan, "//evil.example/x");
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->launch_refusal, "router launch refused: no route matches //evil.example/x");
}

TEST(LinkChecks, EachAbsentEntryRefusesThePlansThatNeedIt) {
  // The rich plan has slots, a router, regions, sources, timers and
  // component definitions.
  const Plan plan = decoded(testing::rich_plan());
  ContractLinks present = build_links();
  present.data_links.link_data_book = [](const Plan&) { return std::unique_ptr<DataBook>(); };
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
    ContractLinks links = present;
    c.absent(links);
    EXPECT_EQ(plan_link_refusal(links, plan), c.refusal);
  }
  // A plan without slots, router, regions or sources needs none of them.
  ContractLinks empty;
  EXPECT_EQ(plan_link_refusal(empty, decoded(testing::PlanBuilder())), std::nullopt);

  ContractLinks bare = present;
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
  std::uint8_t cache = 2;
  EXPECT_FALSE(links.copy_text_unissued(plan, "copyText", false, cache));
}

}  // namespace
}  // namespace telso
