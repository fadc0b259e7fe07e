// Reading the plan's route tables: declarations, parameter declarations,
// query names, redirects, and the record types of the Router slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core-route/session_routes.h"
#include "plan/plan.h"
#include "route/route_table.h"

namespace telso {

// Every piece between commas, empty ones kept; an empty text gives none.
std::vector<std::string> comma_pieces(std::string_view text);

// (target, source) pairs of "a=x,b=y": pieces without '=' are dropped; a
// piece splits at its first '='.
std::vector<std::pair<std::string, std::string>> mapping_pairs(std::string_view text);

RouteTable plan_route_decls(const Plan& plan);
std::vector<std::string> plan_query_names(const Plan& plan);
std::vector<RouteParamDecl> plan_param_decls(const Plan& plan);
// Rows whose target is no route are left out.
std::vector<RouteRedirect> plan_redirects(const Plan& plan);

struct FieldTypes {
  std::vector<std::uint32_t> types;  // while the names agree, in order
  bool mismatch = false;
};
// The field types of a record type while its field names equal `expected`.
FieldTypes record_field_types(const Plan& plan, std::uint32_t record_type,
                              const std::vector<std::string>& expected);

bool type_value_kind_is_not_text(const Plan& plan, std::uint32_t type);

}  // namespace telso
