// The Router slot's Entry and Tab values: one visit to and from a plan
// value, and the checked decoding of a Router value's tabs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core-route/session_routes.h"
#include "plan/value.h"
#include "route/router.h"

namespace telso {

// The text of a text value, of either form.
std::optional<std::string_view> value_text(const Value& value);

// An integral number from 0 to 2^53 - 1 (-0 reads as 0).
std::optional<std::uint64_t> entry_id_of(const Value& value);

// Entry records of six items: id, name, url, tab, params (one text per
// router parameter name, in that order), fragment.
std::optional<Visit> location_from_value(const std::vector<std::string>& param_names,
                                         const Value& value);
Value location_to_value(const std::vector<std::string>& param_names, const Visit& visit);

// The visits of one stack, each re-resolved against the table: its url must
// be stored normalised, match its route with the same parameters, belong to
// the tab, and carry an id below `next` seen nowhere else in the router.
std::optional<std::vector<Visit>> decode_tab_entries(const SessionRoutes& routes,
                                                     std::string_view tab, std::uint64_t next,
                                                     std::unordered_set<std::uint64_t>& seen,
                                                     std::span<const Value> stack);

std::optional<std::vector<Tab>> decode_router_tabs(const SessionRoutes& routes, std::uint64_t next,
                                                   std::span<const Value> tabs);

}  // namespace telso
