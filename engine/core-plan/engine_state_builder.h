// EngineStateBuilder: turns a loaded plan and the host's launch facts into a
// session's running engine state (the core, its host record, the launch
// clock), running the first turn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core-data/facts.h"
#include "engine/core-layout/telso_text.h"
#include "engine/core/core_state.h"
#include "engine/core/type_tag.h"
#include "plan/plan.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// The persisted values of a previous run of the window: the stored value of
// a slot, or none.
class PersistHook {
 public:
  virtual ~PersistHook() = default;
  virtual std::optional<Value> stored_value(std::uint32_t slot) = 0;
};

struct LaunchGeometry {
  std::int32_t width = 0;  // 1/64 pt; used when the host gives no size of its own
  std::int32_t height = 0;
  std::int32_t insets[4] = {0, 0, 0, 0};  // top, right, bottom, left
  float body_font_size = 0;
  // An optional shared object of the host that translation hands to the
  // engine's host record; released on every refusal.
  std::shared_ptr<Typed> host_object;
  std::uint8_t launch_byte = 0;  // copied into the core
  std::uint8_t launch_mode = 0;  // the host's launch mode flag, copied into the core state
  // The host gives the viewport size itself, in points.
  bool host_size = false;
  float host_width = 0;
  float host_height = 0;
  // The host facts the application reported; none when it reported none.
  std::optional<HostFacts> host_facts;
};

inline constexpr std::uint8_t kMetricColumnNotSupplied = 255;

struct LaunchInputs {
  SharedPlan plan;
  // The host's text measure; none when the host measures no text.
  TelsoMeasureCallback measure = nullptr;
  std::uint8_t host_metric_column = kMetricColumnNotSupplied;  // else 0..3
  LaunchGeometry geometry;
  std::optional<double> launch_clock;
  // Passed through to the state mount unread.
  std::string mount_text;
  std::uint64_t mount_word = 0;
  std::array<std::uint8_t, 16> launch_stamp{};
  std::uint32_t launch_stamp_word = 0;
  // None for a window that has no previous run; consumed by translation.
  std::shared_ptr<PersistHook> restored;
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
