// FakeTurnRunner: runs turn bodies over the given core with none of the
// core's steps, or refuses them from a script; every turn is recorded.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "engine/core-plan/run_turn.h"

namespace telso::fakes {

class FakeTurnRunner final : public TurnRunner {
 public:
  struct Call {
    TurnScope scope;
    EnclosingContext enclosing;
    bool ran = false;
  };

  // Front first: a refusal drops the body unrun; none runs it.
  std::deque<std::optional<TurnError>> refusals;
  // Front first: the refusal a committed turn reports (none: it reports
  // none).
  std::deque<std::optional<TurnError>> reported;
  std::vector<Call> calls;

  TurnResult run(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                 EnclosingContext enclosing) override;
};

}  // namespace telso::fakes
