// The router's operations: pure functions from (route table, state,
// arguments) to a RouterOutcome; on error the input state comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_table.h"
#include "route/router.h"
#include "support/result.h"

namespace telso {

// The table's tab roots and parameter template; a session keeps them so that
// an open need not compute them again.
struct RouteFacts {
  std::vector<std::uint32_t> tab_roots;
  RouteParams params_template;
};
RouteFacts route_facts(const RouteTable& routes);

RouterOutcome router_open(const RouteTable& routes, RouterState state, std::string_view url);
// Opens on a fresh router that keeps the state's `next`; a failure keeps the state.
RouterOutcome router_open_or_keep(const RouteTable& routes, RouterState state,
                                  std::string_view url);
RouterOutcome router_push(const RouteTable& routes, RouterState state, std::string_view url);
RouterOutcome router_replace(const RouteTable& routes, RouterState state, std::string_view url,
                             const std::vector<std::string>& identity_query_names);
RouterOutcome router_back(RouterState state);
RouterOutcome router_select(const RouteTable& routes, RouterState state, std::string_view tab);
RouterOutcome router_go(const RouteTable& routes, RouterState state, std::string_view url);
RouterOutcome router_dismiss(RouterState state, std::uint64_t entry_id);

// The index of the first tab named like the selected one with a non-empty stack.
support::Result<std::size_t, std::string> router_selected_stack(const RouterState& state);
// The top visit of the selected tab's stack.
const Visit* router_top(const RouterState& state);

// The locations an open of `url` stacks on the target's tab, bottom first;
// empty when nothing can own the target.
std::vector<RouteLocation> router_open_locations(const RouteTable& routes, const RouteFacts& facts,
                                                 std::string_view url);

// The common end of an open: creates every tab on a fresh router (checking
// the table first when `check` is set) and replaces the target tab's stack.
RouterOutcome router_build(const RouteTable& routes, const RouteFacts& facts, RouterState state,
                           std::string_view url, const std::vector<RouteLocation>& locations,
                           bool check);

// A visit of `location` taking the state's `next`, which advances.
support::Result<Visit, std::string> allocate_entry_id(RouterState& state,
                                                      const RouteLocation& location);

}  // namespace telso
