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
  std::vector<Call> calls;

  TurnResult run(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                 EnclosingContext enclosing) override {
    std::optional<TurnError> refusal;
    if (!refusals.empty()) {
      refusal = refusals.front();
      refusals.pop_front();
    }
    calls.push_back({scope, enclosing, !refusal});
    if (refusal) return support::Err{*refusal};
    CoreCallContext context{core, enclosing};
    TurnOutput output = body->run(context);
    if (context.trapped()) return support::Err{TurnError{TurnError::Kind::Refused, context.trap}};
    return output;
  }
};

}  // namespace telso::fakes
