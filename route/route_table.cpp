/*
 * Checks a route table and supplies the segment helpers that matching and path building reuse.
 * compile_route_table walks the declarations in order: for an ordinary route it checks the
 * pattern, asks a tree of the earlier routes whether they already take all that the new one could,
 * and only then adds it to the tree. Next it follows the route's parent links. Rules about tab
 * roots and the root location wait until every declaration has passed. The first fault ends the
 * check as a refusal carrying the index of a route.
 */
#include "route/route_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "route/url_text.h"
#include "support/unicode.h"

namespace telso {
namespace {

RouteRefusal refusal(std::string code, std::string message, std::size_t route) {
  return RouteRefusal{RouteError{std::move(code), std::move(message)},
                      static_cast<std::uint32_t>(route)};
}

RouteRefusal invalid_pattern(const RouteDecl& r, std::size_t i) {
  return refusal("route-pattern", "invalid pattern for " + r.name, i);
}

// Bytes are compared as ASCII, so a name with any non-ASCII character is refused. "$id" and "_1"
// pass; "1a" does not.
bool param_name_ok(std::string_view name) {
  if (name.empty()) return false;
  const auto head = static_cast<unsigned char>(name.front());
  const auto letter = [](unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  };
  if (!letter(head) && head != '$' && head != '_') return false;
  for (const char c : name.substr(1)) {
    const auto b = static_cast<unsigned char>(c);
    if (!letter(b) && !(b >= '0' && b <= '9') && b != '$' && b != '_') return false;
  }
  return true;
}

// Refusing the empty segment is what rules out "/a/" and "/a//b", since route_segments keeps empty
// pieces. A ':' reaching this point is not the first character, so "a:b" is refused rather than
// read as a parameter.
bool literal_ok(std::string_view segment) {
  if (segment.empty()) return false;
  for (const char c : segment) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) return false;
    switch (b) {
      case '#':
      case '(':
      case ')':
      case '*':
      case '+':
      case ':':
      case '?':
      case '\\':
      case '{':
      case '}':
        return false;
      default:
        break;
    }
  }
  // Dot segments, also with the dot written as %2e in either case, are refused because URL
  // normalisation resolves them away, and the pattern would no longer have the segments it was
  // declared with.
  std::string lower(segment);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower != "." && lower != ".." && lower != "%2e" && lower != ".%2e" && lower != "%2e." &&
         lower != "%2e%2e";
}

bool pattern_ok(std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '/' || pattern.substr(0, 2) == "//") return false;
  // The last whole character must be printable: no trailing space or control.
  std::size_t last = pattern.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(pattern[last]) & 0xC0) == 0x80) --last;
  // Space is 0x20, so it fails here as the last character, while literal_ok lets it through
  // elsewhere: "/a b" passes and "/a " does not.
  if (support::decode_utf8_at(pattern, last).code_point < 0x21) return false;
  std::set<std::string_view> names;
  for (const std::string_view segment : route_segments(pattern)) {
    if (is_param_segment(segment)) {
      const std::string_view name = segment.substr(1);
      // A repeated name as in "/:id/:id" is refused, because the sorted parameters hold one value
      // per name.
      if (!param_name_ok(name) || !names.insert(name).second) return false;
    } else if (!literal_ok(segment)) {
      return false;
    }
  }
  return true;
}

using AllowedSet = std::set<std::string, std::less<>>;

// Values with no usable segment are dropped and equal ones collapse, so the set can be smaller
// than the list, or empty. An empty set means the route can take nothing.
AllowedSet allowed_set(const std::vector<std::string>& values) {
  AllowedSet set;
  for (const std::string& v : values)
    if (auto segment = route_static_segment(v)) set.insert(std::move(*segment));
  return set;
}

// Routes checked so far, as a tree of their segments, so that a new route is
// compared only with the routes that share its segments.
class ShadowIndex {
 public:
  // Node 0 is the root of the tree and exists from the start; the pattern "/" has no segments and
  // ends there.
  ShadowIndex() : nodes_(1) {}

  // Routes must be added in table order, because the first open route to reach a node keeps it and
  // so stays the earliest. A route with an empty set is not recorded, since it takes no location
  // and can shadow nothing.
  void add(std::size_t route, const std::vector<std::string_view>& segments,
           const std::optional<AllowedSet>& restricted) {
    std::size_t at = 0;
    for (const std::string_view s : segments) at = child(at, s);
    Node& end = nodes_[at];
    if (restricted) {
      if (!restricted->empty()) end.restricted.emplace_back(route, *restricted);
    } else if (!end.open) {
      end.open = route;
    }
  }

