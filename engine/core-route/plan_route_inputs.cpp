#include "engine/core-route/plan_route_inputs.h"

#include "plan/accessors.h"
#include "plan/lookups.h"
#include "plan/value_type.h"

namespace telso {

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

std::vector<std::string> comma_pieces(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  while (true) {
    const std::size_t comma = text.find(',');
    out.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

std::vector<std::pair<std::string, std::string>> mapping_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& piece : comma_pieces(text)) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
  }
  return out;
}

RouteTable plan_route_decls(const Plan& plan) {
  RouteTable routes;
  routes.reserve(plan.routes.size());
  for (std::uint32_t i = 0; i < plan.routes.size(); ++i) {
    const RouteRow& row = plan.routes[i];
    RouteDecl r;
    r.parent = row.parent;
    r.name = std::string(plan_string(plan, row.name));
    r.pattern = std::string(plan_string(plan, row.pattern));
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

std::vector<RouteParamDecl> plan_param_decls(const Plan& plan) {
  std::vector<RouteParamDecl> out;
  for (const RouteParamRow& row : plan.route_params) {
    RouteParamDecl d;
    d.name = std::string(plan_string(plan, row.name));
    d.plan_kind = row.kind;
    d.options = comma_pieces(plan_string(plan, row.enum_values));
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

std::vector<RouteRedirect> plan_redirects(const Plan& plan) {
  std::vector<RouteRedirect> out;
  for (const RedirectRow& row : plan.redirects) {
    if (row.to_route >= plan.routes.size()) continue;
    out.push_back(RouteRedirect{std::string(plan_string(plan, row.from_pattern)),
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
  return type >= plan.types.size() ||
         plan.types[type].kind != static_cast<std::uint8_t>(TypeKind::Text);
}

}  // namespace telso
