// The app's route declarations, their one check (compile_route_table) and
// the segment helpers that matching and path building share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace telso {

struct RouteDecl {
  std::optional<std::uint32_t> parent;  // the route whose visit sits below this one's
  std::string name;
  std::string pattern;  // empty for the notfound route
  // When present, the only values the route's path parameters may take.
  std::optional<std::vector<std::string>> static_values;
  bool tab = false;
  bool notfound = false;
};

// Table order decides validation, matching and the order of tabs.
using RouteTable = std::vector<RouteDecl>;

struct RouteError {
  std::string code;  // kebab-case
  std::string message;
};

// A refused table: the error and the declaration it is about (0 when none).
struct RouteRefusal {
  RouteError error;
  std::uint32_t route = 0;
};

// The most parameter-value combinations the shadow check tries for one
// route with static values; a route that would need more is refused.
inline constexpr std::uint64_t kShadowCombinationLimit = 65536;

// Accepts the table unchanged or answers the first fault in table order.
support::Status<RouteRefusal> compile_route_table(const RouteTable& routes);

// A pattern segment ':' followed by the parameter's name.
constexpr bool is_param_segment(std::string_view segment) {
  return !segment.empty() && segment.front() == ':';
}

// "/" has none; otherwise the leading '/' goes and the rest is cut at every
// '/', keeping empty pieces.
std::vector<std::string_view> route_segments(std::string_view pattern);
std::vector<std::string> route_param_names(std::string_view pattern);
std::vector<std::size_t> route_param_positions(std::string_view pattern);

// Whether route `a` is reached by following parent links up from route `i`.
bool route_has_ancestor(const RouteTable& routes, std::size_t a, std::size_t i);

std::vector<std::uint32_t> route_tab_roots(const RouteTable& routes);

// The first notfound route, in table order.
std::optional<std::uint32_t> route_notfound(const RouteTable& routes);

// Refuses "", "." and ".." (whole-text comparison); encodes everything else
// with the component encoder.
support::Result<std::string, RouteError> route_segment_encode(std::string_view text);

// A static value as a matched segment would show it: encoded, normalised
// without its leading '/', and only when decoding it gives the value back.
std::optional<std::string> route_static_segment(std::string_view value);

}  // namespace telso
