/*
 * Forwards route requests to the route library and the slot codec, using the session table in
 * routes_. The conversions between values and router state are thin calls, though a slot decode
 * may fill the cache held in that table. A change takes the RouterState by value and gives back an
 * outcome, so nothing is written to the slot here.
 */
#include "engine/core-route/session_route_link.h"

#include "engine/core-route/router_slot.h"
#include "engine/core-route/slot_entries.h"
#include "route/router_ops.h"
#include "route/url_text.h"

namespace telso {

std::string SessionRouteLink::canonical_url(std::string_view url) {
  return canonical_location_text(routes_, url);
}

std::optional<RouterState> SessionRouteLink::router_from_slot(const Value& slot) {
  // The telso:: prefix is needed: a plain call would find the member of the same name and not the
  // free function.
  return telso::router_from_slot(routes_, slot);
}

Value SessionRouteLink::router_to_slot(const RouterState& state) {
  return telso::router_to_slot(routes_, state);
}

std::optional<Visit> SessionRouteLink::entry_from_value(const Value& entry) {
  return location_from_value(routes_.param_names, entry);
}

Value SessionRouteLink::entry_to_value(const Visit& visit) {
  return location_to_value(routes_.param_names, visit);
}

RouterOutcome SessionRouteLink::change(RouterChange change, RouterState state,
                                       std::string_view argument) {
  const RouteTable& table = routes_.routes;
  switch (change) {
    case RouterChange::Open:
      return router_open(table, std::move(state), argument);
    case RouterChange::Push:
      return router_push(table, std::move(state), argument);
    case RouterChange::Replace:
      return router_replace(table, std::move(state), argument, routes_.identity_query_names);
    case RouterChange::Back:
      return router_back(std::move(state));
    case RouterChange::Select:
      return router_select(table, std::move(state), argument);
    case RouterChange::Go:
      return router_go(table, std::move(state), argument);
    case RouterChange::Reset:
      return router_open_or_keep(table, std::move(state), argument);
  }
  // Reached only when no case matches. The cases all return, so state has not been moved from yet
  // and goes back as it came, with an error text.
  return RouterOutcome{std::move(state), "unknown router change"};
}

std::string SessionRouteLink::query_param_value(std::string_view url, std::string_view name) {
  return telso::query_param_value(url, name);
}

}  // namespace telso
