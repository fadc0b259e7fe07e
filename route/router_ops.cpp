/*
 * Carries a router state, made of tabs that each hold a stack of visits, through one navigation
 * step at a time. A URL is normalised and matched to a route first. An open then derives a whole
 * stack from that route's parents and owning tab, while push and replace work on the top of the
 * selected tab's stack. Steps that can fail after they have begun to edit work on a copy named
 * `next`, so a refusal can hand back the input as it was. New visits draw their ids from a counter
 * in the state, which rises with each visit made.
 */
#include "route/router_ops.h"

#include <algorithm>
#include <utility>

#include "route/route_match.h"
#include "route/url_text.h"

namespace telso {
namespace {

using Failure = std::string;

// Callers pass the state they were given, not a half-edited copy. The presence of the error text
// is what marks the outcome as failed.
RouterOutcome refused(RouterState state, std::string error) {
  return RouterOutcome{std::move(state), std::move(error)};
}

RouterOutcome done(RouterState state) {
  return RouterOutcome{std::move(state), std::nullopt};
}

std::string no_route(std::string_view normalised) {
  return "no route matches " + std::string(normalised);
}

// Normalises and matches a location. A location that normalises to
// "//host/..." is refused: as a visit URL it would read as another host.
std::optional<RouteMatch> match_location(const RouteTable& routes, const std::string& normalised) {
  if (is_network_path(normalised)) return std::nullopt;
  return match_route_path(routes, normalised);
}

// The tab is taken as given; matching decides the route and its parameters only. The location
// keeps the normalised URL, because later steps compare visits by URL text.
support::Result<RouteLocation, Failure> router_resolve(const RouteTable& routes,
                                                       std::string_view tab, std::string_view url) {
  std::string u = normalize_url(url);
  auto m = match_location(routes, u);
  if (!m) return support::Err{no_route(u)};
  return RouteLocation{routes[m->route].name, std::move(u), std::string(tab), std::move(m->params)};
}

// The result is a position within `facts.tab_roots`, not an index into the route table. That
// position gives the order in which tabs are kept.
std::optional<std::size_t> tab_root_position(const RouteTable& routes, const RouteFacts& facts,
                                             std::string_view name) {
  for (std::size_t k = 0; k < facts.tab_roots.size(); ++k)
    if (routes[facts.tab_roots[k]].name == name) return k;
  return std::nullopt;
}

// The pattern itself serves as the URL, which works because a tab root has a literal path. With no
// path parameters to fill, the template's values are used as they are.
RouteLocation root_location(const RouteTable& routes, const RouteFacts& facts,
                            std::uint32_t tab_root) {
  const RouteDecl& r = routes[tab_root];
  return RouteLocation{r.name, normalize_url(r.pattern), r.name, facts.params_template};
}

// Returns the index of the named tab, creating the tab with its root visit when it is absent. A
// tab found with an empty stack is an error, as is a state with no tabs: only router_build fills a
// fresh router. On an error `state` is unchanged; on success an insertion shifts the later tabs,
// so indices and references taken before the call may no longer hold.
support::Result<std::size_t, Failure> router_ensure_tab(const RouteTable& routes,
                                                        const RouteFacts& facts, RouterState& state,
                                                        std::string_view name) {
  const std::string unknown = "unknown tab " + std::string(name);
  for (std::size_t i = 0; i < state.tabs.size(); ++i) {
    if (state.tabs[i].name != name) continue;
    if (state.tabs[i].stack.empty()) return support::Err{unknown};
    return i;
  }
  if (state.tabs.empty()) return support::Err{unknown};
  const auto k = tab_root_position(routes, facts, name);
  if (!k) return support::Err{unknown};
  auto visit = allocate_entry_id(state, root_location(routes, facts, facts.tab_roots[*k]));
  if (!visit) return support::Err{visit.error()};
  // Finds the slot that keeps tabs in the order of `tab_roots`. With roots home, feed, me and the
  // tabs home, me, adding feed (k = 1) passes home (0), stops at me (2) and inserts at index 1.
  std::size_t at = 0;
  while (at < state.tabs.size()) {
    const auto other = tab_root_position(routes, facts, state.tabs[at].name);
    if (!other || *other > *k) break;
    ++at;
  }
  state.tabs.insert(state.tabs.begin() + static_cast<std::ptrdiff_t>(at),
                    Tab{std::string(name), {std::move(*visit)}});
  return at;
}

// The tab root heading the stack of route c.
std::optional<std::uint32_t> router_owning_tab(const RouteTable& routes, const RouteFacts& facts,
                                               std::uint32_t c) {
  if (!routes[c].notfound) {
    // Climbs to the nearest tab root, starting with the route itself. The step count bounds the
    // walk, so a cycle of parents ends it too and falls through to the first tab root.
    std::size_t at = c;
    for (std::size_t steps = 0; steps <= routes.size() && at < routes.size(); ++steps) {
      if (routes[at].tab) return static_cast<std::uint32_t>(at);
      if (!routes[at].parent) break;
      at = *routes[at].parent;
    }
  }
  // Reached by a notfound route and by a route with no tab root above it; both are placed on the
  // first tab.
  if (facts.tab_roots.empty()) return std::nullopt;
  return facts.tab_roots.front();
}

// Starts from the template so that each location carries the same set of names, then fills in only
// the names in this route's own pattern. A child's extra parameters are thus not copied to its
// ancestor, and a name absent from `from` becomes empty.
RouteParams own_params(const RouteFacts& facts, const RouteDecl& r, const RouteParams& from) {
  RouteParams params = facts.params_template;
  for (const std::string& name : route_param_names(r.pattern)) {
    const std::string* value = route_params_get(from, name);
    route_params_set(params, name, value ? *value : std::string());
  }
  return params;
}

// An ancestor's location built from the target's parameters; none when its
// path cannot be built or would lead to another route.
std::optional<RouteLocation> ancestor_location(const RouteTable& routes, const RouteFacts& facts,
                                               std::uint32_t r, const RouteParams& from,
                                               const std::string& tab) {
  const RouteDecl& decl = routes[r];
  const std::vector<std::string> names = route_param_names(decl.pattern);
  std::vector<std::string> values;
  for (const std::string& name : names) {
    const std::string* value = route_params_get(from, name);
    values.push_back(value ? *value : std::string());
  }
  auto path = build_route_path(routes, decl.name, values);
  if (!path) return std::nullopt;
  std::string url = normalize_url(*path);
  // A built path can be claimed by an earlier route. If `/users/new` is declared before
  // `/users/:id`, an id of `new` builds `/users/new`, which matches the literal route, so the
  // ancestor is dropped. A pattern without parameters skips this test.
  if (!names.empty()) {
    const auto back = match_location(routes, url);
    if (!back || back->route != r) return std::nullopt;
  }
  return RouteLocation{decl.name, std::move(url), tab, own_params(facts, decl, from)};
}

bool params_equal(const RouteParams& a, const RouteParams& b) {
  return a == b;
}

// Where a push or a replace lands: the resolved location on the selected tab.
struct StackTarget {
  RouteLocation location;
  // An index into `state.tabs`, not a depth within a stack.
  std::size_t stack = 0;
};
// The URL is resolved first, so an unmatched URL is reported ahead of a missing stack. On success
// the stack at the returned index is not empty, which lets callers use `back()` without a test.
support::Result<StackTarget, Failure> resolve_on_selected_stack(const RouteTable& routes,
                                                                const RouterState& state,
                                                                std::string_view url) {
  auto location = router_resolve(routes, state.tab, url);
  if (!location) return support::Err{location.error()};
  const auto selected = router_selected_stack(state);
  if (!selected) return support::Err{selected.error()};
  return StackTarget{std::move(*location), *selected};
}

}  // namespace

// Both facts derive from the table alone and `tab_roots` holds indices into it, so they must be
// computed again if the table changes.
RouteFacts route_facts(const RouteTable& routes) {
  return RouteFacts{route_tab_roots(routes), route_params_template(routes)};
}

support::Result<Visit, std::string> allocate_entry_id(RouterState& state,
                                                      const RouteLocation& location) {
  // `kLastVisitId` itself can still be handed out; the refusal starts one past it and leaves the
  // counter where it was.
  if (state.next > kLastVisitId) return support::Err{std::string("router entry ids exhausted")};
  Visit visit{state.next, location.name, location.url, location.tab, location.params, {}};
  ++state.next;
  return visit;
}

support::Result<std::size_t, std::string> router_selected_stack(const RouterState& state) {
  for (std::size_t i = 0; i < state.tabs.size(); ++i)
    if (state.tabs[i].name == state.tab && !state.tabs[i].stack.empty()) return i;
  return support::Err{std::string("router has no selected stack")};
}

// Stops at the first tab with the selected name and gives null if its stack is empty, or if no tab
// has that name. The pointer refers into `state`, so it lasts only until that state is changed or
// destroyed.
const Visit* router_top(const RouterState& state) {
  for (const Tab& t : state.tabs) {
    if (t.name != state.tab) continue;
    return t.stack.empty() ? nullptr : &t.stack.back();
  }
  return nullptr;
}

std::vector<RouteLocation> router_open_locations(const RouteTable& routes, const RouteFacts& facts,
                                                 std::string_view url) {
  const std::string u = normalize_url(url);
  const auto m = match_location(routes, u);
  if (!m) return {};
  const std::uint32_t c = m->route;
  const RouteDecl& target = routes[c];
  const bool is_tab_root = target.tab;

  // A modal opened over a tab root named by "_context" sits directly on it.
  if (!target.notfound && !is_tab_root) {
    // The context is read from the target's own query. For `/compose?_context=/feed`, with feed a
    // tab root, the result is feed and then compose, both on tab feed. A context that matches no
    // tab root is ignored and the parent chain below is used instead.
    const std::string context = query_param_value(u, "_context");
    if (!context.empty()) {
      const std::string v = normalize_url(context);
      const auto cm = match_location(routes, v);
      if (cm && routes[cm->route].tab && !routes[cm->route].notfound) {
        const std::string& l = routes[cm->route].name;
        return {RouteLocation{l, v, l, cm->params}, RouteLocation{target.name, u, l, m->params}};
      }
    }
  }

  const auto owner = router_owning_tab(routes, facts, c);
  if (!owner) return {};
  // Collects route indices from the target upwards and reverses them afterwards. If route 2 has
  // parent 1, and 1 has parent 0, a tab root, the chain 2, 1, 0 becomes 0, 1, 2. A notfound target
  // contributes only itself before its owner is added.
  std::vector<std::uint32_t> chain{c};
  if (!target.notfound) {
    while (chain.back() != *owner && routes[chain.back()].parent) {
      const std::uint32_t parent = *routes[chain.back()].parent;
      // A parent index past the table, or one already on the chain, would mean a bad read or an
      // endless climb, so nothing is opened.
      if (parent >= routes.size() || std::find(chain.begin(), chain.end(), parent) != chain.end())
        return {};
      chain.push_back(parent);
    }
  }
  // The owner is not on the chain when it came from the fallback to the first tab; it must still
  // lie at the bottom of the stack.
  if (std::find(chain.begin(), chain.end(), *owner) == chain.end()) chain.push_back(*owner);
  std::reverse(chain.begin(), chain.end());

  const std::string& tab = routes[*owner].name;
  std::vector<RouteLocation> locations;
  for (const std::uint32_t r : chain) {
    // The target keeps its full URL and matched parameters, while ancestors are rebuilt from those
    // parameters. An ancestor that cannot be rebuilt is left out, and the rest still stack.
    if (r == c) {
      locations.push_back(RouteLocation{target.name, u, tab, m->params});
    } else if (auto location = ancestor_location(routes, facts, r, m->params, tab)) {
      locations.push_back(std::move(*location));
    }
  }
  return locations;
}

RouterOutcome router_build(const RouteTable& routes, const RouteFacts& facts, RouterState state,
                           std::string_view url, const std::vector<RouteLocation>& locations,
                           bool check) {
  if (locations.empty()) return refused(std::move(state), no_route(normalize_url(url)));
  // Edits go to `next` from here on, and `state` stays whole for the refusals below.
  RouterState next = state;
  const std::string target_tab = locations.front().tab;
  if (next.tabs.empty()) {
    if (check) {
      if (auto table = compile_route_table(routes); !table)
        return refused(std::move(state), table.error().error.message);
    }
    // Each tab gets its root visit up front, with ids in root order. The root that also heads
    // `locations` uses that location, query included, so the loop below finds an equal URL and
    // keeps its id. With the counter at 5 and roots home and feed, opening a child of feed gives
    // home 5, feed 6 and the child 7.
    for (const std::uint32_t root : facts.tab_roots) {
      const RouteLocation location = routes[root].name == locations.front().name
                                         ? locations.front()
                                         : root_location(routes, facts, root);
      auto visit = allocate_entry_id(next, location);
      if (!visit) return refused(std::move(state), visit.error());
      next.tabs.push_back(Tab{routes[root].name, {std::move(*visit)}});
    }
  }
  auto d = router_ensure_tab(routes, facts, next, target_tab);
  if (!d) return refused(std::move(state), d.error());
  // Refers into `next` while ids are being allocated; this holds because allocation changes the
  // counter and not the tabs. The stack is replaced only after the loop.
  const std::vector<Visit>& current = next.tabs[*d].stack;
  std::vector<Visit> stack;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const RouteLocation& location = locations[i];
    // A visit whose URL is unchanged at the same depth keeps its id and fragment, though its other
    // fields are refreshed. Each depth is compared by itself, so a difference lower down does not
    // stop a match higher up.
    if (i < current.size() && current[i].url == location.url) {
      stack.push_back(Visit{current[i].id, location.name, location.url, location.tab,
                            location.params, current[i].fragment});
      continue;
    }
    auto visit = allocate_entry_id(next, location);
    if (!visit) return refused(std::move(state), visit.error());
    stack.push_back(std::move(*visit));
  }
  // Only the target, now on top, takes the fragment of the opened URL. `locations` is not empty
  // here, so there is a top.
  stack.back().fragment = url_fragment(url);
  next.tabs[*d].stack = std::move(stack);
  next.tab = target_tab;
  return done(std::move(next));
}

