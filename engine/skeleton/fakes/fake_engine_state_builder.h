// FakeEngineStateBuilder: boots a session's engine state over a FakeCore and
// a fresh CoreHost, without translating the plan.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-layout/layout_driver.h"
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
  // When set, a state's turn steps come from here in place of a FakeCore
  // (last_core then stays none).
  std::function<std::unique_ptr<CoreTransaction>(CoreState&)> steps;
  // When set, each state's core gets this layout driver, attached as a
  // session attaches one (no button re-measure, no host typography), and
  // the typography cell its flushes are given.
  std::function<std::unique_ptr<LayoutDriver>()> layout_driver;
  std::shared_ptr<TypographyCell> typography;

  support::Result<SessionEngineState, std::string> build(const LaunchInputs& inputs) override;
};

}  // namespace telso::fakes
