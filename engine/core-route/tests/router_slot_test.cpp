/*
 * Tests the Router slot from plan to stored value and back: building the table, opening the launch
 * URL, refusing wrong shapes, decoding, the decode cache, and canonical and identity texts. The
 * helpers build slot values by hand in the layout the decoder expects, so that a case can break a
 * chosen rule. Tests that decode need a non-const SessionRoutes, since reading a slot updates its
 * cache.
 */
#include "engine/core-route/router_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core-route/plan_route_inputs.h"
#include "engine/core-route/slot_entries.h"
#include "engine/core-route/tests/route_plan_fixture.h"
#include "route/router_ops.h"

namespace telso {
namespace {

// The launch at / is only there to get a table; the slot built with it is dropped. With projected
// set, the decoder no longer asks for a root visit.
SessionRoutes built_routes(bool projected = false) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto built = build_router_table(plan, "/", projected);
  support::expect(built.ok(), "the fixture's routes build");
  return std::move(built).value().routes;
}

// The two parameter texts stand in the order id, slug, as in the fixture's Params record, and an
// empty text is what an unused parameter holds.
Value entry(Value id, const char* name, const char* url, const char* tab, const char* id_param = "",
            const char* slug = "", const char* fragment = "") {
  return Value::record({std::move(id), Value::text(name), Value::text(url), Value::text(tab),
                        Value::record({Value::text(id_param), Value::text(slug)}),
                        Value::text(fragment)});
}
Value tab(const char* name, std::vector<Value> stack) {
  return Value::record({Value::text(name), Value::list(std::move(stack))});
}
Value router(const char* selected, std::vector<Value> tabs, double next) {
  return Value::record({Value::text(selected), Value::list(std::move(tabs)), Value::number(next)});
}
Value n(double d) {
  return Value::number(d);
}

TEST(BuildRouterTable, ReadsThePlanAndOpensTheLaunchLocation) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto built = build_router_table(plan, "/users/42/p/hi#top", false);
  ASSERT_TRUE(built.ok()) << built.error();
  SessionRoutes& routes = built->routes;
  EXPECT_EQ(routes.param_names, (std::vector<std::string>{"id", "slug"}));
  EXPECT_EQ(routes.query_names, (std::vector<std::string>{"q"}));
  // sort is declared as an identity query parameter on both user and post but is listed once. id
  // is an identity parameter too, yet belongs to the path and is left out.
  EXPECT_EQ(routes.identity_query_names, (std::vector<std::string>{"sort"}));
  EXPECT_EQ(routes.identity_kinds, (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_FALSE(routes.launch_refusal);

  const auto state = router_from_slot(routes, built->slot);
  ASSERT_TRUE(state);
  // The launch URL matches post, whose parents lead through user to home, so the visits stack up
  // in the home tab.
  EXPECT_EQ(state->tab, "home");
  ASSERT_EQ(state->tabs.size(), 2u);
  const std::vector<Visit>& stack = state->tabs[0].stack;
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack[1].url, "/users/42");
  // The middle visit takes only id from its own pattern; slug is still present, as an empty text.
  EXPECT_EQ(stack[1].params, (RouteParams{{"id", "42"}, {"slug", ""}}));
  EXPECT_EQ(stack[2].fragment, "top");
  // Three visits in home and the one visit in feed use ids 0 to 3, which leaves 4 as the next id.
  EXPECT_EQ(state->next, 4u);
}

TEST(BuildRouterTable, RefusedLaunchOpensTheRoot) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  // The literal holds one backslash. The refusal text shows the normalised form, which starts with
  // two slashes and so is a network path, not a path in the app.
  auto built = build_router_table(plan, "\\evil.example/x", false);
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(built->routes.launch_refusal,
            "router launch refused: no route matches //evil.example/x");
  const auto state = router_from_slot(built->routes, built->slot);
  ASSERT_TRUE(state);
  EXPECT_EQ(router_top(*state)->url, "/");
}