RouterOutcome router_open(const RouteTable& routes, RouterState state, std::string_view url) {
  const RouteFacts facts = route_facts(routes);
  const std::vector<RouteLocation> locations = router_open_locations(routes, facts, url);
  return router_build(routes, facts, std::move(state), url, locations, true);
}

RouterOutcome router_open_or_keep(const RouteTable& routes, RouterState state,
                                  std::string_view url) {
  // Only the counter crosses over, so the new visits do not repeat ids already used by the state
  // being replaced. `state` itself is not moved until the open has failed.
  RouterState fresh;
  fresh.next = state.next;
  RouterOutcome opened = router_open(routes, std::move(fresh), url);
  if (opened.error) return refused(std::move(state), std::move(*opened.error));
  return opened;
}

RouterOutcome router_push(const RouteTable& routes, RouterState state, std::string_view url) {
  if (state.tabs.empty()) return router_open(routes, std::move(state), url);
  auto target = resolve_on_selected_stack(routes, state, url);
  if (!target) return refused(std::move(state), target.error());
  const RouteLocation& location = target->location;
  const std::size_t selected = target->stack;
  RouterState next = state;
  std::vector<Visit>& stack = next.tabs[selected].stack;
  std::string fragment = url_fragment(url);
  // Pushing the URL already on top adds no visit: either nothing changes, or just the fragment is
  // updated under the same id.
  if (stack.back().url == location.url) {
    if (stack.back().fragment == fragment) return done(std::move(state));
    stack.back().fragment = std::move(fragment);
    return done(std::move(next));
  }
  auto visit = allocate_entry_id(next, location);
  if (!visit) return refused(std::move(state), visit.error());
  visit->fragment = std::move(fragment);
  next.tabs[selected].stack.push_back(std::move(*visit));
  return done(std::move(next));
}

