/*
 * Checks how plan rows become the declarations the route library reads: split texts, parameter
 * kinds, routes, redirects and record field types. The plan tests take the fixture's builder, may
 * change rows by index, decode the plan and read the result, so the expected values depend on the
 * fixture's row order.
 */
#include "engine/core-route/plan_route_inputs.h"

#include <gtest/gtest.h>

#include "engine/core-route/tests/route_plan_fixture.h"

namespace telso {
namespace {

TEST(PlanRouteInputs, CommaPiecesAndMappings) {
  EXPECT_EQ(comma_pieces("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(comma_pieces("").empty());
  // A piece without an equals sign, here b, is dropped, while an empty key is kept. Only the first
  // equals sign splits, so c=d=e gives c and d=e.
  EXPECT_EQ(mapping_pairs("a=x,b,=y,c=d=e"), (std::vector<std::pair<std::string, std::string>>{
                                                 {"a", "x"}, {"", "y"}, {"c", "d=e"}}));
}

TEST(PlanRouteInputs, OneKindTableServesEveryReader) {
  const std::pair<std::uint8_t, ParamKindTag> cases[] = {{0, ParamKindTag::Text},
                                                         {1, ParamKindTag::Binary64Unsigned},
                                                         {2, ParamKindTag::Binary64Signed},
                                                         {3, ParamKindTag::Bool},
                                                         {4, ParamKindTag::Enum},
                                                         {5, ParamKindTag::Binary64Unsigned},
                                                         {6, ParamKindTag::Binary64Unsigned},
                                                         {7, ParamKindTag::Binary64Unsigned}};
  for (const auto& [plan_kind, tag] : cases) EXPECT_EQ(param_kind_of_plan_kind(plan_kind), tag);
}

TEST(PlanRouteInputs, ReadsRoutesParamsAndRedirects) {
  testing::PlanBuilder b = route_plan::router_plan();
  // The values in pages_args count as static values only together with this marker; routes[0],
  // left as it was, has none.
  b.tables.routes[1].pages = b.text("@static");
  b.tables.routes[1].pages_args = b.value(Value::list({Value::text("a"), Value::text("b")}));
  // Route 3 is post, so the target is read back as that name. The mapping text yields one pair,
  // since slug has no equals sign.
  b.tables.redirects = {{b.text("/old/:x"), 3, b.text("id=x,slug"), 301}};
  const Plan plan = route_plan::decoded(b);

  const RouteTable routes = plan_route_decls(plan);
  ASSERT_EQ(routes.size(), 5u);
  EXPECT_EQ(routes[3].name, "post");
  EXPECT_EQ(routes[3].parent, 2u);
  EXPECT_EQ(routes[1].static_values, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(routes[0].static_values);
  EXPECT_TRUE(routes[4].notfound);

  EXPECT_EQ(plan_query_names(plan), (std::vector<std::string>{"q"}));
  const std::vector<RouteParamDecl> params = plan_param_decls(plan);
  ASSERT_EQ(params.size(), 4u);
  // Row 0 is the id of user, with plan kind 1. Rows 1 and 2 are both called sort, an enumeration
  // on post and a plain text on user, so only their position tells them apart.
  EXPECT_EQ(param_kind_of_plan_kind(params[0].plan_kind), ParamKindTag::Binary64Unsigned);
  EXPECT_EQ(params[1].options, (std::vector<std::string>{"new", "top"}));
  EXPECT_EQ(params[1].default_value, "new");
  EXPECT_FALSE(params[2].default_value);
  EXPECT_TRUE(params[2].options.empty());

  const std::vector<RedirectDecl> redirects = plan_redirects(plan);
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(redirects[0].target, "post");
  EXPECT_EQ(redirects[0].mappings, (std::vector<std::pair<std::string, std::string>>{{"id", "x"}}));
  EXPECT_EQ(redirects[0].status, 301u);
}

TEST(PlanRouteInputs, StaticValuesNeedTheMarkerAndTexts) {
  testing::PlanBuilder b = route_plan::router_plan();
  b.tables.routes[1].pages = b.text("@other");
  b.tables.routes[1].pages_args = b.value(Value::list({Value::text("a")}));
  EXPECT_FALSE(plan_route_decls(route_plan::decoded(b))[1].static_values);
}

TEST(PlanRouteInputs, LoadRouteTableNeedsTheTypedParams) {
  const std::string refused =
      "Table: router parameter declaration; fix: supply the router's typed Params record";
  // Two ways to lose the typed Params: no router slot at all, and a tabs field that does not lead
  // through a list to Tab, Entry and Params. Both give the same refusal.
  testing::PlanBuilder without = route_plan::router_plan();
  without.router.reset();
  const auto none = load_route_table(route_plan::decoded(without), "/");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(location_error_text(none.error()), refused);
  testing::PlanBuilder record_tabs = route_plan::router_plan();
  record_tabs.tables.fields[11].ty = 5;  // tabs: a Tab record, not a list
  const auto not_list = load_route_table(route_plan::decoded(record_tabs), "/");
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(location_error_text(not_list.error()), refused);

  const Plan plan = route_plan::decoded(route_plan::router_plan());
  EXPECT_EQ(*load_route_table(plan, "/users/7/p/x?sort=top#f"), "/users/7/p/x?sort=top#f");
  // No pattern in the fixture fits this path, yet it is answered unchanged and not as an error.
  // The id below fails because kind 1 takes unsigned numbers only.
  EXPECT_EQ(*load_route_table(plan, "/nowhere?q=1"), "/nowhere?q=1");
  const auto bad = load_route_table(plan, "/users/x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(location_error_text(bad.error()),
            "Type: id; fix: use an exact binary64 unsigned integer (0..=9007199254740991)");
}

TEST(PlanRouteInputs, RecordFieldTypesStopAtAMismatch) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  const FieldTypes router = record_field_types(plan, 7, {"tab", "tabs", "next"});
  EXPECT_EQ(router.types, (std::vector<std::uint32_t>{1, 6, 0}));
  EXPECT_FALSE(router.mismatch);
  // Type 7 has tab, tabs, next in that order. With the last two swapped, reading stops at the
  // second field, so only the type of tab is kept and mismatch is set.
  const FieldTypes swapped = record_field_types(plan, 7, {"tab", "next", "tabs"});
  EXPECT_EQ(swapped.types, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(swapped.mismatch);
  EXPECT_FALSE(type_value_kind_is_not_text(plan, 1));
  EXPECT_TRUE(type_value_kind_is_not_text(plan, 0));
}

}  // namespace
}  // namespace telso
