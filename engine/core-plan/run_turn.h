// run_turn: one engine turn around a body: refused at the door, or run,
// settled and committed, or undone as a whole.
#pragma once

#include <memory>
#include <utility>

#include "engine/core-plan/turn_error.h"
#include "engine/core-plan/turn_output.h"
#include "engine/core/core_state.h"
#include "support/result.h"

namespace telso {

using TurnResult = support::Result<TurnOutput, TurnError>;

// The state change a turn makes, with the references its settlement needs.
// A refused turn drops the body unrun. A body reports a trap by setting the
// context's trap byte.
class TurnBody {
 public:
  virtual ~TurnBody() = default;
  virtual TurnOutput run(CoreCallContext& context) = 0;
};

template <typename F>
std::unique_ptr<TurnBody> make_turn_body(F f) {
  struct Body final : TurnBody {
    explicit Body(F f) : f(std::move(f)) {}
    TurnOutput run(CoreCallContext& context) override { return f(context); }
    F f;
  };
  return std::make_unique<Body>(std::move(f));
}

// `enclosing` names the call context of an enclosing turn, if any. The
// caller applies a successful output itself.
TurnResult run_turn(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                    EnclosingContext enclosing = {});

// How the data book's deliveries and the session's settle turns run a turn,
// so that their tests can answer turns from a script.
class TurnRunner {
 public:
  virtual ~TurnRunner() = default;
  virtual TurnResult run(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                         EnclosingContext enclosing) = 0;
};

// The runner above; users link the turn runner's implementation.
class CoreTurnRunner final : public TurnRunner {
 public:
  TurnResult run(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                 EnclosingContext enclosing) override {
    return run_turn(core, scope, std::move(body), enclosing);
  }
};

}  // namespace telso
