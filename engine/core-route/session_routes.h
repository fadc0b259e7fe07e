// SessionRoutes: the route table a session builds from its plan once, with
// the router's parameter names, the plan's parameter declarations and
// redirects, and the one-entry decode cache of the Router slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "location/location_tree.h"
#include "location/param_kind.h"
#include "plan/value.h"
#include "route/route_table.h"
#include "route/router.h"
#include "route/router_ops.h"

namespace telso {

// One route_params row as the location library reads it.
struct RouteParamDecl {
  std::string name;
  std::uint8_t plan_kind = 0;                // the plan's parameter kind
  std::vector<std::string> options;          // enumeration values, pieces of a comma-separated text
  std::optional<std::string> default_value;  // absent when the plan's text is empty
  std::uint32_t route = 0;                   // the owning route
  bool required = false;
  bool identity = false;
  bool query = false;
};

// The location parameter kind of a plan parameter kind: 0 text, 1 and 5 to 7
// unsigned, 2 signed, 3 flag, 4 enumeration. The plan never yields U64.
ParamKindTag param_kind_of_plan_kind(std::uint8_t plan_kind);

// The declaration as the location library reads it (an enumeration takes
// the declaration's options as its values).
RouteParamInput route_param_input(const RouteParamDecl& decl);

// A route_splits row kept for the engine's split views.
struct RouteSplitWords {
  std::uint64_t route = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

struct SessionRoutes {
  RouteTable routes;  // validated; matched by the plain scan
  RouteFacts facts;   // tab roots and parameter template
  // The template's names, in its order: the fields of the Params record.
  std::vector<std::string> param_names;
  std::vector<std::string> query_names;           // global query parameters, row order
  std::vector<std::string> identity_query_names;  // for router_replace
  std::vector<RouteParamDecl> params;
  std::vector<std::uint8_t> presentation;  // one per route
  std::vector<RouteSplitWords> splits;
  std::vector<std::string> detents;          // one per route
  std::vector<std::uint8_t> identity_kinds;  // one per route, 0 to 3
  std::vector<RedirectDecl> redirects;
  std::optional<std::string> launch_refusal;  // "router launch refused: ..."
  bool projected = false;                     // the slot holds one tab without its root visit

  // The last shared record router_from_slot decoded and what it gave.
  struct DecodeCache {
    Value record;  // keeps the block alive; Unit when empty
    std::optional<RouterState> state;
    bool filled = false;
    std::optional<bool> launch_memo;  // unknown until the launch check fills it
  } cache;
};

}  // namespace telso
