/*
 * Copies the route, parameter, query and redirect rows of a plan into declarations that own their
 * strings, and feeds them to the location library. load_route_table works straight from the plan:
 * it follows the Router slot's types down to the Params record, gathers all inputs and
 * canonicalises one URL. resolve_entity_location does similar work from a SessionRoutes that is
 * already built, so it needs no plan. Rows refer to each other by index, and the helpers that
 * follow type and field indexes compare them with the table size before reading.
 */
#include "engine/core-route/plan_route_inputs.h"

#include "plan/accessors.h"
#include "plan/lookups.h"
#include "plan/value_type.h"

namespace telso {

// Several plan codes share one tag, so the code cannot be recovered from the result;
// RouteParamDecl keeps the plan's own code for that reason. A code not listed is no error and is
// treated as Text.
ParamKindTag param_kind_of_plan_kind(std::uint8_t plan_kind) {
  switch (plan_kind) {
    case 1:
    case 5:
    case 6:
    case 7:
      return ParamKindTag::Binary64Unsigned;
    case 2:
      return ParamKindTag::Binary64Signed;
    case 3:
      return ParamKindTag::Bool;
    case 4:
      return ParamKindTag::Enum;
    default:
      return ParamKindTag::Text;
  }
}

// "a,,b" gives "a", "" and "b", and "a," gives "a" and "".
std::vector<std::string> comma_pieces(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a further comma `comma` is npos and substr takes all that is left, so the last piece
    // is stored before the return below.
    out.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

std::vector<std::pair<std::string, std::string>> mapping_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& piece : comma_pieces(text)) {
    // Splitting at the first '=' keeps later ones in the source: "a=x=y" gives ("a", "x=y").
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
  }
  return out;
}

// Gives exactly one declaration per row and skips none, so an index into the result is also an
// index into plan.routes. Parent links and the route numbers in other rows depend on that.
RouteTable plan_route_decls(const Plan& plan) {
  RouteTable routes;
  routes.reserve(plan.routes.size());
  for (std::uint32_t i = 0; i < plan.routes.size(); ++i) {
    const RouteRow& row = plan.routes[i];
    RouteDecl r;
    r.parent = row.parent;
    r.name = std::string(plan_string(plan, row.name));
    r.pattern = std::string(plan_string(plan, row.pattern));
    // Looked up by the row's index and not from the row, which is why the loop counts.
    r.static_values = route_option_list(plan, i);
    r.tab = row.tab;
    r.notfound = row.notfound;
    routes.push_back(std::move(r));
  }
  return routes;
}

std::vector<std::string> plan_query_names(const Plan& plan) {
  std::vector<std::string> out;
  for (const QueryParamRow& row : plan.query_params) out.emplace_back(plan_string(plan, row.name));
  return out;
}

