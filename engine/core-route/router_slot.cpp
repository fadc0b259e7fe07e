/*
 * Carries the router between the plan's tables, a RouterState and the three-item record (tab,
 * tabs, next) stored in the Router slot. build_router_table compiles the route declarations, reads
 * them into a SessionRoutes, checks the types declared for the slot and then opens the launch URL.
 * After that router_to_slot and router_from_slot convert in either direction, the latter keeping
 * its last result in routes.cache. Record items are found by position, so the field order checked
 * in router_shapes_hold, written by router_to_slot and read by router_from_slot must change
 * together.
 */
#include "engine/core-route/router_slot.h"

#include <algorithm>

#include "engine/core-route/plan_route_inputs.h"
#include "engine/core-route/slot_entries.h"
#include "plan/value_type.h"
#include "route/route_match.h"
#include "route/router_ops.h"
#include "route/url_text.h"

namespace telso {
namespace {

constexpr std::string_view kShapeMessage =
    "router slot requires the declared Router, Tab, Entry and Params shapes";

// The bounds test comes first, so an index outside the table answers false; check_record_shape and
// list_element_type rely on this before they read the row.
bool is_type_kind(const Plan& plan, std::uint32_t type, TypeKind kind) {
  return type < plan.types.size() && plan.types[type].kind == static_cast<std::uint8_t>(kind);
}

// Router {tab, tabs: [Tab {name, stack: [Entry {id, name, url, tab, params:
// Params {...}, fragment}]}], next}, with number and text fields where due.
bool router_shapes_hold(const Plan& plan, std::uint32_t slot_type,
                        const std::vector<std::string>& param_names) {
  // Each successful check answers the field types in the order of the names given, so (*router)[1]
  // is the type of "tabs" and (*router)[2] that of "next". Reordering a name list means changing
  // the indexes below.
  const auto router = check_record_shape(plan, slot_type, "Router", {"tab", "tabs", "next"});
  if (!router) return false;
  const auto tab_type = list_element_type(plan, (*router)[1]);
  if (!tab_type) return false;
  const auto tab = check_record_shape(plan, *tab_type, "Tab", {"name", "stack"});
  if (!tab) return false;
  const auto entry_type = list_element_type(plan, (*tab)[1]);
  if (!entry_type) return false;
  const auto entry = check_record_shape(plan, *entry_type, "Entry",
                                        {"id", "name", "url", "tab", "params", "fragment"});
  if (!entry) return false;
  // The Params record must have exactly the names in param_names, in that order, because
  // location_to_value is given the same list when a visit is encoded.
  const auto params = check_record_shape(plan, (*entry)[4], "Params", param_names);
  if (!params) return false;
  if (!is_type_kind(plan, (*router)[2], TypeKind::Number) ||
      !is_type_kind(plan, (*entry)[0], TypeKind::Number))
    return false;
  const std::uint32_t texts[] = {(*router)[0], (*tab)[0],   (*entry)[1],
                                 (*entry)[2],  (*entry)[3], (*entry)[5]};
  for (const std::uint32_t t : texts)
    if (type_value_kind_is_not_text(plan, t)) return false;
  // Every parameter is stored as text, whatever kind its declaration has. A Params record without
  // fields passes, as none_of is true for an empty range.
  return std::none_of(params->begin(), params->end(),
                      [&](std::uint32_t t) { return type_value_kind_is_not_text(plan, t); });
}

SessionRoutes read_session_routes(const Plan& plan, RouteTable decls, bool projected) {
  SessionRoutes s;
  s.routes = std::move(decls);
  // Worked out from s.routes, since `decls` has been moved from by now.
  s.facts = route_facts(s.routes);
  // The order of params_template becomes the order of the Params fields, both for the shape check
  // and for encoding.
  for (const auto& [name, value] : s.facts.params_template) s.param_names.push_back(name);
  s.query_names = plan_query_names(plan);
  s.params = plan_param_decls(plan);
  for (const RouteParamDecl& p : s.params) {
    // Several routes may declare the same identity query parameter; the search keeps its name in
    // the list once, at the place of its first declaration.
    if (p.query && p.identity &&
        std::find(s.identity_query_names.begin(), s.identity_query_names.end(), p.name) ==
            s.identity_query_names.end())
      s.identity_query_names.push_back(p.name);
  }
  // Adds one entry to each list per route row, so presentation and detents can be indexed by route
  // number.
  for (const RouteRow& row : plan.routes) {
    s.presentation.push_back(row.presentation);
    s.detents.emplace_back(plan_string(plan, row.detents));
  }
  for (const RouteSplitRow& row : plan.route_splits)
    s.splits.push_back(RouteSplitWords{row.route, row.word1, row.word2});
  // Every route starts at kind 0, so one without a window row keeps that. Rows for an unknown
  // route are passed over, and a word1 of 4 or more is stored as 0: 3 stays 3, 4 becomes 0. If a
  // route has several rows, the last one counts.
  s.identity_kinds.assign(s.routes.size(), 0);
  for (const RouteWindowRow& row : plan.route_windows)
    if (row.route < s.identity_kinds.size())
      s.identity_kinds[row.route] = row.word1 < 4 ? static_cast<std::uint8_t>(row.word1) : 0;
  s.redirects = plan_redirects(plan);
  s.projected = projected;
  return s;
}

}  // namespace

// Answers the field types only when the record's name, its number of fields and every field name
// in order agree. The count is compared here because record_field_types accepts a shorter or
// longer record.
std::optional<std::vector<std::uint32_t>> check_record_shape(
    const Plan& plan, std::uint32_t type, std::string_view name,
    const std::vector<std::string>& expected) {
  if (!is_type_kind(plan, type, TypeKind::Record)) return std::nullopt;
  const TypeRow& t = plan.types[type];
  if (plan_string(plan, t.name) != name || t.fields.count != expected.size()) return std::nullopt;
  FieldTypes fields = record_field_types(plan, type, expected);
  if (fields.mismatch || fields.types.size() != expected.size()) return std::nullopt;
  return std::move(fields.types);
}

std::optional<std::uint32_t> list_element_type(const Plan& plan, std::uint32_t type) {
  if (!is_type_kind(plan, type, TypeKind::List)) return std::nullopt;
  return plan.types[type].elem;
}

support::Result<std::string, std::string> resolve_url_location(const SessionRoutes& routes,
                                                               std::string_view url) {
  std::vector<RouteParamInput> params;
  for (const RouteParamDecl& d : routes.params) params.push_back(route_param_input(d));
  const RouteInputs inputs{routes.routes, routes.param_names, routes.query_names, params,
                           routes.redirects};
  auto canonical = canonical_declared_url(inputs, url);
  if (!canonical) return support::Err{location_error_text(canonical.error())};
  return std::move(*canonical);
}

std::string canonical_location_text(const SessionRoutes& routes, std::string_view text) {
  // Without redirects the text is returned as it came, not even canonicalised.
  if (routes.redirects.empty()) return std::string(text);
  auto canonical = resolve_url_location(routes, text);
  // A text that cannot be resolved is handed back unchanged rather than reported, which leaves it
  // to the caller's own matching to accept or refuse it.
  return canonical ? std::move(*canonical) : std::string(text);
}

support::Result<Value, std::string> open_router_slot(const SessionRoutes& routes,
                                                     std::string_view launch, bool projected) {
  const std::string t = canonical_location_text(routes, launch);
  const std::vector<RouteLocation> locations =
      router_open_locations(routes.routes, routes.facts, t);
  // The full router is left to router_build, which also receives an empty list of locations and
  // reports failure through opened.error. The projected form below is put together by hand and
  // keeps only the last location.
  if (!projected) {
    RouterOutcome opened =
        router_build(routes.routes, routes.facts, RouterState{}, t, locations, false);
    if (opened.error) return support::Err{std::move(*opened.error)};
    return router_to_slot(routes, opened.state);
  }
  // Has to come before the calls to back(), which are undefined on an empty vector.
  if (locations.empty()) return support::Err{"no route matches " + normalize_url(t)};
  RouterState state;
  // The id is drawn from the same state that is encoded at the end, so the entry and the stored
  // `next` belong together.
  auto visit = allocate_entry_id(state, locations.back());
  if (!visit) return support::Err{visit.error()};
  visit->fragment = url_fragment(t);
  // Set before the Tab is made, because the tab copies its name from state.tab. The result is a
  // single tab holding a single visit.
  state.tab = locations.back().tab;
  state.tabs.push_back(Tab{state.tab, {std::move(*visit)}});
  return router_to_slot(routes, state);
}

support::Result<BuiltRouterTable, std::string> build_router_table(const Plan& plan,
                                                                  std::string_view launch_url,
                                                                  bool projected) {
  RouteTable decls = plan_route_decls(plan);
  // Declarations that do not compile end the build here, before any session data is read from
  // them.
  if (auto checked = compile_route_table(decls); !checked)
    return support::Err{checked.error().error.message};
  SessionRoutes routes = read_session_routes(plan, std::move(decls), projected);
  // A plan with no Router slot, or with an index outside the slots, skips the shape check and
  // still gets a table and an initial value.
  if (plan.router && *plan.router < plan.slots.size() &&
      !router_shapes_hold(plan, plan.slots[*plan.router].ty, routes.param_names))
    return support::Err{std::string(kShapeMessage)};
  auto slot = open_router_slot(routes, launch_url, projected);
  if (!slot) {
    // A launch URL that cannot be opened does not fail the build: the reason is kept in
    // launch_refusal and "/" is opened instead. Only when "/" fails too does the caller get an
    // error, and then it is the one for "/".
    routes.launch_refusal = "router launch refused: " + slot.error();
    slot = open_router_slot(routes, "/", projected);
    if (!slot) return support::Err{slot.error()};
  }
  Value initial = std::move(*slot);
  return BuiltRouterTable{std::move(routes), std::move(initial)};
}

std::optional<RouterState> router_from_slot(SessionRoutes& routes, const Value& slot) {
  SessionRoutes::DecodeCache& cache = routes.cache;
  // Leaves before the cache is touched, so the last decoded record stays remembered.
  if (!slot.is_record()) return std::nullopt;
  // cache.state may itself be none: a record that failed to decode is answered from the cache as
  // well, without a second try. `filled` tells that apart from a cache never used.
  if (cache.filled && slot.payload() == cache.record.payload()) return cache.state;
  std::optional<RouterState> decoded;
  const auto items = slot.items();
  if (items.size() == 3 && items[1].is_list()) {
    const auto next = entry_id_of(items[2]);
    const auto tab = value_text(items[0]);
    if (next && tab) {
      if (auto tabs = decode_router_tabs(routes, *next, items[1].items())) {
        RouterState state{std::string(*tab), std::move(*tabs), *next};
        // A state in which router_top finds no entry is refused, even though all its parts
        // decoded.
        if (router_top(state)) decoded = std::move(state);
      }
    }
  }
  // Stored for failures as well as successes. All of these change together, and launch_memo is
  // dropped so that nothing remembered for the previous record is used with this one.
  cache.record = slot;
  cache.state = decoded;
  cache.filled = true;
  cache.launch_memo.reset();
  return decoded;
}

Value router_to_slot(const SessionRoutes& routes, const RouterState& state) {
  std::vector<Value> tabs;
  tabs.reserve(state.tabs.size());
  for (const Tab& t : state.tabs) {
    std::vector<Value> stack;
    stack.reserve(t.stack.size());
    // Parameters are written in the order of param_names, the same order the Params shape was
    // checked against.
    for (const Visit& v : t.stack) stack.push_back(location_to_value(routes.param_names, v));
    tabs.push_back(Value::record({Value::text(t.name), Value::list(std::move(stack))}));
  }
  // The items must stand as tab, tabs, next. `next` becomes a double because plan numbers are
  // doubles, which hold whole numbers exactly up to 2^53.
  return Value::record({Value::text(state.tab), Value::list(std::move(tabs)),
                        Value::number(static_cast<double>(state.next))});
}

}  // namespace telso
