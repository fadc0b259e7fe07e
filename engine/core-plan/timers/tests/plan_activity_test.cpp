/*
 * Starts from codes that must not count, then adds one reason at a time, a non-zero size or a new
 * code, and expects the answer to flip.
 */
#include "engine/core-plan/timers/plan_activity.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(PlanActivity, LiteralOpcodesAndTheTextPropertyAloneNeedNoState) {
  // Accepts every name, so the literal opcodes can be turned down only by the function's own
  // exclusions.
  const auto any = [](std::string_view) { return true; };
  std::set<std::string, std::less<>> codes = {"opcode.Number", "opcode.Return", "opcode.Str",
                                              "prop.text",     "nodot",         "style.width"};
  EXPECT_FALSE(state_nonempty_or_code_match({}, codes, any));

  PlanStateSizes one{};
  // Uses the last entry, so a scan that stopped short of it would fail.
  one[7] = 1;
  EXPECT_TRUE(state_nonempty_or_code_match(one, codes, any));

  codes.insert("prop.width");
  EXPECT_TRUE(state_nonempty_or_code_match({}, codes, any));

  // An opcode counts only when the predicate accepts it.
  const std::set<std::string, std::less<>> add = {"opcode.Add"};
  EXPECT_TRUE(state_nonempty_or_code_match({}, add, any));
  EXPECT_FALSE(
      state_nonempty_or_code_match({}, add, [](std::string_view n) { return n != "Add"; }));
}

}  // namespace
}  // namespace telso
