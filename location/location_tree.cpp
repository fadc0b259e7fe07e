/*
 * Checks location trees and redirect tables against a model, and turns a URL into its canonical
 * text or an identity string. canonical_declared_url and location_identity both start with
 * build_declared, which derives the parameter declarations, builds the model and validates the
 * redirects; they then go through apply_redirects if there are any. The first error stops the
 * work, except UnknownRoute, which lets the flow go on to plain decoding or the notfound route.
 * location_tree_limits checks one location with its context and projection, then recurses into its
 * outlets with one shared count.
 */
#include "location/location_tree.h"

#include <algorithm>
#include <set>

#include "location/codec.h"
#include "location/destination_match.h"
#include "route/url_text.h"

namespace telso {
namespace {

constexpr std::string_view kRedirectFix =
    "declare disjoint redirects targeting declared routes with valid parameter mappings";

LocationError error(LocationErrorKind kind, std::string subject, std::string_view fix) {
  return LocationError{std::move(subject), fix, kind};
}

bool has_placement(const DestinationDecl& d, const DestinationPlacement& placement) {
  return std::find(d.placements.begin(), d.placements.end(), placement) != d.placements.end();
}

const DestinationPlacement kContextPlacement{DestinationPlacement::Tag::Context, {}};
const DestinationPlacement kStackPlacement{DestinationPlacement::Tag::Stack, {}};

// The redirect source's segments: every piece after the first character.
std::vector<std::string_view> source_segments(std::string_view source) {
  // The source must not be empty, since the first character is skipped unread; validate_redirects
  // makes sure it is a '/'. The pieces are views into the source, and "/a/" gives "a" and an empty
  // piece.
  std::vector<std::string_view> out;
  std::string_view rest = source.substr(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    out.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    rest.remove_prefix(slash + 1);
  }
}

// Accepts a letter, '_' or '$' first and digits after that: "id2" passes, "2id" and the empty name
// do not.
bool redirect_param_name_ok(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (name.empty() || !(letter(name[0]) || name[0] == '_' || name[0] == '$')) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

// Two patterns overlap when some path could match both: "/a/:x" and "/:y/b" meet at "/a/b", while
// "/a/:x" and "/b/:y" differ in a literal and cannot meet.
bool segments_overlap(const std::vector<std::string_view>& a,
                      const std::vector<std::string_view>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k] && !is_param_segment(a[k]) && !is_param_segment(b[k])) return false;
  return true;
}

bool source_overlaps_destination(const LocationModel& model, const DestinationDecl& d,
                                 const std::vector<std::string_view>& source) {
  const std::vector<std::string_view> pattern = pattern_segments(d.pattern);
  if (pattern.size() != source.size()) return false;
  const auto pages = model.static_pages().find(d.name);
  const bool is_static = pages != model.static_pages().end();
  // An empty page list matches no path, so nothing can collide with it.
  if (is_static && pages->second.empty()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] == source[k] || is_param_segment(source[k])) continue;
    if (!is_param_segment(pattern[k])) return false;
    // A literal in the source collides with a static destination only if it is a listed page. With
    // the pages "a" and "b c", "/docs/a" overlaps "/docs/:page" and "/docs/z" does not.
    if (is_static &&
        std::find(pages->second.begin(), pages->second.end(), source[k]) == pages->second.end())
      return false;
  }
  return true;
}

// Filled step by step by build_declared; the model stays empty until it has been built without
// error.
struct BuiltModel {
  std::vector<DestinationDecl> decls;
  std::vector<std::vector<ParamDecl>> params;  // per route
  std::optional<LocationModel> model;
};

