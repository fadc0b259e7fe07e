// A plan with a Router slot of the declared shapes and a small route table:
// home (/, tab), feed (/feed, tab), user (/users/:id under home), post
// (/users/:id/p/:slug under user), missing (notfound).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plan/decode.h"
#include "plan/plan_error.h"
#include "plan/testing/plan_builder.h"

namespace telso::route_plan {

// Builds the plan that the route tests start from, and decodes it for them. router_plan hands back
// an editable builder in which rows refer to each other by index: types to ranges of fields,
// routes to parent routes, parameters to their routes. A test changes rows first and then calls
// decoded, which expects the plan to decode. Adding or moving a row shifts the indexes that other
// rows and the tests use.
inline testing::PlanBuilder router_plan() {
  testing::PlanBuilder b;
  auto& t = b.tables;
  const StringId empty = b.text("");
  // 0 Number, 1 Text, 2 Params, 3 Entry, 4 [Entry], 5 Tab, 6 [Tab], 7 Router
  t.fields = {{b.text("id"), 1},   {b.text("slug"), 1},                        // Params 0-1
              {b.text("id"), 0},   {b.text("name"), 1},   {b.text("url"), 1},  // Entry 2-7
              {b.text("tab"), 1},  {b.text("params"), 2}, {b.text("fragment"), 1},
              {b.text("name"), 1}, {b.text("stack"), 4},                         // Tab 8-9
              {b.text("tab"), 1},  {b.text("tabs"), 6},   {b.text("next"), 0}};  // Router 10-12
  // The braces hold the first field and the field count: Router's {10, 3} covers fields 10 to 12.
  // A list type names its element type instead, so type 4 points at 3.
  t.types = {{0, std::nullopt, {}, b.text("Number")},
             {2, std::nullopt, {}, b.text("Text")},
             {6, std::nullopt, {0, 2}, b.text("Params")},
             {6, std::nullopt, {2, 6}, b.text("Entry")},
             {5, 3u, {}, b.text("Entries")},
             {6, std::nullopt, {8, 2}, b.text("Tab")},
             {5, 5u, {}, b.text("Tabs")},
             {6, std::nullopt, {10, 3}, b.text("Router")}};
  // One entry per type, in type order: the two list types, 4 and 6, get 100.
  t.list_maxima = {{0}, {0}, {0}, {0}, {100}, {0}, {100}, {0}};
  t.slots = {{b.text("router"), 7, b.constant_body(0), std::nullopt, false, false}};
  b.router = 0;
  const auto route = [&](const char* name, const char* pattern, std::optional<std::uint32_t> parent,
                         bool tab, bool notfound) {
    return RouteRow{b.text(name), b.text(pattern), parent, tab, notfound, 0, 0, 0, empty, {}, 0,
                    empty};
  };
  // Parents are positions in this list: post has parent 2, user, which has parent 0, home, so
  // opening a post stacks three visits.
  t.routes = {route("home", "/", std::nullopt, true, false),
              route("feed", "/feed", std::nullopt, true, false),
              route("user", "/users/:id", 0u, false, false),
              route("post", "/users/:id/p/:slug", 2u, false, false),
              route("missing", "", std::nullopt, false, true)};
  t.query_params = {{b.text("q")}};
  // route, name, is_query, kind, identity, required, default, enum values
  t.route_params = {{2, b.text("id"), false, 1, true, true, empty, empty},
                    {3, b.text("sort"), true, 4, true, false, b.text("new"), b.text("new,top")},
                    {2, b.text("sort"), true, 0, true, false, empty, empty},
                    {3, b.text("id"), false, 1, true, true, empty, empty}};
  return b;
}

inline Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  // Printed before the check, so that the reason for a failed decode is on stderr.
  if (!plan.ok()) std::fprintf(stderr, "%s\n", to_string(plan.error()).c_str());
  support::expect(plan.ok(), "the fixture plan decodes");
  return std::move(plan).value();
}

}  // namespace telso::route_plan
