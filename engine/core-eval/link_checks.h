// What translation and inspection read of the links record: the refusal of a
// plan that needs an entry the build does not link, the launch router's
// check, and the findings of features the build leaves out.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core-eval/contract_links.h"

namespace telso {

class Plan;

// The first refusal translation gives `plan` under `links`: no evaluator for
// a plan with slots, no route table for a declared router, no region
// templates for declared regions, no data book for declared sources.
std::optional<std::string_view> plan_link_refusal(const ContractLinks& links, const Plan& plan);

// kLaunchRouterRefused when the launch check or its projected form (either
// present) refuses the launch slot.
std::optional<std::string_view> launch_router_refusal(const ContractLinks& links,
                                                      RouteTableLink& routes, const Value& slot);

// "timers.unlinked" and "components.unlinked" for a plan that uses the
// feature in a build whose feature bit is clear.
std::vector<std::string_view> unlinked_feature_findings(const ContractLinks& links,
                                                        const Plan& plan);

}  // namespace telso