// Lists each route's parameters: those of the pattern in path order, then the route's other
// declared ones, then the shared query names. For "/item/:id" with a declared "tab" and the query
// names "tab" and "q", the result is id, tab, q.
std::vector<std::vector<ParamDecl>> route_param_decls(const RouteInputs& inputs) {
  std::vector<std::vector<ParamDecl>> out(inputs.routes.size());
  for (std::size_t i = 0; i < inputs.routes.size(); ++i) {
    std::vector<ParamDecl>& list = out[i];
    const auto own = [&](std::string_view name) -> const RouteParamInput* {
      for (const RouteParamInput& p : inputs.params)
        if (p.route == i && p.name == name) return &p;
      return nullptr;
    };
    std::set<std::string> path_names;
    for (const std::string_view s : pattern_segments(inputs.routes[i].pattern)) {
      if (!is_param_segment(s)) continue;
      const std::string name(s.substr(1));
      const RouteParamInput* p = own(name);
      // A path parameter is required whatever its input says, and is plain text if it has no
      // input.
      list.push_back(ParamDecl{p ? p->kind : ParamKind{}, name, true});
      path_names.insert(name);
    }
    for (const RouteParamInput& p : inputs.params)
      if (p.route == i && path_names.count(p.name) == 0)
        list.push_back(ParamDecl{p.kind, p.name, p.required});
    for (const std::string& q : inputs.query_names) {
      // The whole list is searched, so a query name never replaces a typed declaration, and a
      // repeated query name is added once.
      if (std::none_of(list.begin(), list.end(), [&](const ParamDecl& d) { return d.name == q; }))
        list.push_back(ParamDecl{ParamKind{}, q, false});
    }
  }
  return out;
}

// Steps shared by the canonical text and the identity: the model of the
// declared routes, and the redirects checked against it.
support::Status<LocationError> build_declared(const RouteInputs& inputs, BuiltModel& built) {
  // The destinations are derived from these lists, so the lists have to come first.
  built.params = route_param_decls(inputs);
  built.decls = destination_decls_from_routes(inputs.routes, built.params);
  StaticPages pages;
  // A route without static values gets no entry. That differs from an empty list, which would make
  // the route match no path.
  for (const RouteDecl& r : inputs.routes)
    if (r.static_values) pages.emplace(r.name, *r.static_values);
  auto model = location_model_build(built.decls, std::move(pages));
  if (!model) return support::Err{model.error()};
  built.model = std::move(*model);
  if (!inputs.redirects.empty()) {
    if (auto checked = validate_redirects(*built.model, inputs.redirects); !checked)
      return support::Err{checked.error()};
  }
  return support::Unit{};
}

// A URL no destination takes, typed against the notfound route's parameters.
support::Result<std::string, LocationError> notfound_location_url(const RouteInputs& inputs,
                                                                  const BuiltModel& built,
                                                                  std::string_view url) {
  // The result is dereferenced below without a test: the caller must already know that a notfound
  // route exists.
  const auto notfound = route_notfound(inputs.routes);
  if (built.decls.empty())
    return support::Err{error(LocationErrorKind::Table, "router parameter declaration",
                              "supply the router's typed Params record")};
  // A stand-alone model with one destination at "/" lets the normal decoder type the query by the
  // notfound parameters, while the unmatched path is handled apart from it.
  const std::vector<DestinationDecl> one{DestinationDecl{"notfound",
                                                         "/",
                                                         built.params[*notfound],
                                                         {kStackPlacement},
                                                         {},
                                                         {},
                                                         std::nullopt,
                                                         std::nullopt}};
  auto fallback = single_destination_model(one);
  if (!fallback) return support::Err{fallback.error()};
  // The fragment is cut off before parsing and put back, escaped, at the end.
  const std::size_t hash = url.find('#');
  auto parsed = parse_location_url(url.substr(0, hash));
  if (!parsed) return support::Err{parsed.error()};
  auto segments = check_location_path(parsed->path);
  if (!segments) return support::Err{segments.error()};
  std::string joined;
  // Each segment is encoded on its own, so a separator inside a value cannot become a path
  // separator. No segments at all gives "/".
  for (const std::string& s : *segments) joined += "/" + encode_url_component(s);
  const std::string path = normalize_url(joined.empty() ? "/" : joined);
  // A network path starts with two slashes, and a URL reader would take what follows as a host.
  if (is_network_path(path))
    return support::Err{error(LocationErrorKind::Syntax, "path",
                              "use an origin-relative path without a fragment or backslash")};
  // "/" stands in for the real path, so only the query is decoded; encoding it again below gives
  // its canonical form.
  auto entry = decode_destination(*fallback, "/", std::move(parsed->query));
  if (!entry) return support::Err{entry.error()};
  auto parts = encode_destination_parts(*fallback, *entry);
  if (!parts) return support::Err{parts.error()};
  std::string text = compose_location_url(path, parts->query);
  if (hash != std::string_view::npos) {
    const std::string fragment = escape_fragment_text(url.substr(hash + 1));
    // An empty fragment is dropped, so "/x#" ends as "/x".
    if (!fragment.empty()) text += "#" + fragment;
  }
  return text;
}

