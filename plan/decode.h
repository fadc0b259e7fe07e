#pragma once

#include <cstdint>
#include <span>

#include "plan/plan.h"
#include "plan/reader.h"

namespace telso {

inline constexpr uint32_t kPlanVersion = 7;

// Decodes and validates a plan image. Reads nothing outside `image` and
// keeps no reference to it; a refused image leaves nothing behind.
PlanResult<Plan> decode_plan(std::span<const uint8_t> image);

// decode_plan, then the immutable shared handle.
PlanResult<SharedPlan> load_plan(std::span<const uint8_t> image);

}  // namespace telso
