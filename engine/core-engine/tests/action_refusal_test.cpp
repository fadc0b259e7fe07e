/*
 * Checks which diagnostic code each action refusal maps to, and that layout reasons and their
 * codes convert in both directions.
 */
#include "engine/core-engine/action_refusal.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(ActionRefusal, DiagnosticCodes) {
  // For a Refused turn error the number picks the layout code: 13 gives layout.font-range, while
  // 17 names no reason and falls back to action.refused. A Door error falls back even with 0,
  // which is a valid reason for Refused.
  const struct {
    ActionRefusal refusal;
    std::string_view code;
  } cases[] = {
      {action_refusal::UnknownAction{9}, "action.refused"},
      {action_refusal::Event{event_refusal::MissingHandler{1}}, "action.event"},
      {action_refusal::Trap{}, "action.trap"},
      {action_refusal::Arity{"save", 1, 2}, "action.arguments"},
      {action_refusal::ArgumentType{"save", "title"}, "action.arguments"},
      {action_refusal::NonFiniteValue{"x"}, "action.non-finite-value"},
      {action_refusal::NonFiniteDerive{"x"}, "action.non-finite-derive"},
      {action_refusal::SlotType{3}, "action.slot-type"},
      {action_refusal::StringTooLong{"x"}, "action.string-too-long"},
      {action_refusal::MissingRouter{}, "action.refused"},
      // A refused turn names its layout refusal; any other core failure does not.
      {action_refusal::Core{TurnError{TurnError::Kind::Refused, 13}}, "layout.font-range"},
      {action_refusal::Core{TurnError{TurnError::Kind::Refused, 0}}, "layout.grid-track-limit"},
      {action_refusal::Core{TurnError{TurnError::Kind::Refused, 17}}, "action.refused"},
      {action_refusal::Core{TurnError{TurnError::Kind::Door, 0}}, "action.refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(action_refusal_code(c.refusal), c.code);
}

TEST(ActionRefusal, LayoutCodesLookBothWays) {
  // Each reason must have a code of its own, since two reasons sharing one could not both come
  // back from the lookup.
  for (std::uint8_t r = 0; r <= 14; ++r) {
    const auto reason = static_cast<LayoutRefusalReason>(r);
    EXPECT_EQ(layout_reason_of_code(layout_refusal_text(reason).code), reason);
  }
  EXPECT_EQ(layout_refusal_text(LayoutRefusalReason::Node).fix, kGeneralLayoutFix);
  // A bare prefix and a code with one letter too many both give none, so only whole codes match.
  EXPECT_EQ(layout_reason_of_code("layout"), std::nullopt);
  EXPECT_EQ(layout_reason_of_code("layout.solver.flexx"), std::nullopt);
}

}  // namespace
}  // namespace telso