  // The earliest route that takes every one of `segments`, or none.
  std::optional<std::size_t> find(const std::vector<std::string_view>& segments) const {
    std::optional<std::size_t> best;
    std::vector<std::size_t> taken;
    find_from(0, 0, segments, taken, best);
    return best;
  }

  // Whether an earlier route without static values takes every location the
  // parameter segments of a new route can stand for.
  std::optional<std::size_t> find_open(const std::vector<std::string_view>& segments) const {
    std::optional<std::size_t> best;
    find_open_from(0, 0, segments, best);
    return best;
  }

 private:
  // Children are held as indices into nodes_, as growing the vector moves the nodes. Parameter
  // names are not stored, so "/a/:x" and "/a/:y" end at the same node. There, open is the earliest
  // route without a value restriction, and restricted lists the others with their allowed
  // segments.
  struct Node {
    std::optional<std::size_t> param;
    std::map<std::string, std::size_t, std::less<>> literals;
    std::optional<std::size_t> open;
    std::vector<std::pair<std::size_t, AllowedSet>> restricted;
  };

  std::size_t child(std::size_t at, std::string_view segment) {
    if (is_param_segment(segment)) {
      if (!nodes_[at].param) {
        // The append may reallocate, so nodes_[at] is looked up again afterwards; a reference
        // taken before it would dangle.
        nodes_.emplace_back();
        nodes_[at].param = nodes_.size() - 1;
      }
      return *nodes_[at].param;
    }
    if (const auto it = nodes_[at].literals.find(segment); it != nodes_[at].literals.end())
      return it->second;
    nodes_.emplace_back();
    nodes_[at].literals.emplace(std::string(segment), nodes_.size() - 1);
    return nodes_.size() - 1;
  }

  static void keep_smaller(std::optional<std::size_t>& best, std::size_t candidate) {
    if (!best || candidate < *best) best = candidate;
  }

  // Each tree node sits at one depth and is reached by one path, so a query
  // visits every node at most once.
  void find_from(std::size_t at, std::size_t depth, const std::vector<std::string_view>& segments,
                 std::vector<std::size_t>& taken, std::optional<std::size_t>& best) const {
    const Node& node = nodes_[at];
    if (depth == segments.size()) {
      if (node.open) keep_smaller(best, *node.open);
      for (const auto& terminal : node.restricted) {
        const AllowedSet& set = terminal.second;
        // All parameters of a route share one set, so each segment that went through a parameter
        // link must be in it. Literal segments are not in taken and need no test.
        const bool all = std::all_of(taken.begin(), taken.end(), [&](std::size_t p) {
          return set.find(segments[p]) != set.end();
        });
        if (all) keep_smaller(best, terminal.first);
      }
      return;
    }
    const std::string_view s = segments[depth];
    // Both links are followed, because the lowest route index wins and not the first hit. The
    // depth is popped before the literal branch, which would otherwise test that segment against
    // the sets as well. As in matching, an empty segment never fills a parameter.
    if (!s.empty() && node.param) {
      taken.push_back(depth);
      find_from(*node.param, depth + 1, segments, taken, best);
      taken.pop_back();
    }
    if (const auto it = node.literals.find(s); it != node.literals.end())
      find_from(it->second, depth + 1, segments, taken, best);
  }

  // Here the segments are the new route's own, and a parameter among them stands for any text.
  // Only a parameter link can cover that, so literals are not tried for it, and restricted routes
  // are ignored because a finite list cannot cover it. An earlier "/u/:id" thus shadows
  // "/u/:name", while an earlier "/u/new" does not.
  void find_open_from(std::size_t at, std::size_t depth,
                      const std::vector<std::string_view>& segments,
                      std::optional<std::size_t>& best) const {
    const Node& node = nodes_[at];
    if (depth == segments.size()) {
      if (node.open) keep_smaller(best, *node.open);
      return;
    }
    const std::string_view s = segments[depth];
    if (is_param_segment(s)) {
      if (node.param) find_open_from(*node.param, depth + 1, segments, best);
      return;
    }
    if (!s.empty() && node.param) find_open_from(*node.param, depth + 1, segments, best);
    if (const auto it = node.literals.find(s); it != node.literals.end())
      find_open_from(it->second, depth + 1, segments, best);
  }

  std::vector<Node> nodes_;
};

// (set size)^(parameter count), saturating just above the limit.
std::uint64_t combination_count(std::size_t set_size, std::size_t params) {
  std::uint64_t n = 1;
  for (std::size_t i = 0; i < params; ++i) {
    // Checking after each step keeps n at or below the limit before the next multiplication. 256
    // values in two parameters give 65536, which is still allowed; 257 give 66049, which is
    // answered as 65537.
    n *= set_size;
    if (n > kShadowCombinationLimit) return kShadowCombinationLimit + 1;
  }
  return n;
}

