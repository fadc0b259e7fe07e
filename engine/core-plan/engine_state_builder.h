// EngineStateBuilder: turns a loaded plan and the host's launch facts into a
// session's running engine state (the core, its host record, the launch
// clock), running the first turn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/core_state.h"
#include "engine/core/type_tag.h"
#include "plan/plan.h"
#include "support/result.h"

namespace telso {

struct LaunchGeometry {
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  std::int32_t insets[4] = {0, 0, 0, 0};
  float body_font_size = 0;
  // An optional shared object of the host that translation hands to the
  // engine's host record.
  std::shared_ptr<Typed> host_object;
};

inline constexpr std::uint8_t kMetricColumnNotSupplied = 255;

struct LaunchInputs {
  SharedPlan plan;
  std::uint8_t host_metric_column = kMetricColumnNotSupplied;  // else 0..3
  LaunchGeometry geometry;
  std::optional<double> launch_clock;
};

struct SessionEngineState {
  std::unique_ptr<CoreState> core;
  SharedPlan plan;
  double launch_clock = 0;
  LaunchGeometry geometry;
};

class EngineStateBuilder {
 public:
  virtual ~EngineStateBuilder() = default;
  // The error is the translation's refusal text.
  virtual support::Result<SessionEngineState, std::string> build(const LaunchInputs& inputs) = 0;
};

}  // namespace telso
