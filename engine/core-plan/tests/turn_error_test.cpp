/*
 * Pins the exact text of turn_error_debug for each error kind, including the nested names inside
 * Door and Refused.
 */
#include "engine/core-plan/turn_error.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(TurnError, DebugTexts) {
  // InvalidPlan is built from its fields because TurnError has no factory function for it.
  const std::pair<TurnError, const char*> cases[] = {
      {TurnError::door(DoorCode::Busy), "Door(Busy)"},
      {TurnError::door(DoorCode::WrongSequence), "Door(WrongSequence)"},
      {TurnError::exhausted(), "ResourceExhausted"},
      {TurnError::refused(CoreStatus::InvalidPhase), "Refused(Fault(InvalidPhase))"},
      {TurnError::refused(layout_refused(LayoutRefusalReason::Leaf)),
       "Refused(Fault(LayoutRefused(Leaf)))"},
      {TurnError{TurnError::Kind::InvalidPlan, 0}, "InvalidPlan"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(turn_error_debug(error), text);
}

}  // namespace
}  // namespace telso