// Swaps the top visit in place, so the depth stays the same. The id is kept when the route, the
// parameters and the listed query values agree, and is new otherwise. With `q` listed, going from
// `/s?q=a&page=1` to `/s?q=a&page=2` keeps the id, while `/s?q=b` gets a new one.
RouterOutcome router_replace(const RouteTable& routes, RouterState state, std::string_view url,
                             const std::vector<std::string>& identity_query_names) {
  if (state.tabs.empty()) return router_open(routes, std::move(state), url);
  auto target = resolve_on_selected_stack(routes, state, url);
  if (!target) return refused(std::move(state), target.error());
  const RouteLocation& location = target->location;
  const std::size_t selected = target->stack;
  RouterState next = state;
  std::vector<Visit>& stack = next.tabs[selected].stack;
  const Visit& top = stack.back();
  // The bottom visit must remain on the same route, though its query or parameters may change.
  if (stack.size() == 1 && top.name != location.name)
    return refused(std::move(state), "replace cannot change the tab's root route");
  bool same = top.name == location.name && params_equal(top.params, location.params);
  for (const std::string& name : identity_query_names)
    if (same) same = query_param_value(top.url, name) == query_param_value(location.url, name);
  // Built before the stack is written, because `top` refers to the very element that gets
  // overwritten.
  Visit replacement{top.id,       location.name,   location.url,
                    location.tab, location.params, url_fragment(url)};
  if (!same) {
    auto visit = allocate_entry_id(next, location);
    if (!visit) return refused(std::move(state), visit.error());
    replacement.id = visit->id;
  }
  next.tabs[selected].stack.back() = std::move(replacement);
  return done(std::move(next));
}