std::string_view trim_white(std::string_view text) {
  const auto white = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool location_entry_equals(const LocationEntry& a, const LocationEntry& b) {
  return a.destination == b.destination && a.params == b.params;
}

// Gives the entries that lie beneath and including this location, outermost first: the context,
// the ancestors, then the location itself. If "item" has the parent and implied context "feed", it
// projects to feed, item; with the explicit context "me" it projects to me, item.
support::Result<std::vector<LocationEntry>, LocationError> project_location(
    const LocationModel& model, const Location& location) {
  auto found = find_destination(model, location.destination);
  if (!found) return support::Err{found.error()};
  const DestinationDecl& d = *found->decl;
  std::vector<LocationEntry> entries;
  const DestinationDecl* at = &d;
  // The step bound ends the walk even if the parent links form a cycle.
  for (std::size_t steps = 0; at->parent && steps < model.decls().size(); ++steps) {
    auto parent = find_destination(model, *at->parent);
    if (!parent) return support::Err{parent.error()};
    LocationParams params;
    // An ancestor receives just the parameters it declares with a matching kind. If it requires
    // one that this location lacks, location_for fails and so does the projection.
    for (const auto& [name, value] : location.params) {
      const ParamDecl* p = find_param(*parent->decl, name);
      if (p && value_matches_kind(value, *p)) params.emplace(name, value);
    }
    auto entry = location_for(model, parent->decl->name, std::move(params));
    if (!entry) return support::Err{entry.error()};
    entries.push_back(std::move(*entry));
    at = parent->decl;
  }
  // Ancestors were gathered nearest first.
  std::reverse(entries.begin(), entries.end());
  std::optional<LocationEntry> context = location.context;
  if (!context && d.implied_context) context = LocationEntry{*d.implied_context, {}};
  if (context) {
    // The outermost ancestor is removed when it is the implied context, so that an explicit
    // context takes its place instead of stacking on top of it.
    if (!entries.empty() && d.implied_context && entries.front().destination == *d.implied_context)
      entries.erase(entries.begin());
    // The context is not repeated if the outermost ancestor is already the same entry, parameters
    // included.
    if (entries.empty() || !location_entry_equals(entries.front(), *context))
      entries.insert(entries.begin(), *context);
  }
  LocationEntry self{location.destination, location.params};
  if (entries.empty() || !location_entry_equals(entries.back(), self))
    entries.push_back(std::move(self));
  return entries;
}

support::Status<LocationError> location_tree_limits(const LocationModel& model,
                                                    const Location& location, std::size_t level,
                                                    const DestinationPlacement& placement,
                                                    std::size_t& count) {
  // The count is shared by the whole recursion, and a context counts as a destination of its own.
  // Testing the limits before anything else stops the descent into a tree that is too deep or too
  // large.
  count += location.context ? 2 : 1;
  if (level > kMaxTreeLevel || count > kMaxTreeDestinations)
    return support::Err{error(LocationErrorKind::Limit, "location tree",
                              "reduce nesting below 8 levels and size to 64 destinations")};
  auto found = find_destination(model, location.destination);
  if (!found) return support::Err{found.error()};
  const DestinationDecl& d = *found->decl;
  if (auto entry = location_for(model, location.destination, location.params); !entry)
    return support::Err{entry.error()};
  // Only the error matters here: a location whose ancestors cannot be built is refused.
  if (auto projected = project_location(model, location); !projected)
    return support::Err{projected.error()};
  if (!has_placement(d, placement))
    return support::Err{error(LocationErrorKind::Placement, d.name,
                              "use a declared placement for this destination")};
  if (location.context) {
    const LocationEntry& c = *location.context;
    if (auto entry = location_for(model, c.destination, c.params); !entry)
      return support::Err{entry.error()};
    // The lookup can be dereferenced at once because location_for has just succeeded for the same
    // destination name.
    const DestinationDecl& cd = *find_destination(model, c.destination)->decl;
    // Both sides have to agree: the destination lists the context, and the context's own
    // declaration has the context placement.
    if (std::find(d.contexts.begin(), d.contexts.end(), c.destination) == d.contexts.end() ||
        !has_placement(cd, kContextPlacement))
      return support::Err{error(LocationErrorKind::Placement, c.destination,
                                "choose a context allowed by the destination")};
    // Leaving the context out already means this one, so writing it would give one location two
    // forms. With parameters it says something more and is kept.
    if (d.implied_context && *d.implied_context == c.destination && c.params.empty())
      return support::Err{
          error(LocationErrorKind::Syntax, c.destination, "omit the implied context")};
  }
  for (const auto& [name, nested] : location.outlets) {
    if (std::find(d.outlets.begin(), d.outlets.end(), name) == d.outlets.end())
      return support::Err{error(LocationErrorKind::Placement, name,
                                "declare this outlet on its owning destination")};
    // The nested destination must be declared for an outlet of exactly this name.
    const DestinationPlacement outlet{DestinationPlacement::Tag::Outlet, name};
    if (auto checked = location_tree_limits(model, nested, level + 1, outlet, count); !checked)
      return checked;
  }
  return support::Unit{};
}

support::Status<LocationError> location_tree_check(const LocationModel& model,
                                                   const Location& location) {
  std::size_t count = 0;
  // The root stands at level 0 and must allow the stack placement.
  return location_tree_limits(model, location, 0, kStackPlacement, count);
}

support::Status<LocationError> validate_redirects(const LocationModel& model,
                                                  const std::vector<RedirectDecl>& redirects) {
  // Holds views into the redirects' source strings, which stay in place for the whole call.
  std::vector<std::vector<std::string_view>> earlier;
  for (const RedirectDecl& r : redirects) {
    const auto refuse = [&](std::string subject) {
      return support::Err{error(LocationErrorKind::Table, std::move(subject), kRedirectFix)};
    };
    if (r.status != 301 && r.status != 302 && r.status != 307 && r.status != 308)
      return refuse("redirect status");
    // Must come before the split, which skips the first character without looking at it.
    if (r.source.empty() || r.source.front() != '/') return refuse(r.source);
    const std::vector<std::string_view> source = source_segments(r.source);
    std::set<std::string_view> names;
    for (const std::string_view s : source) {
      // A failed insert means the name was used before, so "/a/:x/:x" is refused.
      const bool ok = is_param_segment(s)
                          ? redirect_param_name_ok(s.substr(1)) && names.insert(s.substr(1)).second
                          : is_plain_segment(s);
      if (!ok) return refuse(r.source);
    }
    // Comparing with the earlier sources covers each pair once. With disjoint sources at most one
    // redirect can match a path, so their order does not affect the result.
    for (const auto& other : earlier)
      if (segments_overlap(other, source)) return refuse(r.source);
    for (const DestinationDecl& d : model.decls())
      if (source_overlaps_destination(model, d, source)) return refuse(r.source);
    auto target = find_destination(model, r.target);
    if (!target) return support::Err{target.error()};
    const std::vector<std::string_view> pattern = pattern_segments(target->decl->pattern);
    std::set<std::string_view> mapped;
    // A mapping goes from target name to source name: for "/old/:n" to "/item/:id" it is the pair
    // id, n. A target parameter may be mapped once, but one source parameter may feed several.
    for (const auto& mapping : r.mappings) {
      const std::string& to = mapping.first;
      const std::string& from = mapping.second;
      const bool in_target = std::any_of(pattern.begin(), pattern.end(), [&](std::string_view s) {
        return is_param_segment(s) && s.substr(1) == to;
      });
      if (names.count(from) == 0 || !in_target || !mapped.insert(to).second)
        return refuse(r.source);
    }
    // A target path parameter without a mapping would leave a gap in the built URL.
    for (const std::string_view s : pattern)
      if (is_param_segment(s) && mapped.count(s.substr(1)) == 0) return refuse(target->decl->name);
    earlier.push_back(source);
  }
  return support::Unit{};
}

// Rewrites the URL by the first matching redirect, if there is one, then decodes the result and
// encodes it canonically. With no match the URL is decoded as it stands, and the answer has
// redirected false and status 0.
support::Result<RedirectResolution, LocationError> apply_redirects(
    const std::vector<RedirectDecl>& redirects, const LocationModel& model, std::string_view url) {
  // The query and fragment take no part in matching and are carried over: "/old/7?tab=a" becomes
  // "/item/7?tab=a".
  const std::size_t cut = url.find_first_of("?#");
  const std::string_view path = url.substr(0, cut);
  const std::string_view tail =
      cut == std::string_view::npos ? std::string_view() : url.substr(cut);
  std::string target_url(url);
  bool redirected = false;
  std::uint32_t status = 0;
  // Redirects are tried only for a path with a single leading slash and no backslash. Other texts
  // go straight to the decoder, which decides on them.
  if (!path.empty() && path.front() == '/' && path.substr(0, 2) != "//" &&
      path.find('\\') == std::string_view::npos) {
    auto segments = check_location_path(path);
    if (!segments) return support::Err{segments.error()};
    for (const RedirectDecl& r : redirects) {
      const std::vector<std::string_view> source = source_segments(r.source);
      if (source.size() != segments->size()) continue;
      // Starts empty for each redirect, so captures from a failed match cannot leak into the next.
      // It holds views into the segments and the source, both of which outlive it.
      std::map<std::string_view, std::string_view> captured;
      bool matches = true;
      for (std::size_t k = 0; k < source.size() && matches; ++k) {
        const std::string& s = (*segments)[k];
        if (is_param_segment(source[k])) {
          // A parameter does not capture an empty, dot or separator-bearing segment; the redirect
          // then does not match.
          matches = is_path_value(s);
          captured[source[k].substr(1)] = s;
        } else {
          matches = source[k] == s;
        }
      }
      if (!matches) continue;
      auto target = find_destination(model, r.target);
      if (!target) return support::Err{target.error()};
      std::string built;
      const std::vector<std::string_view> pattern = pattern_segments(target->decl->pattern);
      if (pattern.empty()) built = "/";
      for (const std::string_view s : pattern) {
        built.push_back('/');
        if (!is_param_segment(s)) {
          built.append(s);
          continue;
        }
        const auto mapping = std::find_if(r.mappings.begin(), r.mappings.end(),
                                          [&](const auto& m) { return m.first == s.substr(1); });
        // This and the next refusal cannot occur for redirects that passed validate_redirects;
        // they cover a caller that skipped it.
        if (mapping == r.mappings.end())
          return support::Err{error(LocationErrorKind::Missing, std::string(s.substr(1)),
                                    "map required redirect parameter")};
        const auto value = captured.find(mapping->second);
        if (value == captured.end())
          return support::Err{
              error(LocationErrorKind::Missing, mapping->second, "capture source parameter")};
        built += encode_url_component(value->second);
      }
      target_url = built + std::string(tail);
      redirected = true;
      status = r.status;
      // One redirect at most is applied, and its target is not matched against the table again.
      break;
    }
  }
  auto location = decode_location_url_with_fragment(model, target_url);
  if (!location) return support::Err{location.error()};
  auto canonical = encode_location_url_with_fragment(model, *location);
  if (!canonical) return support::Err{canonical.error()};
  return RedirectResolution{std::move(*canonical), std::move(*location), redirected, status};
}

support::Result<std::string, LocationError> canonical_declared_url(const RouteInputs& inputs,
                                                                   std::string_view url) {
  BuiltModel built;
  if (auto ready = build_declared(inputs, built); !ready) return support::Err{ready.error()};
  const LocationModel& model = *built.model;
  std::optional<LocationError> unknown;
  if (!inputs.redirects.empty()) {
    auto resolved = apply_redirects(inputs.redirects, model, url);
    if (resolved) return std::move(resolved->canonical);
    // Only an unknown route may fall through to the notfound route; a wrong type or bad escape is
    // reported as it is.
    if (resolved.error().kind != LocationErrorKind::UnknownRoute)
      return support::Err{resolved.error()};
    unknown = resolved.error();
  }
  // apply_redirects has already decoded the URL, so an unknown route found there is not looked up
  // a second time.
  if (!unknown) {
    auto location = decode_location_url_with_fragment(model, url);
    if (location) return encode_location_url_with_fragment(model, *location);
    if (location.error().kind != LocationErrorKind::UnknownRoute)
      return support::Err{location.error()};
    unknown = location.error();
  }
  if (!route_notfound(inputs.routes)) return support::Err{*unknown};
  // Works from the URL as given, not from a redirect's target.
  auto text = notfound_location_url(inputs, built, url);
  if (!text) return text;
  // Normalising may have produced a path that a declared route takes, and then that route's
  // canonical form is the answer. An unknown route is the expected outcome and confirms the
  // notfound text.
  auto again = decode_location_url_with_fragment(model, *text);
  if (again) return encode_location_url_with_fragment(model, *again);
  if (again.error().kind == LocationErrorKind::UnknownRoute) return text;
  return support::Err{again.error()};
}

// An empty optional in a successful result means that the route has no identity, which is not an
// error.
support::Result<std::optional<std::string>, LocationError> location_identity(
    const RouteInputs& inputs, const IdentitySettings& settings, std::string_view url) {
  BuiltModel built;
  if (auto ready = build_declared(inputs, built); !ready) return support::Err{ready.error()};
  const LocationModel& model = *built.model;
  // The fragment never takes part in an identity.
  url = url.substr(0, url.find('#'));
  std::optional<Location> location;
  if (!inputs.redirects.empty()) {
    auto resolved = apply_redirects(inputs.redirects, model, url);
    if (resolved) {
      location = std::move(resolved->location);
    } else if (resolved.error().kind != LocationErrorKind::UnknownRoute) {
      // An unknown route falls through to plain decoding below, whose error is final: there is no
      // notfound fallback here.
      return support::Err{resolved.error()};
    }
  }
  if (!location) {
    auto decoded = decode_location_url(model, url);
    if (!decoded) return support::Err{decoded.error()};
    location = std::move(*decoded);
  }
  std::optional<std::size_t> route;
  for (std::size_t i = 0; i < inputs.routes.size() && !route; ++i)
    if (!inputs.routes[i].notfound && inputs.routes[i].name == location->destination) route = i;
  if (!route)
    return support::Err{error(LocationErrorKind::UnknownRoute, location->destination,
                              "no route matches this location")};
  std::uint8_t kind = 0;
  // A setting for every route overrides the list; a route past the end of the list keeps kind 0
  // and gets no identity.
  if (settings.every_route) {
    kind = *settings.every_route;
  } else if (*route < settings.per_route.size()) {
    kind = settings.per_route[*route];
  }
  const RouteDecl& r = inputs.routes[*route];
  // Kind 2 gives one identity for the whole route, whatever the parameters: "telso:route:item".
  if (kind == 2) return std::optional<std::string>("telso:route:" + r.name);
  if (kind != 1) return std::optional<std::string>();
  const std::vector<std::string> path_names = route_param_names(r.pattern);
  // Context and outlets are left out, so the same destination shown in different surroundings
  // keeps one identity.
  Location identity{location->destination, {}, std::nullopt, std::nullopt, {}};
  for (const auto& [name, value] : location->params) {
    bool keep = std::find(path_names.begin(), path_names.end(), name) != path_names.end();
    if (!keep) {
      for (const RouteParamInput& p : inputs.params) {
        if (p.route != *route || p.name != name || !p.identity) continue;
        // A parameter outside the path counts only if marked for identity, and is dropped when its
        // text equals the default. With the default "all", a tab of "all" and an absent tab give
        // the same identity.
        keep = !p.identity_default || param_value_text(value) != *p.identity_default;
        break;
      }
    }
    if (keep) identity.params.emplace(name, value);
  }
  auto encoded = encode_location_url(model, identity);
  if (!encoded) return support::Err{encoded.error()};
  const std::string_view base = settings.base ? trim_white(*settings.base) : std::string_view();
  // A base of white space only counts as no base.
  if (!base.empty()) {
    // Trailing slashes are removed so that the join does not double them: the base "/app/" with
    // "/item/7" gives "/app/item/7".
    std::string_view stem = base;
    while (!stem.empty() && stem.back() == '/') stem.remove_suffix(1);
    return std::optional<std::string>(std::string(stem) + *encoded);
  }
  // Without a base the identity carries the route name: "telso:entity:item:/item/7".
  return std::optional<std::string>("telso:entity:" + r.name + ":" + *encoded);
}

}  // namespace telso
