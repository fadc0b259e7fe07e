/*
 * Checks the slot text, hook and router write helpers against plans that are built in memory,
 * encoded and decoded again. The stub hooks pack their arguments into decimal digits, so a swapped
 * or dropped argument changes the number expected. The stub router predicates each look at one
 * half of a write entry, which lets the table of cases show which of them decided.
 */
#include <gtest/gtest.h>

#include "plan/decode.h"
#include "plan/links/plan_hooks.h"
#include "plan/links/router_acceptance.h"
#include "plan/links/slot_text.h"
#include "plan/testing/rich_plan.h"

namespace telso {
namespace {

Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  EXPECT_TRUE(plan.ok());
  return std::move(plan).value();
}

TEST(SlotText, NameAndJsonOfTheValue) {
  const Plan plan = decoded(testing::rich_plan());
  const SlotText counter = string_text_owned(plan, 2, Value::number(2.5));
  EXPECT_EQ(counter.name, "counter");
  EXPECT_EQ(counter.json, "2.5");
  EXPECT_EQ(counter.reserved, 0u);
  const SlotText locale = string_text_owned(plan, 1, Value::text("en \"GB\""));
  EXPECT_EQ(locale.name, "locale");
  // The quotes inside the text come out escaped, within the outer quotes of a JSON string.
  EXPECT_EQ(locale.json, "\"en \\\"GB\\\"\"");
}

TEST(SlotTextDeath, SlotPastTheTable) {
  const Plan plan = decoded(testing::rich_plan());
  // The second argument is a pattern the death message must match, so the stop has to report the
  // slot number.
  EXPECT_DEATH(string_text_owned(plan, 99, Value::unit()), "99");
}

support::Result<Value, EvalError> echo_hook(void* context, void* host, std::uint64_t a,
                                            std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  EXPECT_EQ(host, context);
  // Each argument takes one decimal place, so 1, 2, 3, 4 in the right order give 1234.
  return Value::number(static_cast<double>(a * 1000 + b * 100 + c * 10 + d));
}

TEST(HostHook, AbsentHookIsMalformedAndAPresentOneAnswers) {
  auto missing = host_hook_value(std::nullopt, nullptr, 1, 2, 3, 4);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, EvalErrorKind::Malformed);
  EXPECT_FALSE(host_hook_value(HostHook{}, nullptr, 1, 2, 3, 4).ok());

  int host = 0;
  auto answer = host_hook_value(HostHook{echo_hook, &host}, &host, 1, 2, 3, 4);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().as_number(), 1234.0);
}

std::uint64_t own_hook(const void*, std::uint64_t argument, std::uint64_t context,
                       std::uint32_t selector) {
  // With argument 5, context 7 and selector 2 this gives 1000572; sub_hook starts from two
  // million, so the leading digit tells which hook ran.
  return 1'000'000 + argument * 100 + context * 10 + selector;
}
std::uint64_t sub_hook(const void*, std::uint64_t argument, std::uint64_t context,
                       std::uint32_t selector) {
  return 2'000'000 + argument * 100 + context * 10 + selector;
}

TEST(PlanHook, SelectorParityPicksTheHook) {
  const PlanHookRecord sub{sub_hook};
  const PlanHookRecord empty_sub{};
  struct Case {
    LinkedCapability record;
    std::uint32_t selector;
    std::optional<std::uint64_t> answer;
  };
  // The third and fourth cases carry a usable own hook yet expect no answer, which pins down that
  // an odd selector never falls back to it.
  const Case cases[] = {
      {{&sub, own_hook, 7}, 2, 1'000'000 + 500 + 70 + 2},
      {{&sub, own_hook, 7}, 3, 2'000'000 + 500 + 70 + 3},
      {{nullptr, own_hook, 7}, 1, std::nullopt},
      {{&empty_sub, own_hook, 7}, 1, std::nullopt},
      {{&sub, nullptr, 7}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_plan_hook(c.record, nullptr, 5, c.selector), c.answer) << c.selector;
  }
}

bool accept_first_odd(const void*, const RouterState&, const SlotWriteEntry& e) {
  return e.first % 2 == 1;
}
bool accept_second_small(const void*, const RouterState&, const SlotWriteEntry& e) {
  return e.second < 10;
}

TEST(RouterAcceptance, WritesNamingTheRouterSlotAskTheRouter) {
  const Plan plan = decoded(testing::rich_plan());  // router slot 0
  testing::PlanBuilder no_router_builder = testing::rich_plan();
  no_router_builder.router = std::nullopt;
  const Plan no_router = decoded(no_router_builder);
  const RouterState state;
  const std::map<std::uint32_t, SlotWriteEntry> other{{2, {0, 0}}};
  // First is odd and second is 50, so accept_first_odd takes this entry and accept_second_small
  // refuses it; odd_small lowers second to 5 to satisfy both.
  const std::map<std::uint32_t, SlotWriteEntry> odd{{0, {1, 50}}};
  const std::map<std::uint32_t, SlotWriteEntry> odd_small{{0, {1, 5}}};
  const std::map<std::uint32_t, SlotWriteEntry> even{{0, {2, 5}}};
  const RouterContext none{};
  const RouterContext first{&state, accept_first_odd, nullptr, nullptr};
  const RouterContext both{&state, accept_first_odd, accept_second_small, nullptr};
  const RouterContext no_state{nullptr, accept_first_odd, nullptr, nullptr};
  struct Case {
    const char* name;
    // The cases hold references, so the plans, contexts and maps above must stay alive as named
    // locals until the loop ends.
    const Plan& plan;
    const RouterContext& router;
    const std::map<std::uint32_t, SlotWriteEntry>& writes;
    bool accepted;
  };
  const Case cases[] = {
      {"no router slot", no_router, none, even, true},
      {"router slot not written", plan, none, other, true},
      {"no router state", plan, no_state, odd, false},
      {"no predicate", plan, none, odd, false},
      {"predicate refuses", plan, first, even, false},
      {"predicate accepts, no second check", plan, first, odd, true},
      {"second check refuses", plan, both, odd, false},
      {"both accept", plan, both, odd_small, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_contains_key(c.router, c.plan, c.writes), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace telso
