// The semantic rules a plan obeys once its references are known to be in range.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plan/plan.h"
#include "plan/reader.h"

namespace telso {

// The first broken rule, in the fixed order of the rules.
PlanStatus check_plan_rules(const Plan& plan);

// Accepts the plain-text subset of MF2 message patterns; otherwise the reason.
std::optional<std::string> check_mf2_text(std::string_view text);

}  // namespace telso
