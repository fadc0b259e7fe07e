// SessionRouteLink: the session route table behind the machine's
// RouteTableLink, so that the router builtins run the route library's
// operations and the Router slot's codec.
#pragma once

#include <utility>

#include "engine/core-eval/route_table_link.h"
#include "engine/core-route/session_routes.h"

namespace telso {

class SessionRouteLink final : public RouteTableLink {
 public:
  explicit SessionRouteLink(SessionRoutes routes) : routes_(std::move(routes)) {}

  // The table itself; its decode cache is used and updated by the link.
  SessionRoutes& routes() { return routes_; }

  std::string canonical_url(std::string_view url) override;
  std::optional<RouterState> router_from_slot(const Value& slot) override;
  Value router_to_slot(const RouterState& state) override;
  std::optional<Visit> entry_from_value(const Value& entry) override;
  Value entry_to_value(const Visit& visit) override;
  RouterOutcome change(RouterChange change, RouterState state, std::string_view argument) override;
  std::string query_param_value(std::string_view url, std::string_view name) override;

 private:
  SessionRoutes routes_;
};

}  // namespace telso
