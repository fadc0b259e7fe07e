// The check that component tables describe well-nested templates.
#pragma once

#include "plan/plan.h"
#include "plan/reader.h"

namespace telso {

// Success, or the first BadReference among the component rules.
PlanStatus check_plan_components(const Plan& plan);

}  // namespace telso
