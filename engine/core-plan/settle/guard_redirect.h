// Where a failed route guard sends the visit: the redirect route's path, with
// the requested location as its "next" parameter when the route takes one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plan/plan.h"

namespace telso {

std::string guard_redirect_target(const Plan& plan, std::string_view current_top_route,
                                  std::string_view requested_path,
                                  std::string_view requested_fragment,
                                  std::uint32_t redirect_route);

}  // namespace telso
