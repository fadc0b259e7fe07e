/*
 * Tests the rules a set of destination declarations must meet before a model is built from it,
 * then what a built model does: choosing a destination for path segments and checking the values
 * of a new location. Build refusals are compared as text through one helper. Tests that go on to
 * use a model keep its declarations in a local variable, so they live as long as the model.
 * Deriving declarations from a route table is tested separately.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "location/declared.h"
#include "location/destination_match.h"
#include "location/tests/location_fixtures.h"

namespace telso {
namespace {

using namespace location_fixtures;
using K = ParamKindTag;

std::string outcome(const std::vector<DestinationDecl>& decls, StaticPages pages = {}) {
  auto model = location_model_build(decls, std::move(pages));
  return model ? "ok" : location_error_text(model.error());
}

const char* kTable =
    "; fix: declare unique, disjoint routes with valid typed parents and placements";
// Refusals of a table share one wording, so the subject, the declaration blamed, is what tells
// these cases apart.
std::string table(const std::string& subject) {
  return "Table: " + subject + kTable;
}

TEST(LocationModel, BuildRefusals) {
  // Takes the declaration by value and edits the copy, so root can serve many rows unchanged.
  const auto with = [](std::function<void(DestinationDecl&)> edit, DestinationDecl d) {
    edit(d);
    return d;
  };
  struct Case {
    const char* what;
    // Order matters where two routes overlap: the later one is named in the error.
    std::vector<DestinationDecl> decls;
    std::string want;
  };
  const DestinationDecl root = dest("home", "/");
  // A hyphen in a name must be followed by a letter: a-b passes, but a-, a--b and a-1 do not.
  // Overlap depends on the parameter's kind: a text id could be "new", so /users/new clashes with
  // it, but an unsigned id cannot, so the same two paths build. Likewise the enums {x, y} and {z}
  // are disjoint. An unknown parent or context is reported under the missing name, a known but
  // unfit one under the declaration that refers to it.
  const Case cases[] = {
      {"names pass", {dest("a-b", "/"), dest("_a", "/x"), dest("A_1", "/y")}, "ok"},
      {"trailing hyphen", {dest("a-", "/")}, table("a-")},
      {"double hyphen", {dest("a--b", "/")}, table("a--b")},
      {"hyphen digit", {dest("a-1", "/")}, table("a-1")},
      {"leading digit", {dest("1a", "/")}, table("1a")},
      {"empty name", {dest("", "/")}, table("")},
      {"repeated name", {root, dest("home", "/x")}, table("home")},
      {"earlier fault first", {dest("home", "/A"), dest("home", "/x")}, table("home")},
      {"empty literal", {root, dest("a", "/a/")}, table("a")},
      {"double slash", {root, dest("a", "//a")}, table("a")},
      {"upper case", {root, dest("a", "/A")}, table("a")},
      {"dot", {root, dest("a", "/a.b")}, table("a")},
      {"underscore kept", {root, dest("a", "/a_b")}, table("a")},
      {"one leading underscore", {root, dest("a", "/_ab")}, "ok"},
      {"two leading underscores", {root, dest("a", "/__ab")}, table("a")},
      {"lone colon", {root, dest("a", "/x/:", {param("", K::Text)})}, table("a")},
      {"digit parameter", {root, dest("a", "/x/:1a", {param("1a", K::Text)})}, table("a")},
      {"hyphen parameter", {root, dest("a", "/x/:a-b", {param("a-b", K::Text)})}, table("a")},
      {"dollar and underscore",
       {root, dest("a", "/x/:$a/:_a", {param("$a", K::Text), param("_a", K::Text)})},
       "ok"},
      {"parameter twice", {root, dest("a", "/x/:a/:a", {param("a", K::Text)})}, table("a")},
      {"undeclared path parameter", {root, dest("a", "/x/:a")}, table("a")},
      {"optional path parameter",
       {root, dest("a", "/x/:a", {param("a", K::Text, false)})},
       table("a")},
      {"underscore query parameter",
       {root, dest("a", "/x", {param("_q", K::Text, false)})},
       table("a")},
      {"plain query parameter", {root, dest("a", "/x", {param("q", K::Text, false)})}, "ok"},
      {"enum without values", {root, dest("a", "/x", {enum_param("e", {}, false)})}, table("a")},
      {"enum empty value",
       {root, dest("a", "/x", {enum_param("e", {"a", ""}, false)})},
       table("a")},
      {"enum repeated value",
       {root, dest("a", "/x", {enum_param("e", {"a", "a"}, false)})},
       table("a")},
      {"no placement",
       {with([](DestinationDecl& d) { d.placements.clear(); }, root)},
       table("home")},
      {"stack twice",
       {with([](DestinationDecl& d) { d.placements.push_back(kStack); }, root)},
       table("home")},
      {"two outlets",
       {with(
           [](DestinationDecl& d) {
             // Assigning drops the stack placement that dest gives, so home has two outlets and no
             // place on the stack, which the build accepts; a repeated placement, as in the row
             // before, is refused.
             d.placements = {outlet("main"), outlet("side")};
           },
           root)},
       "ok"},
      {"outlet named Main",
       {with([](DestinationDecl& d) { d.placements = {outlet("Main")}; }, root)},
       table("home")},
      {"text then literal",
       {root, dest("user", "/users/:id", {param("id", K::Text)}), dest("new", "/users/new")},
       table("new")},
      {"u64 and literal",
       {root, dest("user", "/users/:id", {param("id", K::U64)}), dest("new", "/users/new")},
       "ok"},
      {"u64 and digits",
       {root, dest("user", "/users/:id", {param("id", K::U64)}), dest("007", "/users/007")},
       table("007")},
      {"signed and negative",
       {root, dest("user", "/users/:id", {param("id", K::Binary64Signed)}), dest("m", "/users/-5")},
       table("m")},
      {"disjoint enums",
       {root, dest("a", "/:a", {enum_param("a", {"x", "y"})}),
        dest("b", "/:b", {enum_param("b", {"z"})})},
       "ok"},
      {"enum then text",
       {root, dest("a", "/:a", {enum_param("a", {"x", "y"})}),
        dest("b", "/:b", {param("b", K::Text)})},
       table("b")},
      {"parent cycle",
       {root, with([](DestinationDecl& d) { d.parent = "b"; }, dest("a", "/a")),
        with([](DestinationDecl& d) { d.parent = "a"; }, dest("b", "/b"))},
       table("a")},
      {"parent without stack",
       {with([](DestinationDecl& d) { d.placements = {outlet("main")}; }, root),
        with([](DestinationDecl& d) { d.parent = "home"; }, dest("a", "/a"))},
       table("a")},
      {"parent parameter of another kind",
       {root, dest("p", "/p/:id", {param("id", K::U64)}),
        with([](DestinationDecl& d) { d.parent = "p"; },
             dest("c", "/p/:id/c", {param("id", K::Text)}))},
       table("c")},
      {"unknown parent",
       {root, with([](DestinationDecl& d) { d.parent = "ghost"; }, dest("a", "/a"))},
       "UnknownRoute: ghost; fix: use a destination declared in the routes table"},
      {"unknown context",
       {root, with([](DestinationDecl& d) { d.contexts = {"ghost"}; }, dest("a", "/a"))},
       "UnknownRoute: ghost; fix: use a destination declared in the routes table"},
      {"context without placement",
       {root, with([](DestinationDecl& d) { d.contexts = {"home"}; }, dest("a", "/a"))},
       table("a")},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.decls), c.want) << c.what;
}

TEST(LocationModel, StaticPages) {
  const DestinationDecl docs = dest("docs", "/docs/:page", {param("page", K::Text)});
  // The list narrows the text parameter to the values a and b; a literal /docs/a then overlaps the
  // first of them.
  const StaticPages pages{{"docs", {"a", "b"}}};
  EXPECT_EQ(outcome({docs, dest("plain", "/docs/a")}, pages), table("plain"));
  EXPECT_EQ(outcome({dest("plain", "/docs/a"), docs}, pages), table("docs"));
  // A page list needs a pattern with a single path parameter to fill; this one has none, the next
  // has two.
  EXPECT_EQ(outcome({dest("docs", "/docs")}, {{"docs", {"a"}}}), table("docs"));
  EXPECT_EQ(outcome({dest("docs", "/d/:a/:b", {param("a", K::Text), param("b", K::Text)})},
                    {{"docs", {"a"}}}),
            table("docs"));
  // Both patterns have the same shape, yet the pair builds, unlike an enum followed by a text
  // parameter. The listed pages come first and slug takes the rest: a goes to docs, c falls
  // through to slug.
  const std::vector<DestinationDecl> both{docs,
                                          dest("slug", "/docs/:slug", {param("slug", K::Text)})};
  auto model = location_model_build(both, pages);
  ASSERT_TRUE(model);
  EXPECT_EQ(match_destination(*model, {"docs", "a"})->name, "docs");
  EXPECT_EQ(match_destination(*model, {"docs", "c"})->name, "slug");
}

TEST(LocationModel, DeclarationsFromRoutes) {
  RouteTable routes(5);
  // Feed and me are tab roots. The first field is the index of the parent, so settings hangs under
  // me at index 1.
  routes[0] = RouteDecl{std::nullopt, "feed", "/", std::nullopt, true, false};
  routes[1] = RouteDecl{std::nullopt, "me", "/me", std::nullopt, true, false};
  routes[2] = RouteDecl{1u, "settings", "/me/settings", std::nullopt, false, false};
  routes[3] = RouteDecl{std::nullopt, "post", "/p", std::nullopt, false, false};
  routes[4] = RouteDecl{std::nullopt, "nf", "", std::nullopt, false, true};
  const auto decls = destination_decls_from_routes(routes, {});
  // Five routes give four declarations: nf, with its empty path and last flag set, gets none, and
  // the others keep their order.
  ASSERT_EQ(decls.size(), 4u);
  // With two tab roots, feed can also serve as a context, and settings, which is no tab, lists
  // both roots as its contexts. It implies its parent me; post has no parent and implies none.
  EXPECT_EQ(decls[0].placements, (std::vector<DestinationPlacement>{kStack, kContext}));
  EXPECT_EQ(decls[2].contexts, (std::vector<std::string>{"feed", "me"}));
  EXPECT_EQ(decls[2].implied_context, "me");
  EXPECT_EQ(decls[2].parent, "me");
  EXPECT_FALSE(decls[3].implied_context);
  // One qualifying tab root: not multi-tab.
  routes[1].tab = false;
  // Only the tab flag of me changed; it is still the parent of settings. That leaves feed as the
  // one tab root, so its context placement and the contexts of settings go away.
  const auto single = destination_decls_from_routes(routes, {});
  EXPECT_EQ(single[0].placements, (std::vector<DestinationPlacement>{kStack}));
  EXPECT_TRUE(single[2].contexts.empty());
}

TEST(DestinationMatch, SegmentsAndKinds) {
  const std::vector<DestinationDecl> decls{dest("new", "/users/new"),
                                           dest("user", "/users/:id", {param("id", K::U64)}),
                                           dest("u", "/u/:n", {param("n", K::Binary64Unsigned)}),
                                           dest("s", "/s/:n", {param("n", K::Binary64Signed)}),
                                           dest("colon", "/c/:x", {param("x", K::Text)})};
  auto model = location_model_build(decls, {});
  ASSERT_TRUE(model) << location_error_text(model.error());
  const auto name = [&](std::vector<std::string> segments) -> std::string {
    const DestinationDecl* d = match_destination(*model, segments);
    return d ? d->name : "none";
  };
  EXPECT_EQ(name({"users", "new"}), "new");
  EXPECT_EQ(name({"users", "42"}), "user");
  EXPECT_EQ(name({"users", "x"}), "user");  // a failed candidate: the decoder reports the type
  // A missing or an empty segment yields no candidate at all, unlike x above, which fills the
  // place but has the wrong type.
  EXPECT_EQ(name({"users"}), "none");
  EXPECT_EQ(name({"users", ""}), "none");
  // A colon marks a parameter only in a declared pattern; in a segment to be matched it is plain
  // text.
  EXPECT_EQ(name({"c", ":"}), "colon");
  EXPECT_EQ(name({"users", "007"}), "user");
  const std::vector<DestinationDecl> pages_decls{
      dest("docs", "/docs/:page", {param("page", K::Text)})};
  auto pages = location_model_build(pages_decls, {{"docs", {"a", "b"}}});
  ASSERT_TRUE(pages);
  EXPECT_NE(match_destination(*pages, {"docs", "a"}), nullptr);
  // c is well-formed text but no listed page, so nothing matches. The dots below cannot be a path
  // value at all, so there docs comes back as a failed candidate instead.
  EXPECT_EQ(match_destination(*pages, {"docs", "c"}), nullptr);
  EXPECT_NE(match_destination(*pages, {"docs", ".."}), nullptr);  // failed candidate
}

TEST(LocationFor, ChecksValues) {
  const std::vector<DestinationDecl> decls{
      dest("user", "/users/:id",
           {param("id", K::U64), param("q", K::Text, false), param("n", K::Binary64Unsigned, false),
            param("s", K::Binary64Signed, false), enum_param("e", {"x"}, false)}),
      dest("t", "/t/:p", {param("p", K::Text)}),
      dest("docs", "/docs/:page", {param("page", K::Text)})};
  auto model = location_model_build(decls, {{"docs", {"a", "b"}}});
  ASSERT_TRUE(model) << location_error_text(model.error());
  const auto check = [&](const char* destination, LocationParams params) {
    auto entry = location_for(*model, destination, std::move(params));
    return entry ? std::string("ok") : location_error_text(entry.error());
  };
  const ParamValue id = ParamValue::of_u64(42);
  struct Case {
    const char* destination;
    LocationParams params;
    std::string want;
  };
  // Values are not converted: text "42" does not pass for an unsigned id. Text in the path may not
  // be empty or hold a separator, while the query parameter q accepts "..". The limit for n and s
  // is 2^53 - 1 = 9007199254740991, negated for the lower end of s, and each is tried at the limit
  // and one past it. Supplied values are checked before absent ones: a q of the wrong type is
  // reported although id is missing too.
  const Case cases[] = {
      {"user", {{"id", id}}, "ok"},
      {"user",
       {{"id", ParamValue::of_text("42")}},
       "Type: id; fix: supply the declared parameter type"},
      {"user",
       {{"id", id}, {"zz", id}},
       "UnknownParameter: zz; fix: declare the parameter on this destination"},
      {"t",
       {{"p", ParamValue::of_text("")}},
       "Type: p; fix: use a non-empty, non-dot path segment without separators"},
      {"t",
       {{"p", ParamValue::of_text("a\\b")}},
       "Type: p; fix: use a non-empty, non-dot path segment without separators"},
      {"user", {{"id", id}, {"q", ParamValue::of_text("..")}}, "ok"},
      {"user",
       {{"id", id}, {"n", ParamValue::of_unsigned(9007199254740992ull)}},
       "Type: n; fix: use an exact binary64 unsigned integer (0..=9007199254740991)"},
      {"user", {{"id", id}, {"n", ParamValue::of_unsigned(9007199254740991ull)}}, "ok"},
      {"user",
       {{"id", id}, {"s", ParamValue::of_signed(-9007199254740992ll)}},
       "Type: s; fix: use an exact binary64 signed integer (-9007199254740991..=9007199254740991)"},
      {"user", {{"id", id}, {"s", ParamValue::of_signed(-9007199254740991ll)}}, "ok"},
      {"user",
       {{"id", id}, {"e", ParamValue::of_enum("y")}},
       "Type: e; fix: supply the declared parameter type"},
      {"user",
       {{"q", ParamValue::of_text("x")}},
       "Missing: id; fix: supply the required typed parameter"},
      {"user", {{"q", ParamValue::of_u64(1)}}, "Type: q; fix: supply the declared parameter type"},
      {"docs", {{"page", ParamValue::of_text("b")}}, "ok"},
      {"docs",
       {{"page", ParamValue::of_text("c")}},
       "UnknownRoute: docs; fix: use a declared static page"},
      {"ghost", {}, "UnknownRoute: ghost; fix: use a destination declared in the routes table"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.destination, c.params), c.want) << c.want;
}

TEST(LocationRecords, ErrorTextAndEquality) {
  // The fields are given as subject, fix, kind, while the text puts the kind first.
  EXPECT_EQ(location_error_text({"count", "use true or false", LocationErrorKind::Type}),
            "Type: count; fix: use true or false");
  // Enum values compare as an ordered list, so the same two in another order make a different
  // kind.
  EXPECT_FALSE(ParamKind::enumeration({"a", "b"}) == ParamKind::enumeration({"b", "a"}));
  // Equality includes the kind, so 3 as a 64-bit integer and 3 as a binary64 unsigned integer
  // differ.
  EXPECT_FALSE(ParamValue::of_u64(3) == ParamValue::of_unsigned(3));
  EXPECT_EQ(param_value_text(ParamValue::of_signed(-12)), "-12");
  EXPECT_EQ(param_value_text(ParamValue::of_bool(true)), "true");
}

}  // namespace
}  // namespace telso
