#pragma once

#include "plan/plan.h"
#include "plan/reader.h"

namespace telso {

// Proves, before a decoded plan is shared, that every reference points at an
// existing row, every body verifies, the semantic rules hold, resource pages
// are consistent and components nest. The first failure is the answer.
PlanStatus validate_plan(const Plan& plan);

// The stages, each the first failure of its own checks.
PlanStatus check_plan_references(const Plan& plan);
PlanStatus check_resource_pages(const Plan& plan);

// A resource whose source the host provides itself.
bool resource_source_is_host(std::string_view source);

}  // namespace telso
