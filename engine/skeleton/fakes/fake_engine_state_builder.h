// FakeEngineStateBuilder: boots a session's engine state over a FakeCore and
// a fresh CoreHost, without translating the plan.
#pragma once

#include <string>
#include <vector>

#include "engine/core-plan/core_host.h"
#include "engine/core-plan/engine_state_builder.h"
#include "engine/skeleton/fakes/fake_core.h"

namespace telso::fakes {

class FakeEngineStateBuilder final : public EngineStateBuilder {
 public:
  // Set to refuse every build with this text.
  std::optional<std::string> refusal;
  std::vector<LaunchInputs> calls;
  // The fake core of the last state built (owned by that state).
  FakeCore* last_core = nullptr;

  support::Result<SessionEngineState, std::string> build(const LaunchInputs& inputs) override {
    calls.push_back(inputs);
    if (refusal) return support::Err{*refusal};
    if (!inputs.plan) return support::Err{std::string("no plan to translate")};
    SessionEngineState state;
    state.plan = inputs.plan;
    state.launch_clock = inputs.launch_clock.value_or(0);
    state.geometry = inputs.geometry;
    state.core = std::make_unique<CoreState>();
    auto core = std::make_unique<FakeCore>();
    last_core = core.get();
    state.core->transaction = std::move(core);
    auto host = std::make_shared<CoreHost>();
    host->slots.resize(inputs.plan->slots.size());
    host->current_clock = state.launch_clock;
    state.core->host_context = std::move(host);
    return state;
  }
};

}  // namespace telso::fakes