// Both flags false means the route may be added. With over_limit set, the question of shadowing
// was not worked out.
struct ShadowVerdict {
  bool shadowed = false;
  bool over_limit = false;
};

// Every assignment of allowed values to the parameter positions must be
// taken by an earlier route; the first one that is not ends the walk.
bool every_assignment_found(const ShadowIndex& index, std::vector<std::string_view> segments,
                            const std::vector<std::size_t>& positions, const AllowedSet& set) {
  // The segments are pointed at these strings, so the vector must outlive the loop. The segments
  // themselves are the function's own copy, and the caller's still hold the parameter names for
  // the index.
  const std::vector<std::string> values(set.begin(), set.end());
  // The choices count like an odometer with the last position turning fastest: values a and b in
  // two parameters give aa, ab, ba, bb. When the first position rolls over too, k reaches 0 and
  // every assignment has been found. The set must not be empty, since values[0] is read at once.
  std::vector<std::size_t> choice(positions.size(), 0);
  while (true) {
    for (std::size_t k = 0; k < positions.size(); ++k) segments[positions[k]] = values[choice[k]];
    // Different assignments may be taken by different routes: "/u/:id" limited to a and b is
    // shadowed by "/u/a" and "/u/b" together.
    if (!index.find(segments)) return false;
    std::size_t k = positions.size();
    while (true) {
      if (k == 0) return true;
      --k;
      if (++choice[k] < values.size()) break;
      choice[k] = 0;
    }
  }
}

ShadowVerdict shadow_check(const ShadowIndex& index, const RouteDecl& r,
                           const std::vector<std::string_view>& segments) {
  const std::vector<std::size_t> positions = route_param_positions(r.pattern);
  // Without parameters there is one location to look up, and any static values play no part.
  if (positions.empty()) return {index.find(segments).has_value(), false};
  if (!r.static_values) return {index.find_open(segments).has_value(), false};
  const AllowedSet set = allowed_set(*r.static_values);
  // A route that can take nothing is not called shadowed, and the walk below needs at least one
  // value.
  if (set.empty()) return {};
  if (combination_count(set.size(), positions.size()) > kShadowCombinationLimit)
    return {false, true};
  return {every_assignment_found(index, segments, positions, set), false};
}

}  // namespace

