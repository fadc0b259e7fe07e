/*
 * Each call takes one scripted refusal if there is one, is recorded, and only then runs its body.
 */
#include "engine/skeleton/fakes/fake_turn_runner.h"

namespace telso::fakes {

TurnResult FakeTurnRunner::run(CoreState& core, const TurnScope& scope,
                               std::unique_ptr<TurnBody> body, EnclosingContext enclosing) {
  std::optional<TurnError> refusal;
  if (!refusals.empty()) {
    refusal = refusals.front();
    refusals.pop_front();
  }
  calls.push_back({scope, enclosing, !refusal});
  if (refusal) return support::Err{*refusal};
  CoreCallContext context{core, enclosing};
  TurnOutput output = body->run(context);
  // A trapped body is still recorded as run, and it leaves `reported` untouched for the next turn
  // that completes.
  if (context.trapped()) return support::Err{TurnError{TurnError::Kind::Refused, context.trap}};
  if (!reported.empty()) {
    output.reported_refusal = reported.front();
    reported.pop_front();
  }
  return output;
}

}  // namespace telso::fakes