RouterOutcome router_back(RouterState state) {
  const auto selected = router_selected_stack(state);
  // The bottom visit stays. Back on a stack of one, or with no selected stack, returns the state
  // unchanged and without an error.
  if (selected && state.tabs[*selected].stack.size() >= 2) state.tabs[*selected].stack.pop_back();
  return done(std::move(state));
}

RouterOutcome router_select(const RouteTable& routes, RouterState state, std::string_view tab) {
  const RouteFacts facts = route_facts(routes);
  RouterState next = state;
  auto index = router_ensure_tab(routes, facts, next, tab);
  if (!index) return refused(std::move(state), index.error());
  // Selecting the tab that is already selected returns it to its root visit; switching to another
  // tab leaves that tab's stack as it was.
  if (next.tab == tab) next.tabs[*index].stack.resize(1);
  next.tab = std::string(tab);
  return done(std::move(next));
}

// Looks for an existing visit before making one: first in the selected stack, then on top of the
// other tabs, and finally by pushing. A URL that matches no route is refused before any of this.
RouterOutcome router_go(const RouteTable& routes, RouterState state, std::string_view url) {
  const std::string u = normalize_url(url);
  if (!match_location(routes, u)) return refused(std::move(state), no_route(u));
  const std::string fragment = url_fragment(url);
  RouterState next = state;
  for (Tab& t : next.tabs) {
    if (t.name != next.tab) continue;
    // Searches from the top, so the nearest visit wins, and drops those above it. With `/`, `/a`,
    // `/b` on the stack, going to `/a` stops at k = 2 and leaves `/`, `/a`.
    for (std::size_t k = t.stack.size(); k > 0; --k) {
      if (t.stack[k - 1].url != u) continue;
      const bool was_top = k == t.stack.size();
      t.stack.resize(k);
      // On the visit already on top, an empty fragment clears the old one. A visit returned to
      // from above keeps its own fragment unless the URL brings one.
      if (was_top || !fragment.empty()) t.stack.back().fragment = fragment;
      return done(std::move(next));
    }
    break;
  }
  for (Tab& t : next.tabs) {
    if (t.name == next.tab || t.stack.empty() || t.stack.back().url != u) continue;
    if (!fragment.empty()) t.stack.back().fragment = fragment;
    // Copied because `next`, which owns the name, is moved into the call while the tab is passed
    // as a view.
    const std::string name = t.name;
    RouterOutcome selected = router_select(routes, std::move(next), name);
    if (selected.error) return refused(std::move(state), std::move(*selected.error));
    return selected;
  }
  return router_push(routes, std::move(state), url);
}

RouterOutcome router_dismiss(RouterState state, std::uint64_t entry_id) {
  const auto selected = router_selected_stack(state);
  if (!selected) return refused(std::move(state), "router has no selected tab");
  std::vector<Visit>& stack = state.tabs[*selected].stack;
  // Dismissing a visit also removes those above it: with ids 3, 5, 8, dismissing 5 leaves 3. The
  // input is edited directly, since nothing can fail after the resize.
  for (std::size_t k = stack.size(); k > 0; --k) {
    if (stack[k - 1].id != entry_id) continue;
    if (k == 1) return refused(std::move(state), "cannot dismiss the tab root visit");
    stack.resize(k - 1);
    return done(std::move(state));
  }
  return refused(std::move(state), "modal root visit not on the selected stack");
}

}  // namespace telso
