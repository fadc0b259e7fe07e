/*
 * Finds the route that takes a normalised location, and builds a path from a route's name and
 * values. Matching drops the query, cuts the path into segments and tries the ordinary routes in
 * table order before falling back to the notfound route; the decoded values then go into a
 * template that holds every parameter name of the ordinary routes. Building walks the pattern
 * instead and encodes one value into each parameter segment. Parameters live in a sorted vector
 * searched by bisection, so new entries must go in through route_params_set.
 */
#include "route/route_match.h"

#include <algorithm>
#include <cstddef>

#include "route/url_text.h"

namespace telso {
namespace {

// Only ASCII letters, digits, '_' and '-' count as simple; a literal with '%', '.' or a non-ASCII
// byte is left to the comparison of normalised forms.
bool simple_literal(std::string_view segment) {
  if (segment.empty() || is_param_segment(segment)) return false;
  return std::all_of(segment.begin(), segment.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// The segment must decode to an allowed value and also be spelled exactly as route_static_segment
// spells it: for the value "a", the segment "%61" is refused. The shadow check builds its sets
// from the same spelling, so the two agree.
bool static_value_takes(const std::vector<std::string>& values, std::string_view segment) {
  const std::string decoded = percent_decode(segment, PlusSign::Kept);
  for (const std::string& v : values) {
    if (v != decoded) continue;
    if (const auto shown = route_static_segment(v); shown && *shown == segment) return true;
  }
  return false;
}

bool route_takes(const RouteDecl& r, const std::vector<std::string_view>& path) {
  // A plain first literal that differs cannot match, normalised or not.
  const std::vector<std::string_view> raw = route_segments(r.pattern);
  if (!raw.empty() && !path.empty() && simple_literal(raw.front()) && raw.front() != path.front())
    return false;
  // Kept in a named local because the pattern's segments are views into it.
  const std::string normalised = normalize_url(r.pattern);
  const std::vector<std::string_view> pattern = route_segments(normalised);
  if (pattern.size() != path.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view p = pattern[i];
    const std::string_view s = path[i];
    if (!is_param_segment(p)) {
      if (p != s) return false;
    } else if (!r.static_values) {
      if (s.empty()) return false;
    } else if (!static_value_takes(*r.static_values, s)) {
      return false;
    }
  }
  return true;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += "`" + n + "`";
  }
  return out;
}

}  // namespace

// A name shared by several routes appears once, and the order is by name, not by table: "/a/:y"
// then "/b/:x" gives x, y.
RouteParams route_params_template(const RouteTable& routes) {
  RouteParams params;
  for (const RouteDecl& r : routes) {
    if (r.notfound) continue;
    for (const std::string& name : route_param_names(r.pattern))
      if (!route_params_get(params, name)) route_params_set(params, name, {});
  }
  return params;
}

// Null means the name is absent, which differs from a name with an empty value. The pointer lasts
// only until the vector is changed.
const std::string* route_params_get(const RouteParams& params, std::string_view name) {
  const auto it =
      std::lower_bound(params.begin(), params.end(), name,
                       [](const auto& pair, std::string_view n) { return pair.first < n; });
  if (it == params.end() || it->first != name) return nullptr;
  return &it->second;
}

void route_params_set(RouteParams& params, std::string_view name, std::string value) {
  const auto it =
      std::lower_bound(params.begin(), params.end(), name,
                       [](const auto& pair, std::string_view n) { return pair.first < n; });
  if (it != params.end() && it->first == name) {
    it->second = std::move(value);
  } else {
    params.emplace(it, std::string(name), std::move(value));
  }
}

std::optional<RouteMatch> match_route_path(const RouteTable& routes, std::string_view location) {
  const std::string_view path = location.substr(0, location.find('?'));
  // A trailing slash rules out the ordinary routes, so "/a/" goes straight to the notfound route;
  // "/" alone is exempt. The test for empty text must precede back().
  if (path == "/" || path.empty() || path.back() != '/') {
    const std::vector<std::string_view> segments = route_segments(path);
    for (std::size_t i = 0; i < routes.size(); ++i) {
      const RouteDecl& r = routes[i];
      if (r.notfound || !route_takes(r, segments)) continue;
      RouteMatch match{static_cast<std::uint32_t>(i), route_params_template(routes)};
      const std::vector<std::string> names = route_param_names(r.pattern);
      const std::vector<std::size_t> positions = route_param_positions(r.pattern);
      // Names and positions come from the same pattern in the same order, so index k pairs them.
      // For "/u/:id/p/:tab" the positions are 1 and 3, and "/u/7/p/x" sets id to "7" and tab to
      // "x".
      for (std::size_t k = 0; k < names.size(); ++k)
        route_params_set(match.params, names[k],
                         percent_decode(segments[positions[k]], PlusSign::Kept));
      return match;
    }
  }
  if (const auto notfound = route_notfound(routes))
    return RouteMatch{*notfound, route_params_template(routes)};
  return std::nullopt;
}

support::Result<std::string, RouteError> build_route_path(const RouteTable& routes,
                                                          std::string_view name,
                                                          const std::vector<std::string>& values) {
  const auto found = std::find_if(routes.begin(), routes.end(), [&](const RouteDecl& r) {
    return !r.notfound && r.name == name;
  });
  if (found == routes.end()) {
    std::vector<std::string> available;
    for (const RouteDecl& r : routes)
      if (!r.notfound) available.push_back(r.name);
    const std::string reason = available.empty() ? "no routes can be used with path"
                                                 : "available routes: " + quoted_list(available);
    return support::Err{
        RouteError{"route-unknown", "unknown path route `" + std::string(name) + "`; " + reason}};
  }
  const std::vector<std::string> params = route_param_names(found->pattern);
  // This equality is what keeps values[next++] below within range.
  if (values.size() != params.size()) {
    std::string message = "`" + found->name + "` expects " + std::to_string(params.size()) +
                          " path " + (params.size() == 1 ? "parameter" : "parameters");
    if (!params.empty()) message += " (" + quoted_list(params) + ")";
    message += ", received " + std::to_string(values.size());
    return support::Err{RouteError{"route-unknown", std::move(message)}};
  }
  // Starting from "/" gives the root pattern, which has no segments, its whole path; later
  // segments add their own separator.
  std::string path = "/";
  std::size_t next = 0;
  bool first = true;
  for (const std::string_view segment : route_segments(found->pattern)) {
    if (!first) path.push_back('/');
    first = false;
    if (is_param_segment(segment)) {
      auto encoded = route_segment_encode(values[next++]);
      if (!encoded) return support::Err{encoded.error()};
      path += *encoded;
    } else {
      path += segment;
    }
  }
  return path;
}

}  // namespace telso