TEST(BuildRouterTable, RefusesTablesAndShapes) {
  struct Case {
    const char* what;
    std::function<void(testing::PlanBuilder&)> edit;
    const char* error;
  };
  const char* shapes = "router slot requires the declared Router, Tab, Entry and Params shapes";
  // Each edit must leave a plan that still decodes, since decoded expects that; the refusal has to
  // come from build_router_table.
  const Case cases[] = {
      {"duplicate route", [](testing::PlanBuilder& b) { b.tables.routes[1].name = b.text("home"); },
       "duplicate route home"},
      {"Router fields in another order",
       [](testing::PlanBuilder& b) { std::swap(b.tables.fields[11], b.tables.fields[12]); },
       shapes},
      {"Params missing a parameter",
       [](testing::PlanBuilder& b) { b.tables.types[2].fields.count = 1; }, shapes},
      {"Params with an extra field",
       [](testing::PlanBuilder& b) {
         // The new parameter joins the names the router collects from the patterns, so a Params
         // record of id and slug no longer matches them.
         b.tables.routes[1].pattern = b.text("/feed/:extra");
         b.tables.routes[1].tab = false;
       },
       shapes},
      {"a Params field of the number type",
       [](testing::PlanBuilder& b) { b.tables.fields[1].ty = 0; }, shapes},
      {"an Entry id of the text type", [](testing::PlanBuilder& b) { b.tables.fields[2].ty = 1; },
       shapes},
      {"a record not called Tab",
       [](testing::PlanBuilder& b) { b.tables.types[5].name = b.text("Pane"); }, shapes},
  };
  for (const Case& c : cases) {
    testing::PlanBuilder b = route_plan::router_plan();
    c.edit(b);
    const Plan plan = route_plan::decoded(b);
    const auto built = build_router_table(plan, "/", false);
    ASSERT_FALSE(built.ok()) << c.what;
    EXPECT_EQ(built.error(), c.error) << c.what;
  }
}

TEST(RouterSlot, DecodeRefusesWhatTheRouterCannotHaveWritten) {
  SessionRoutes routes = built_routes();
  const auto home_root = [] { return entry(n(0), "home", "/", "home"); };
  const auto feed_tab = [] { return tab("feed", {entry(n(1), "feed", "/feed", "feed")}); };
  // The baseline: ids 0 and 2 in home and 1 in feed, all below next 3. It must decode, or the
  // refusals below would prove nothing.
  const Value good = router(
      "home",
      {tab("home", {home_root(), entry(n(2), "user", "/users/7", "home", "7")}), feed_tab()}, 3);
  ASSERT_TRUE(router_from_slot(routes, good));

  struct Case {
    const char* what;
    Value slot;
  };
  // Keep the order: the projected checks after the loop pick cases 15 and 16 by index, so a new
  // case belongs at the end.
  const Case cases[] = {
      {"id 1.5", router("home", {tab("home", {entry(n(1.5), "home", "/", "home")})}, 3)},
      {"id -1", router("home", {tab("home", {entry(n(-1), "home", "/", "home")})}, 3)},
      {"id NaN", router("home", {tab("home", {entry(n(std::nan("")), "home", "/", "home")})}, 3)},
      {"id 2^53",
       router("home", {tab("home", {entry(n(9007199254740992.0), "home", "/", "home")})}, 3)},
      {"id not below next", router("home", {tab("home", {entry(n(3), "home", "/", "home")})}, 3)},
      {"next 2^53", router("home", {tab("home", {home_root()})}, 9007199254740992.0)},
      {"same id in two tabs",
       router("home",
              {tab("home", {home_root()}), tab("feed", {entry(n(0), "feed", "/feed", "feed")})},
              3)},
      {"url not normalised", router("home", {tab("home", {entry(n(0), "home", "/ ", "home")})}, 3)},
      {"network path url",
       router("home", {tab("home", {home_root(), entry(n(1), "missing", "//x/y", "home")})}, 3)},
      {"name of another route",
       router("home", {tab("home", {home_root(), entry(n(1), "post", "/users/7", "home", "7")})},
              3)},
      {"params not those of the match",
       router("home", {tab("home", {home_root(), entry(n(1), "user", "/users/7", "home", "8")})},
              3)},
      {"params item a number",
       router("home",
              {tab("home",
                   {Value::record({n(0), Value::text("home"), Value::text("/"), Value::text("home"),
                                   Value::record({Value::text(""), n(1)}), Value::text("")})})},
              3)},
      {"entry of five items",
       router("home",
              {tab("home",
                   {Value::record({n(0), Value::text("home"), Value::text("/"), Value::text("home"),
                                   Value::record({Value::text(""), Value::text("")})})})},
              3)},
      {"params with one item too many",
       router("home",
              {tab("home", {Value::record(
                               {n(0), Value::text("home"), Value::text("/"), Value::text("home"),
                                Value::record({Value::text(""), Value::text(""), Value::text("")}),
                                Value::text("")})})},
              3)},
      {"entry of another tab",
       router("home", {tab("home", {entry(n(0), "home", "/", "feed")})}, 3)},
      {"empty stack", router("home", {tab("home", {home_root()}), tab("feed", {})}, 3)},
      {"bottom of another route",
       router("home", {tab("home", {entry(n(0), "user", "/users/1", "home", "1")})}, 3)},
      {"repeated tab name",
       router("home", {tab("home", {home_root()}), tab("home", {entry(n(1), "home", "/", "home")})},
              3)},
      {"selected tab missing", router("me", {tab("home", {home_root()})}, 3)},
      {"not a record", Value::text("router")},
  };
  for (const Case& c : cases) EXPECT_FALSE(router_from_slot(routes, c.slot)) << c.what;

  // The projected table waives the root-visit rule, never the empty stack.
  SessionRoutes projected = built_routes(true);
  // Case 16 has a user visit at the bottom of home. Its url, parameters and id are in order, so
  // the root rule alone refuses it in a full table.
  EXPECT_TRUE(router_from_slot(projected, cases[16].slot));
  EXPECT_FALSE(router_from_slot(projected, cases[15].slot));
}