// Keeps the plan's order. The kind stays a raw plan code here and becomes a ParamKind only in
// route_param_input.
std::vector<RouteParamDecl> plan_param_decls(const Plan& plan) {
  std::vector<RouteParamDecl> out;
  for (const RouteParamRow& row : plan.route_params) {
    RouteParamDecl d;
    d.name = std::string(plan_string(plan, row.name));
    d.plan_kind = row.kind;
    // Filled for each kind of parameter, though route_param_input uses the options only when the
    // kind maps to Enum.
    d.options = comma_pieces(plan_string(plan, row.enum_values));
    // An empty text in the plan stands for no default, so default_value stays unset.
    if (const std::string_view def = plan_string(plan, row.default_value); !def.empty())
      d.default_value = std::string(def);
    d.route = row.route;
    d.required = row.required;
    d.identity = row.identity;
    d.query = row.is_query;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<RedirectDecl> plan_redirects(const Plan& plan) {
  std::vector<RedirectDecl> out;
  for (const RedirectRow& row : plan.redirects) {
    // Must come before the push below, which reads plan.routes at this index. The redirect then
    // refers to its target by name, no longer by index.
    if (row.to_route >= plan.routes.size()) continue;
    out.push_back(RedirectDecl{std::string(plan_string(plan, row.from_pattern)),
                               std::string(plan_string(plan, plan.routes[row.to_route].name)),
                               mapping_pairs(plan_string(plan, row.param_map)), row.status});
  }
  return out;
}

FieldTypes record_field_types(const Plan& plan, std::uint32_t record_type,
                              const std::vector<std::string>& expected) {
  FieldTypes out;
  if (record_type >= plan.types.size()) {
    out.mismatch = true;
    return out;
  }
  const TypeRow& t = plan.types[record_type];
  // Stops at the shorter of the two lists, and a difference in length is not a mismatch: a record
  // with two agreeing fields against three expected names gives two types and mismatch = false.
  // Callers that need an exact fit must compare the counts too, as check_record_shape does. Types
  // found before a mismatch stay in the result.
  for (std::uint32_t i = 0; i < t.fields.count && i < expected.size(); ++i) {
    const std::uint32_t f = t.fields.start + i;
    if (f >= plan.fields.size() || plan_string(plan, plan.fields[f].name) != expected[i]) {
      out.mismatch = true;
      break;
    }
    out.types.push_back(plan.fields[f].ty);
  }
  return out;
}

bool type_value_kind_is_not_text(const Plan& plan, std::uint32_t type) {
  // A type index outside the table counts as not text, so shape checks turn it down.
  return type >= plan.types.size() ||
         plan.types[type].kind != static_cast<std::uint8_t>(TypeKind::Text);
}

}  // namespace telso

namespace telso {
namespace {

LocationError router_params_error() {
  return LocationError{"router parameter declaration", "supply the router's typed Params record",
                       LocationErrorKind::Table};
}

// The field of a record type called `name`, or none.
std::optional<std::uint32_t> field_type(const Plan& plan, std::uint32_t record,
                                        std::string_view name) {
  if (record >= plan.types.size()) return std::nullopt;
  const TypeRow& t = plan.types[record];
  // Searches by name wherever the field stands, unlike record_field_types, which also requires the
  // order. The first field of that name wins.
  for (std::uint32_t i = 0; i < t.fields.count; ++i) {
    const std::uint32_t f = t.fields.start + i;
    if (f < plan.fields.size() && plan_string(plan, plan.fields[f].name) == name)
      return plan.fields[f].ty;
  }
  return std::nullopt;
}

// Takes an optional so that lookups can be chained: a none from field_type passes straight
// through.
std::optional<std::uint32_t> list_element(const Plan& plan, std::optional<std::uint32_t> type) {
  if (!type || *type >= plan.types.size() ||
      plan.types[*type].kind != static_cast<std::uint8_t>(TypeKind::List))
    return std::nullopt;
  return plan.types[*type].elem;
}

}  // namespace

// An enumeration has to carry its options, so it is made by its own factory; the other kinds need
// nothing but their tag.
RouteParamInput route_param_input(const RouteParamDecl& decl) {
  const ParamKindTag tag = param_kind_of_plan_kind(decl.plan_kind);
  ParamKind kind =
      tag == ParamKindTag::Enum ? ParamKind::enumeration(decl.options) : ParamKind::of(tag);
  return RouteParamInput{std::move(kind),    decl.name,     decl.route,
                         decl.default_value, decl.required, decl.identity};
}

support::Result<std::string, LocationError> load_route_table(const Plan& plan,
                                                             std::string_view url) {
  if (!plan.router || *plan.router >= plan.slots.size()) return support::Err{router_params_error()};
  // Walks Router.tabs, then the element's stack, then its params. A step that fails leaves the
  // rest none, so one check after the walk covers them all. Only these field names are looked at;
  // the record names and the other fields are not checked here.
  const auto tab = list_element(plan, field_type(plan, plan.slots[*plan.router].ty, "tabs"));
  const auto entry = tab ? list_element(plan, field_type(plan, *tab, "stack")) : std::nullopt;
  const auto params = entry ? field_type(plan, *entry, "params") : std::nullopt;
  if (!params || *params >= plan.types.size()) return support::Err{router_params_error()};
  OwnedRouteInputs inputs;
  const TypeRow& p = plan.types[*params];
  // The router's parameter names come from the fields of the Params record, in field order, and
  // not from the route_params rows.
  for (std::uint32_t i = 0; i < p.fields.count; ++i)
    if (p.fields.start + i < plan.fields.size())
      inputs.router_param_names.emplace_back(
          plan_string(plan, plan.fields[p.fields.start + i].name));
  inputs.routes = plan_route_decls(plan);
  inputs.query_names = plan_query_names(plan);
  for (const RouteParamDecl& d : plan_param_decls(plan))
    inputs.params.push_back(route_param_input(d));
  inputs.redirects = plan_redirects(plan);
  // `inputs` owns the data behind the view and stays alive until the call returns.
  return canonical_declared_url(inputs.view(), url);
}

support::Result<std::optional<std::string>, std::string> resolve_entity_location(
    const SessionRoutes& routes, std::string_view url, std::uint8_t mode,
    const std::optional<std::string>& base) {
  // Answers success with no identity before any parameter is converted, so a bad URL is not
  // reported in mode 0.
  if (mode == 0) return std::optional<std::string>();
  std::vector<RouteParamInput> params;
  for (const RouteParamDecl& d : routes.params) params.push_back(route_param_input(d));
  const RouteInputs inputs{routes.routes, routes.param_names, routes.query_names, params,
                           routes.redirects};
  IdentitySettings settings;
  if (mode == 1) {
    settings.every_route = 1;
  } else {
    // Reached by every mode other than 0 and 1, not by 2 alone.
    settings.per_route = routes.identity_kinds;
  }
  settings.base = base;
  auto identity = location_identity(inputs, settings, url);
  // A failed lookup is an error, which callers can tell apart from a success that holds no
  // identity.
  if (!identity) return support::Err{location_error_text(identity.error())};
  return std::move(*identity);
}

}  // namespace telso
