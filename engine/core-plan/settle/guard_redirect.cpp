/*
 * Builds a redirect from the route's own pattern and appends the requested location as an encoded
 * "next" value, unless a check finds that it should stay bare. For pattern "/login", path "/a b"
 * and fragment "x", the result is "/login?next=%2Fa%20b%23x".
 */
#include "engine/core-plan/settle/guard_redirect.h"

#include "support/check.h"
#include "support/percent_encode.h"

namespace telso {
namespace {

constexpr std::string_view kNext = "next";

// Looks first for a query parameter row of this route, then in the plan's query_params, where a
// match counts for whichever route is asked about.
bool route_takes_next(const Plan& plan, std::uint32_t route) {
  for (const RouteParamRow& row : plan.route_params)
    if (row.route == route && row.is_query && plan_string(plan, row.name) == kNext) return true;
  for (const QueryParamRow& row : plan.query_params)
    if (plan_string(plan, row.name) == kNext) return true;
  return false;
}

}  // namespace

std::string guard_redirect_target(const Plan& plan, std::string_view current_top_route,
                                  std::string_view requested_path,
                                  std::string_view requested_fragment,
                                  std::uint32_t redirect_route) {
  support::expect(redirect_route < plan.routes.size(), "validated redirect route");
  const RouteRow& row = plan.routes[redirect_route];
  const std::string_view name = plan_string(plan, row.name);
  std::string target(plan_string(plan, row.pattern));
  // When the redirect route is already on top, the path goes back without "next".
  if (current_top_route == name) return target;
  if (!route_takes_next(plan, redirect_route)) return target;
  if (target.find("next=") != std::string::npos) return target;

  std::string requested(requested_path);
  // A path that already holds a "#" keeps its own fragment, and the separate one is ignored.
  if (!requested_fragment.empty() && requested.find('#') == std::string::npos) {
    requested += '#';
    requested += requested_fragment;
  }
  target += target.find('?') == std::string::npos ? '?' : '&';
  target += "next=";
  target += support::encode_uri_component(requested);
  return target;
}

}  // namespace telso