TEST(RouterSlot, RepeatedReadsOfOneRecordUseTheCache) {
  SessionRoutes routes = built_routes();
  // The cache goes by the shared record and not by its contents, so this value is kept to be read
  // again, and an equal one is built later.
  const Value slot = router("home", {tab("home", {entry(n(0), "home", "/", "home")})}, 1);
  ASSERT_TRUE(router_from_slot(routes, slot));
  // Another parameter list would refuse the record; the cached decode is answered.
  routes.param_names.push_back("extra");
  EXPECT_TRUE(router_from_slot(routes, slot));
  // Same contents, another record: it is decoded afresh against three names, while its Params
  // record holds two texts, and is refused.
  const Value equal = router("home", {tab("home", {entry(n(0), "home", "/", "home")})}, 1);
  EXPECT_FALSE(router_from_slot(routes, equal));
  EXPECT_FALSE(router_from_slot(routes, slot));  // the new decode replaced the entry
}

TEST(RouterSlot, EntriesRoundTripAndIds) {
  const std::vector<std::string> names{"id", "slug"};
  // The id is 2^53 - 2, near the top of the range a double holds exactly, so a loss in the number
  // conversion would show.
  const Visit visit{9007199254740990ull,
                    "post",
                    "/users/1/p/a-rather-long-slug",
                    "home",
                    {{"id", "1"}, {"slug", "a-rather-long-slug"}},
                    "frag"};
  const auto back = location_from_value(names, location_to_value(names, visit));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, visit.id);
  EXPECT_EQ(back->url, visit.url);
  EXPECT_EQ(back->params, visit.params);
  EXPECT_EQ(back->fragment, visit.fragment);
  EXPECT_EQ(entry_id_of(n(-0.0)), 0u);
  EXPECT_EQ(entry_id_of(n(9007199254740991.0)), 9007199254740991ull);
  EXPECT_FALSE(entry_id_of(Value::text("1")));
}

TEST(RouterSlot, ProjectedOpenHoldsTheTargetAlone) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto built = build_router_table(plan, "/users/5#f", true);
  ASSERT_TRUE(built.ok()) << built.error();
  const auto state = router_from_slot(built->routes, built->slot);
  ASSERT_TRUE(state);
  // user hangs under home, so home is the tab, but the home visit itself is left out: the target
  // takes id 0 and next is 1.
  EXPECT_EQ(state->tab, "home");
  ASSERT_EQ(state->tabs.size(), 1u);
  ASSERT_EQ(state->tabs[0].stack.size(), 1u);
  EXPECT_EQ(state->tabs[0].stack[0].id, 0u);
  EXPECT_EQ(state->tabs[0].stack[0].url, "/users/5");
  EXPECT_EQ(state->tabs[0].stack[0].fragment, "f");
  EXPECT_EQ(state->next, 1u);
}

