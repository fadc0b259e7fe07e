// The probes of the links record over real plans: the copy-command answer
// with its cache, the launch router check over the real route table, the
// LoadIndex scan and the kind-7 collection.
#include "engine/core-eval/link_probes.h"

#include <gtest/gtest.h>

#include "engine/core-route/router_slot.h"
#include "engine/core-route/session_route_link.h"
#include "engine/core-route/tests/route_plan_fixture.h"
#include "plan/decode.h"
#include "plan/testing/rich_plan.h"

namespace telso {
namespace {

Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  support::expect(plan.ok(), "the probe's plan decodes");
  return std::move(plan).value();
}

TEST(CopyTextUnissued, AnswersFromThePlansCodeOnceAndCaches) {
  // The rich plan issues copyText from an action; the plain builder's plan
  // holds no such text at all.
  const Plan issuing = decoded(testing::rich_plan());
  const Plan silent = decoded(testing::PlanBuilder());
  struct Case {
    const char* what;
    const Plan& plan;
    std::optional<std::string_view> name;
    bool skip;
    std::uint8_t cache_before;
    bool answer;
    std::uint8_t cache_after;
  } cases[] = {
      {"no name", issuing, std::nullopt, false, 2, false, 2},
      {"another command", issuing, "paste", false, 2, false, 2},
      {"issued", issuing, "copyText", false, 2, false, 1},
      {"no text in the pool", silent, "copyText", false, 2, true, 0},
      {"skip answers only the name", issuing, "copyText", true, 2, true, 2},
      {"skip of another name", issuing, "copyTex", true, 2, false, 2},
      // A remembered answer is used as it is, whatever the code says.
      {"cached not issued", issuing, "copyText", false, 0, true, 0},
      {"cached issued", silent, "copyText", false, 1, false, 1},
  };
  for (const Case& c : cases) {
    std::uint8_t cache = c.cache_before;
    EXPECT_EQ(copy_text_unissued(c.plan, c.name, c.skip, cache), c.answer) << c.what;
    EXPECT_EQ(cache, c.cache_after) << c.what;
  }
}

TEST(CopyTextUnissued, APlanThatDeclaresTheNameItselfIsNotTheCopyCommand) {
  // A native module whose source is called copyText declares the name.
  Plan plan = decoded(testing::rich_plan());
  plan.sources[0].name = *find_string(plan.strings, "copyText");
  plan.modules.push_back({});
  std::uint8_t cache = 2;
  EXPECT_FALSE(copy_text_unissued(plan, "copyText", false, cache));
  EXPECT_FALSE(copy_text_unissued(plan, "copyText", true, cache));
  EXPECT_EQ(cache, 2) << "the code was never walked";
}

TEST(LaunchRouteCheck, AnswersWhetherTheSlotDecodes) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto built = build_router_table(plan, "/users/3", false);
  ASSERT_TRUE(built.ok());
  SessionRouteLink routes(std::move(built->routes));
  EXPECT_TRUE(launch_route_check(routes, built->slot));
  EXPECT_FALSE(launch_route_check(routes, Value::text("router")));
  EXPECT_FALSE(launch_route_check(routes, Value::record({})));
}

TEST(CodeUsesLoadIndex, FindsTheFirstLoadIndexOfAnyBody) {
  testing::PlanBuilder b = testing::rich_plan();
  EXPECT_FALSE(code_uses_load_index(decoded(b)));
  b.tables.derives.push_back({b.text("position"), 0,
                              b.body(Assembler().emit(Opcode::LoadIndex, {Operand::u16(0)}).ret()),
                              std::nullopt, false});
  EXPECT_TRUE(code_uses_load_index(decoded(b)));
}

TEST(CollectKind7Answers, TakesEachKind7EntrysAnswerInOrder) {
  const auto answering = [](double d) {
    return [d] { return std::optional<Value>(Value::number(d)); };
  };
  const std::vector<KindEntry> entries = {
      {7, answering(1)}, {3, answering(2)}, {7, [] { return std::optional<Value>(); }},
      {7, nullptr},      {7, answering(4)},
  };
  std::vector<Value> answers = {Value::text("kept")};
  collect_kind7_answers(entries, answers);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1].as_number(), 1);
  EXPECT_EQ(answers[2].as_number(), 4);
}

}  // namespace
}  // namespace telso
