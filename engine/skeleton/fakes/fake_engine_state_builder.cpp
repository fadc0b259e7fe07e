/*
 * Builds a small engine state directly from the launch inputs, with scripted or fake turn steps in
 * the core and a host holding one slot per plan slot. Inputs are recorded before either refusal
 * check, so calls also counts failed builds. A failed build leaves last_core as it was.
 */
#include "engine/skeleton/fakes/fake_engine_state_builder.h"

#include "engine/core/layout_session/text_measure.h"

namespace telso::fakes {

support::Result<SessionEngineState, std::string> FakeEngineStateBuilder::build(
    const LaunchInputs& inputs) {
  calls.push_back(inputs);
  if (refusal) return support::Err{*refusal};
  if (!inputs.plan) return support::Err{std::string("no plan to translate")};
  SessionEngineState state;
  state.plan = inputs.plan;
  state.launch_clock = inputs.launch_clock.value_or(0);
  state.geometry = inputs.geometry;
  state.core = std::make_unique<CoreState>();
  // The steps factory runs before the host context and layout driver are attached, so it must not
  // rely on them.
  if (steps) {
    last_core = nullptr;
    state.core->transaction = steps(*state.core);
  } else {
    auto core = std::make_unique<FakeCore>();
    // Taken before the move, which leaves core null.
    last_core = core.get();
    state.core->transaction = std::move(core);
  }
  auto host = std::make_shared<CoreHost>();
  host->slots.resize(inputs.plan->slots.size());
  host->current_clock = state.launch_clock;
  state.core->host_context = std::move(host);
  if (layout_driver) {
    (void)attach_layout_driver(*state.core, layout_driver(), false, nullptr);
    state.core->layout.typography = typography;
  }
  return state;
}

}  // namespace telso::fakes