TEST(RouterSlot, CanonicalTextAndIdentities) {
  SessionRoutes routes = built_routes();
  // Without redirects the text is answered as it is, canonical or not.
  EXPECT_EQ(canonical_location_text(routes, "/users/5?sort=x&q=1"), "/users/5?sort=x&q=1");
  EXPECT_EQ(*resolve_url_location(routes, "/users/5?sort=x&q=1"), "/users/5?q=1&sort=x");
  EXPECT_EQ(resolve_url_location(routes, "/users/-1").error(),
            "Type: id; fix: use an exact binary64 unsigned integer (0..=9007199254740991)");
  // One redirect is enough to make canonical_location_text resolve its input. n is 5 here and is
  // mapped to user's id, giving /users/5 with the query carried along.
  routes.redirects = {RedirectDecl{"/old/:n", "user", {{"id", "n"}}, 301}};
  EXPECT_EQ(canonical_location_text(routes, "/old/5?sort=x&q=1"), "/users/5?q=1&sort=x");
  EXPECT_EQ(canonical_location_text(routes, "/users/-1"), "/users/-1");  // refused: unchanged

  // The outer result is a success and the optional within it is empty: having no identity is not
  // an error.
  EXPECT_EQ(*resolve_entity_location(routes, "/users/5", 0, std::nullopt), std::nullopt);
  // q is not an identity parameter and drops out of the text; sort is one, so the next case keeps
  // it.
  EXPECT_EQ(*resolve_entity_location(routes, "/users/5?q=1", 1, std::nullopt),
            std::optional<std::string>("telso:entity:user:/users/5"));
  EXPECT_EQ(*resolve_entity_location(routes, "/users/5?sort=a", 1, std::string("app://x/")),
            std::optional<std::string>("app://x/users/5?sort=a"));
  // Position 2 is the user route. The answer names only the route the redirect leads to, not the
  // id.
  routes.identity_kinds = {0, 0, 2, 0, 0};
  EXPECT_EQ(*resolve_entity_location(routes, "/old/5", 2, std::nullopt),
            std::optional<std::string>("telso:route:user"));
  // The URL is still checked in full, so a bad id is an error even where the answer would not
  // contain it.
  EXPECT_EQ(resolve_entity_location(routes, "/users/x", 2, std::nullopt).error(),
            "Type: id; fix: use an exact binary64 unsigned integer (0..=9007199254740991)");
}

TEST(RouterSlot, EncodeThenDecodeGivesTheState) {
  SessionRoutes routes = built_routes();
  RouterOutcome o = router_open(routes.routes, {}, "/users/3/p/x");
  o = router_push(routes.routes, o.state, "/feed");
  ASSERT_FALSE(o.error);
  // Decoding matches each url against the table again, so this also shows that the router's own
  // states keep the form the decoder demands: normalised urls, matching names and parameters, and
  // unique ids below next.
  const auto back = router_from_slot(routes, router_to_slot(routes, o.state));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tab, o.state.tab);
  EXPECT_EQ(back->next, o.state.next);
  ASSERT_EQ(back->tabs.size(), o.state.tabs.size());
  for (std::size_t i = 0; i < back->tabs.size(); ++i) {
    // Asserted before the inner loop, which indexes both stacks with the same k.
    ASSERT_EQ(back->tabs[i].stack.size(), o.state.tabs[i].stack.size());
    for (std::size_t k = 0; k < back->tabs[i].stack.size(); ++k) {
      EXPECT_EQ(back->tabs[i].stack[k].id, o.state.tabs[i].stack[k].id);
      EXPECT_EQ(back->tabs[i].stack[k].url, o.state.tabs[i].stack[k].url);
    }
  }
}

}  // namespace
}  // namespace telso