// The pieces are views into the pattern, which must outlive them. "/a//b" gives "a", "" and "b";
// empty text gives one empty piece, so a notfound route yields no parameter names.
std::vector<std::string_view> route_segments(std::string_view pattern) {
  std::vector<std::string_view> out;
  if (pattern == "/") return out;
  if (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  while (true) {
    const std::size_t slash = pattern.find('/');
    out.push_back(pattern.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    pattern.remove_prefix(slash + 1);
  }
}

std::vector<std::string> route_param_names(std::string_view pattern) {
  std::vector<std::string> out;
  for (const std::string_view s : route_segments(pattern))
    if (is_param_segment(s)) out.emplace_back(s.substr(1));
  return out;
}

// Positions count segments from 0, in the order route_param_names lists the names, so callers may
// pair the two by index.
std::vector<std::size_t> route_param_positions(std::string_view pattern) {
  std::vector<std::size_t> out;
  const std::vector<std::string_view> segments = route_segments(pattern);
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (is_param_segment(segments[i])) out.push_back(i);
  return out;
}

// The step count is bounded by the table size, so a cycle of parents ends with false unless it
// passes through a. An index out of range also ends it. The route itself is not tested at the
// start.
bool route_has_ancestor(const RouteTable& routes, std::size_t a, std::size_t i) {
  std::size_t at = i;
  for (std::size_t steps = 0; steps < routes.size(); ++steps) {
    if (at >= routes.size() || !routes[at].parent) return false;
    at = *routes[at].parent;
    if (at == a) return true;
  }
  return false;
}

std::vector<std::uint32_t> route_tab_roots(const RouteTable& routes) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < routes.size(); ++i)
    if (routes[i].tab) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

std::optional<std::uint32_t> route_notfound(const RouteTable& routes) {
  for (std::size_t i = 0; i < routes.size(); ++i)
    if (routes[i].notfound) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

support::Result<std::string, RouteError> route_segment_encode(std::string_view text) {
  auto segment = support::encode_path_segment(text);
  if (!segment)
    return support::Err{
        RouteError{"route-unknown", "a path parameter cannot be empty, `.` or `..`"}};
  return std::move(*segment);
}

std::optional<std::string> route_static_segment(std::string_view value) {
  auto encoded = route_segment_encode(value);
  if (!encoded) return std::nullopt;
  std::string segment = normalize_url("/" + *encoded).substr(1);
  // Matching wants a segment that both equals this text and decodes to the value, so a value that
  // fails the round trip could never match.
  if (segment.empty() || percent_decode(segment, PlusSign::Kept) != value) return std::nullopt;
  return segment;
}

support::Status<RouteRefusal> compile_route_table(const RouteTable& routes) {
  if (routes.empty())
    return support::Err{refusal("route-pattern", "a route table needs a root", 0)};
  // The set holds views of the names, which works because the table is not modified during the
  // check.
  std::unordered_set<std::string_view> names;
  ShadowIndex index;
  bool seen_notfound = false;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const RouteDecl& r = routes[i];
    if (!names.insert(r.name).second)
      return support::Err{refusal("route-duplicate", "duplicate route " + r.name, i)};
    if (r.name.empty()) return support::Err{invalid_pattern(r, i)};
    if (r.notfound) {
      if (!r.pattern.empty() || r.tab) return support::Err{invalid_pattern(r, i)};
      if (seen_notfound)
        return support::Err{refusal("route-shadowed",
                                    "an earlier notfound already absorbs unmatched locations", i)};
      seen_notfound = true;
    } else {
      if (!pattern_ok(r.pattern)) return support::Err{invalid_pattern(r, i)};
      const std::vector<std::string_view> segments = route_segments(r.pattern);
      // This has to come before index.add, or the route would find itself and be called shadowed.
      const ShadowVerdict verdict = shadow_check(index, r, segments);
      if (verdict.over_limit)
        return support::Err{refusal("route-static-limit",
                                    "static values of " + r.name + " give more than " +
                                        std::to_string(kShadowCombinationLimit) +
                                        " parameter combinations",
                                    i)};
      if (verdict.shadowed)
        return support::Err{
            refusal("route-shadowed", "an earlier pattern fully shadows " + r.name, i)};
      // Stays unset for a route without parameters even when it lists static values, since
      // matching reads them only at parameter segments; the index then treats the route as open.
      std::optional<AllowedSet> restricted;
      if (!route_param_positions(r.pattern).empty() && r.static_values)
        restricted = allowed_set(*r.static_values);
      index.add(i, segments, restricted);
    }
    // Every ancestor must be in range, not repeat, and take only parameters
    // the route itself declares.
    const std::vector<std::string> own = route_param_names(r.pattern);
    // Starting the chain with the route itself catches a route that is its own parent at the first
    // step. No index enters twice, so the walk ends even in a cyclic table.
    std::vector<std::size_t> chain{i};
    std::size_t at = i;
    while (routes[at].parent) {
      const std::size_t parent = *routes[at].parent;
      if (parent >= routes.size() || std::find(chain.begin(), chain.end(), parent) != chain.end())
        return support::Err{
            refusal("route-parent-param", "invalid or cyclic parent of " + r.name, i)};
      // Every ancestor is held against the parameters of route i, not of the route directly below
      // it. "/u/:id/p/:tab" may have the parent "/u/:id", but not the other way round, as tab
      // would have no value. A notfound route cannot be a parent. Parents may stand later in the
      // table, so their patterns may not have been checked yet.
      bool supplied = !routes[parent].notfound;
      for (const std::string& name : route_param_names(routes[parent].pattern))
        if (std::find(own.begin(), own.end(), name) == own.end()) supplied = false;
      if (!supplied)
        return support::Err{
            refusal("route-parent-param", r.name + " cannot supply its parent's parameters", i)};
      chain.push_back(parent);
      at = parent;
    }
  }
  const std::vector<std::uint32_t> tab_roots = route_tab_roots(routes);
  for (const std::uint32_t t : tab_roots) {
    if (routes[t].notfound || !route_param_names(routes[t].pattern).empty())
      return support::Err{
          refusal("route-pattern", "tab root " + routes[t].name + " needs a literal path", t)};
  }
  // With a notfound route, "/" has somewhere to go even when no pattern names it; otherwise some
  // route must have exactly that pattern. The refusal points at the first tab root, or at route 0
  // when there are no tabs.
  if (!seen_notfound) {
    const bool has_root = std::any_of(routes.begin(), routes.end(),
                                      [](const RouteDecl& r) { return r.pattern == "/"; });
    if (!has_root)
      return support::Err{refusal("route-root",
                                  "the first tab's root must be `/`, or declare `notfound`",
                                  tab_roots.empty() ? 0 : tab_roots.front())};
  }
  return support::Unit{};
}

}  // namespace telso
