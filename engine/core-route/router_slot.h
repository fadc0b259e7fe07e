// The engine's glue between the plan's Router slot and the route library:
// building the session route table, opening the launch location, and
// decoding and encoding the slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core-route/session_routes.h"
#include "plan/plan.h"
#include "plan/value.h"
#include "route/router.h"
#include "support/result.h"

namespace telso {

struct BuiltRouterTable {
  SessionRoutes routes;
  Value slot;  // the Router slot's initial value
};

// Reads and checks the plan's routes and the Router slot's shapes, then opens
// the router at the launch URL; a refused launch opens "/" and keeps the
// refusal text.
support::Result<BuiltRouterTable, std::string> build_router_table(const Plan& plan,
                                                                  std::string_view launch_url,
                                                                  bool projected);

// The field types of a record type called `name` with exactly these fields.
std::optional<std::vector<std::uint32_t>> check_record_shape(
    const Plan& plan, std::uint32_t type, std::string_view name,
    const std::vector<std::string>& expected);
std::optional<std::uint32_t> list_element_type(const Plan& plan, std::uint32_t type);

support::Result<Value, std::string> open_router_slot(const SessionRoutes& routes,
                                                     std::string_view launch, bool projected);

// None for a value that holds no router; a repeated read of the same shared
// record answers the cached decode.
std::optional<RouterState> router_from_slot(SessionRoutes& routes, const Value& slot);
Value router_to_slot(const SessionRoutes& routes, const RouterState& state);

// The canonical text of a URL through the declared destinations, or the
// error's display text.
support::Result<std::string, std::string> resolve_url_location(const SessionRoutes& routes,
                                                               std::string_view url);

// The text unchanged when the app declares no redirect or resolution fails.
std::string canonical_location_text(const SessionRoutes& routes, std::string_view text);

}  // namespace telso
