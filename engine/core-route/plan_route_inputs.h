// Reading the plan's route tables: declarations, parameter declarations,
// query names, redirects, and the record types of the Router slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core-route/session_routes.h"
#include "plan/plan.h"
#include "route/route_table.h"
#include "support/result.h"

namespace telso {

// Every piece between commas, empty ones kept; an empty text gives none.
std::vector<std::string> comma_pieces(std::string_view text);

// (target, source) pairs of "a=x,b=y": pieces without '=' are dropped; a
// piece splits at its first '='.
std::vector<std::pair<std::string, std::string>> mapping_pairs(std::string_view text);

RouteTable plan_route_decls(const Plan& plan);
std::vector<std::string> plan_query_names(const Plan& plan);
std::vector<RouteParamDecl> plan_param_decls(const Plan& plan);
// Rows whose target is no route are left out.
std::vector<RedirectDecl> plan_redirects(const Plan& plan);

struct FieldTypes {
  std::vector<std::uint32_t> types;  // while the names agree, in order
  bool mismatch = false;
};
// The field types of a record type while its field names equal `expected`.
FieldTypes record_field_types(const Plan& plan, std::uint32_t record_type,
                              const std::vector<std::string>& expected);

bool type_value_kind_is_not_text(const Plan& plan, std::uint32_t type);

// The route inputs of the location library, owning what they hold.
struct OwnedRouteInputs {
  RouteTable routes;
  std::vector<std::string> router_param_names;
  std::vector<std::string> query_names;
  std::vector<RouteParamInput> params;
  std::vector<RedirectDecl> redirects;
  RouteInputs view() const {
    return RouteInputs{routes, router_param_names, query_names, params, redirects};
  }
};

// The canonical text of a URL through the plan's own route tables; a plan
// without a typed Router slot answers the Table error of its Params record.
support::Result<std::string, LocationError> load_route_table(const Plan& plan,
                                                             std::string_view url);

// Mode 0 asks for no identity; mode 1 gives every route the entity kind,
// mode 2 each route its own kind. Errors answer their display text.
support::Result<std::optional<std::string>, std::string> resolve_entity_location(
    const SessionRoutes& routes, std::string_view url, std::uint8_t mode,
    const std::optional<std::string>& base);

}  // namespace telso
