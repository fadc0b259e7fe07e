// Which route a normalised location belongs to, with its parameter values,
// and the path of a route for given values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_table.h"
#include "route/router.h"
#include "support/result.h"

namespace telso {

// Every parameter name of the table's ordinary routes, with empty values.
RouteParams route_params_template(const RouteTable& routes);

const std::string* route_params_get(const RouteParams& params, std::string_view name);
void route_params_set(RouteParams& params, std::string_view name, std::string value);

// The first ordinary route in table order that takes the location, else the
// first notfound route with empty parameters, else none.
std::optional<RouteMatch> match_route_path(const RouteTable& routes, std::string_view location);

// The path of the first ordinary route called `name`, with one value per
// parameter in pattern order.
support::Result<std::string, RouteError> build_route_path(const RouteTable& routes,
                                                          std::string_view name,
                                                          const std::vector<std::string>& values);

}  // namespace telso
