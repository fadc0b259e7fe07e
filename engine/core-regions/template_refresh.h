// Whether the rows of a list's template can be refreshed in place: the
// template reaches its one element through single-entry arms and settled
// conditionals only, and re-running its property and style bindings is all
// a kept row needs. Computed once per template node and remembered.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/core-regions/region_templates.h"
#include "plan/plan.h"

namespace telso {

// What a refresh re-runs: the element's non-constant bindings (positions in
// its binding list) and the conditionals on the way to it.
struct TemplateRefreshPlan {
  std::vector<std::uint32_t> live_bindings;
  std::vector<std::uint32_t> live_regions;
};

// By template node; none marks a template that must be rebuilt. The list
// context owns it and never removes an entry.
using TemplateRefreshMemo = std::map<std::uint32_t, std::optional<TemplateRefreshPlan>>;

// Whether rows of list region `region` whose root is template node `node`
// can be refreshed in place; `rebuild` is the context's rebuild flag.
bool template_refresh_plan(const Plan& plan, const RegionTemplates& templates, std::uint32_t region,
                           std::uint32_t node, bool rebuild, TemplateRefreshMemo& memo);

}  // namespace telso
