// Plan-side readers of the router's state and of host-sorted id lists.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "plan/plan.h"
#include "route/router.h"

namespace telso {

// Opens a location text (path, query and an optional "#" anchor) against the
// plan's route table; none when it does not resolve.
using RouteOpener = std::function<std::optional<RouteLocation>(const Plan&, std::string_view)>;

// The location on top of the selected tab's stack, once the router's tabs are
// checked against the plan's tab routes (or its first route).
std::optional<RouteLocation> router_active_stack_top(const Plan& plan, const RouterState& state,
                                                     const RouteOpener& open);

// The position of `id` among the session's host entries, given the host's
// sorted ids and the session's count of host entries.
std::optional<size_t> host_sorted_index(std::span<const uint64_t> sorted_ids,
                                        size_t host_entry_count, uint64_t id);

}  // namespace telso
