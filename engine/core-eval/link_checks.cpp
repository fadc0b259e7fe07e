/*
 * Compares what a plan uses with what is linked in, and answers with fixed texts. A refusal is a
 * single reason, while findings are gathered into a list.
 */
#include "engine/core-eval/link_checks.h"

#include "plan/plan.h"

namespace telso {

// The first hit wins: a plan with slots and a router, but neither linked, reports
// `kUnlinkedEvaluator`.
std::optional<std::string_view> plan_link_refusal(const ContractLinks& links, const Plan& plan) {
  if (!plan.slots.empty() && !links.evaluator) return kUnlinkedEvaluator;
  if (plan.router && !links.route_table) return kUnlinkedRouter;
  if (!plan.regions.empty() && !links.region_links.region_templates) return kUnlinkedRegion;
  if (!plan.sources.empty() && !links.data_links.link_data_book) return kUnlinkedSources;
  return std::nullopt;
}

std::optional<std::string_view> launch_router_refusal(const ContractLinks& links,
                                                      RouteTableLink& routes, const Value& slot) {
  // A check that is not linked is skipped; one failing check is enough to refuse.
  for (const LaunchRouteCheck* check :
       {&links.launch_route_check, &links.launch_route_check_projected}) {
    if (*check && !(*check)(routes, slot)) return kLaunchRouterRefused;
  }
  return std::nullopt;
}

std::vector<std::string_view> unlinked_feature_findings(const ContractLinks& links,
                                                        const Plan& plan) {
  // An empty list means that neither timers nor components lack their feature.
  std::vector<std::string_view> findings;
  if (!plan.timers.empty() && !has_feature(links, LinkFeature::Timers))
    findings.push_back("timers.unlinked");
  if (!plan.component_defs.empty() && !has_feature(links, LinkFeature::Components))
    findings.push_back("components.unlinked");
  return findings;
}

}  // namespace telso
