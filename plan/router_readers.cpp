/*
 * Finds the location the selected tab currently shows, and turns an id's place in a host-sorted
 * list into its place among the session's host entries. The two readers are independent, and both
 * report failure as an empty optional.
 */
#include "plan/router_readers.h"

#include <algorithm>
#include <string>

namespace telso {
namespace {

// Accepts an empty tab list. With no route marked as a tab, each name must equal the first
// route's, so the caller must rule out an empty route table first.
bool tabs_match_routes(const Plan& plan, const RouterState& state) {
  bool any_tab = false;
  for (const RouteRow& route : plan.routes) any_tab = any_tab || route.tab;
  for (const Tab& tab : state.tabs) {
    bool found = false;
    if (any_tab) {
      for (const RouteRow& route : plan.routes) {
        found = found || (route.tab && plan_string(plan, route.name) == tab.name);
      }
    } else {
      found = plan_string(plan, plan.routes[0].name) == tab.name;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

std::optional<RouteLocation> router_active_stack_top(const Plan& plan, const RouterState& state,
                                                     const RouteOpener& open) {
  if (plan.routes.empty() || !tabs_match_routes(plan, state)) return std::nullopt;
  const auto tab = std::find_if(state.tabs.begin(), state.tabs.end(),
                                [&](const Tab& t) { return t.name == state.tab; });
  if (tab == state.tabs.end() || tab->stack.empty()) return std::nullopt;
  const Visit& top = tab->stack.back();
  if (top.fragment.empty()) return open(plan, top.url);
  return open(plan, top.url + "#" + top.fragment);
}

std::optional<size_t> host_sorted_index(std::span<const uint64_t> sorted_ids,
                                        size_t host_entry_count, uint64_t id) {
  const auto it = std::lower_bound(sorted_ids.begin(), sorted_ids.end(), id);
  if (it == sorted_ids.end() || *it != id) return std::nullopt;
  const size_t index = static_cast<size_t>(it - sorted_ids.begin());
  // The ids fill the tail of the host entries: with 5 entries and 3 ids, index 1 gives 1 + 5 - 3 =
  // 3.
  return index + host_entry_count - sorted_ids.size();
}

}  // namespace telso
