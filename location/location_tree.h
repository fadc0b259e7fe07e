// Whole location trees: their check and projection onto a stack, the app's
// redirects, the canonical text of a URL and the identity of a location.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "location/declared.h"
#include "location/location_records.h"
#include "route/route_table.h"
#include "support/result.h"

namespace telso {

support::Status<LocationError> location_tree_check(const LocationModel& model,
                                                   const Location& location);
support::Status<LocationError> location_tree_limits(const LocationModel& model,
                                                    const Location& location, std::size_t level,
                                                    const DestinationPlacement& placement,
                                                    std::size_t& count);

// The entries a location stands for on a stack, bottom first.
support::Result<std::vector<LocationEntry>, LocationError> project_location(
    const LocationModel& model, const Location& location);
bool location_entry_equals(const LocationEntry& a, const LocationEntry& b);

struct RedirectDecl {
  std::string source;  // a pattern of plain literals and ":name" segments
  std::string target;  // a destination name
  std::vector<std::pair<std::string, std::string>> mappings;  // (target name, source name)
  std::uint32_t status = 0;
};

support::Status<LocationError> validate_redirects(const LocationModel& model,
                                                  const std::vector<RedirectDecl>& redirects);

struct RedirectResolution {
  std::string canonical;
  Location location;
  bool redirected = false;
  std::uint32_t status = 0;  // meaningful only when redirected
};
support::Result<RedirectResolution, LocationError> apply_redirects(
    const std::vector<RedirectDecl>& redirects, const LocationModel& model, std::string_view url);

// One route_params row, its kind already mapped.
struct RouteParamInput {
  ParamKind kind;
  std::string name;
  std::uint32_t route = 0;
  std::optional<std::string> identity_default;
  bool required = false;
  bool identity = false;
};

struct RouteInputs {
  const RouteTable& routes;
  const std::vector<std::string>& router_param_names;
  const std::vector<std::string>& query_names;
  const std::vector<RouteParamInput>& params;
  const std::vector<RedirectDecl>& redirects;
};

support::Result<std::string, LocationError> canonical_declared_url(const RouteInputs& inputs,
                                                                   std::string_view url);

// Identity kinds: 0 none, 1 entity, 2 route, 3 none.
struct IdentitySettings {
  std::optional<std::uint8_t> every_route;  // one kind for all routes
  std::vector<std::uint8_t> per_route;      // else one per route; routes past it have none
  std::optional<std::string> base;
};
support::Result<std::optional<std::string>, LocationError> location_identity(
    const RouteInputs& inputs, const IdentitySettings& settings, std::string_view url);

}  // namespace telso
