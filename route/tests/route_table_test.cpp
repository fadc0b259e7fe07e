/*
 * Checks which route tables compile and what is reported for those that do not, along with the
 * helpers that split patterns, encode segments and walk parents. The diagnostics run from one list
 * of titled tables through a shared checker, which compares the code, the message and the index of
 * the blamed route. Separate tests cover the bound on static value combinations and the queries on
 * ancestors and tab roots.
 */
#include "route/route_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "route/tests/route_fixtures.h"

namespace telso {
namespace {

using namespace route_fixtures;

// Written as `{}`, the code is null, which is how a case says that its table is valid. `route` is
// the index of the entry to blame, so it moves if a table is reordered.
struct Expected {
  const char* code;  // nullptr: the table passes
  const char* message;
  std::uint32_t route;
};

// The title goes into each failure message, since the cases share these lines. A failed ASSERT
// leaves only this function, so the caller's loop goes on to the next case.
void expect_check(const char* title, const RouteTable& routes, const Expected& want) {
  const auto result = compile_route_table(routes);
  if (!want.code) {
    EXPECT_TRUE(result.ok()) << title << ": " << result.error().error.message;
    return;
  }
  ASSERT_FALSE(result.ok()) << title;
  EXPECT_EQ(result.error().error.code, want.code) << title;
  EXPECT_EQ(result.error().error.message, want.message) << title;
  EXPECT_EQ(result.error().route, want.route) << title;
}

TEST(CompileRouteTable, Diagnostics) {
  // Starting a table with this plain `/` satisfies the root rule, so a case can fail for its own
  // reason, with the first entry under test at index 1.
  const RouteDecl root = route("home", "/");
  struct Case {
    const char* title;
    RouteTable routes;
    Expected want;
  };
  // Some cases also fix which fault is named. `duplicate first` has a bad pattern as well, yet the
  // duplicate name is reported. In `cycle` both routes are at fault and the lower index is blamed.
  // In `no root` the index is 1, the first tab, and not 0, the first route. For static values,
  // `/docs/a` alone leaves `b` reachable, while `/docs/a` and `/docs/b` together cover both.
  // Values that cannot be encoded as a segment neither shadow a later route nor count as shadowed.
  const Case cases[] = {
      {"empty", {}, {"route-pattern", "a route table needs a root", 0}},
      {"tab root /", {tab("home", "/")}, {}},
      {"plain /", {root}, {}},
      {"trailing slash", {root, route("a", "/a/")}, {"route-pattern", "invalid pattern for a", 1}},
      {"empty segment", {root, route("a", "/a//b")}, {"route-pattern", "invalid pattern for a", 1}},
      {"double slash", {root, route("a", "//a")}, {"route-pattern", "invalid pattern for a", 1}},
      {"trailing space", {root, route("a", "/a ")}, {"route-pattern", "invalid pattern for a", 1}},
      {"inner space", {root, route("a", "/a b")}, {}},
      {"no slash", {root, route("a", "a")}, {"route-pattern", "invalid pattern for a", 1}},
      {"digit name", {root, route("a", "/:1x")}, {"route-pattern", "invalid pattern for a", 1}},
      {"empty name", {root, route("a", "/:")}, {"route-pattern", "invalid pattern for a", 1}},
      {"twice", {root, route("a", "/:a/:a")}, {"route-pattern", "invalid pattern for a", 1}},
      {"colon", {root, route("a", "/a:b")}, {"route-pattern", "invalid pattern for a", 1}},
      {"escaped dot", {root, route("a", "/%2E")}, {"route-pattern", "invalid pattern for a", 1}},
      {"mixed dots", {root, route("a", "/.%2E")}, {"route-pattern", "invalid pattern for a", 1}},
      {"marks", {root, route("a", "/a!\"%&\x7F\xC3\xA9")}, {}},
      {"unnamed route", {root, route("", "/x")}, {"route-pattern", "invalid pattern for ", 1}},
      {"duplicate first",
       {root, route("home", "bad")},
       {"route-duplicate", "duplicate route home", 1}},
      {"param shadows param",
       {root, route("a", "/users/:id"), route("b", "/users/:name")},
       {"route-shadowed", "an earlier pattern fully shadows b", 2}},
      {"param shadows literal",
       {root, route("a", "/users/:id"), route("b", "/users/new")},
       {"route-shadowed", "an earlier pattern fully shadows b", 2}},
      {"literal first", {root, route("b", "/users/new"), route("a", "/users/:id")}, {}},
      {"static partly covered",
       {root, route("a", "/docs/a"), pages("d", "/docs/:slug", {"a", "b"})},
       {}},
      {"static covered",
       {root, route("a", "/docs/a"), route("b", "/docs/b"), pages("d", "/docs/:slug", {"a", "b"})},
       {"route-shadowed", "an earlier pattern fully shadows d", 3}},
      {"static values shadow nothing",
       {root, pages("d", "/docs/:slug", {"", ".", ".."}), route("e", "/docs/:x"),
        pages("f", "/docs/:y", {"", ".."})},
       {}},
      {"restricted then open",
       {root, pages("d", "/docs/:slug", {"a"}), route("e", "/docs/:x")},
       {}},
      {"restricted covers restricted",
       {root, pages("d", "/docs/:slug", {"a", "b"}), pages("e", "/docs/:x", {"b"})},
       {"route-shadowed", "an earlier pattern fully shadows e", 2}},
      {"self parent",
       {root, child("a", "/a", 1)},
       {"route-parent-param", "invalid or cyclic parent of a", 1}},
      {"parent past end",
       {root, child("a", "/a", 2)},
       {"route-parent-param", "invalid or cyclic parent of a", 1}},
      {"cycle",
       {root, child("a", "/a", 2), child("b", "/b", 1)},
       {"route-parent-param", "invalid or cyclic parent of a", 1}},
      {"parent params supplied", {root, route("p", "/a/:x"), child("c", "/a/:x/b", 1)}, {}},
      {"parent params missing",
       {root, route("p", "/a/:x"), child("c", "/b", 1)},
       {"route-parent-param", "c cannot supply its parent's parameters", 2}},
      {"grandparent params missing",
       {root, route("g", "/g/:y"), child("p", "/g/:y/p", 1), child("c", "/c", 2)},
       {"route-parent-param", "c cannot supply its parent's parameters", 3}},
      {"notfound parent",
       {root, notfound("missing"), child("c", "/c", 1)},
       {"route-parent-param", "c cannot supply its parent's parameters", 2}},
      {"second notfound",
       {root, notfound("x"), notfound("y")},
       {"route-shadowed", "an earlier notfound already absorbs unmatched locations", 2}},
      {"notfound with pattern",
       {root,
        [] {
          // The builder leaves the pattern empty, so this case adds one by hand, in a lambda that
          // is called on the spot.
          RouteDecl r = notfound("x");
          r.pattern = "/x";
          return r;
        }()},
       {"route-pattern", "invalid pattern for x", 1}},
      {"tab with param",
       {root, tab("u", "/u/:id")},
       {"route-pattern", "tab root u needs a literal path", 1}},
      {"no root",
       {route("x", "/x"), tab("feed", "/feed"), tab("me", "/me")},
       {"route-root", "the first tab's root must be `/`, or declare `notfound`", 1}},
      {"no root, notfound", {tab("feed", "/feed"), tab("me", "/me"), notfound("nf")}, {}},
  };
  for (const Case& c : cases) expect_check(c.title, c.routes, c.want);
}

// Two parameters with 300 static values each would be 90,000 combinations
// to compare; the check refuses instead of walking them.
TEST(CompileRouteTable, StaticCombinationsAreBounded) {
  std::vector<std::string> values;
  for (int i = 0; i < 300; ++i) values.push_back("v" + std::to_string(i));
  // Both parameters of `d` draw on the same 300 values. The earlier `open` accepts any pair and
  // would shadow `d`, yet the limit is the error expected here.
  RouteTable routes{route("home", "/"), route("open", "/p/:a/:b"), pages("d", "/p/:x/:y", values)};
  const auto refused = compile_route_table(routes);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error.code, "route-static-limit");
  EXPECT_EQ(refused.error().error.message,
            "static values of d give more than 65536 parameter combinations");
  EXPECT_EQ(refused.error().route, 2u);

  // 200 values in one position stay well inside the bound and are checked.
  values.resize(200);
  // Both routes carry the same 200 values, so the first leaves nothing for `e` to match. The
  // expected error is therefore the shadowing one and not the limit.
  routes = {route("home", "/"), pages("d", "/p/:x", values), pages("e", "/p/:y", values)};
  const auto shadowed = compile_route_table(routes);
  ASSERT_FALSE(shadowed.ok());
  EXPECT_EQ(shadowed.error().error.message, "an earlier pattern fully shadows e");
}

// The root has no segments, while a doubled or trailing slash yields an empty one, which keeps
// such patterns distinguishable from well-formed ones.
TEST(RouteSegments, PatternsAndEncoder) {
  EXPECT_TRUE(route_segments("/").empty());
  EXPECT_EQ(route_segments("/a//b"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(route_segments("/a/"), (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(route_param_names("/u/:id/p/:slug"), (std::vector<std::string>{"id", "slug"}));
  // Positions count segments from zero, literals included: `u` is 0, `:id` 1, `p` 2 and `:slug` 3.
  EXPECT_EQ(route_param_positions("/u/:id/p/:slug"), (std::vector<std::size_t>{1, 3}));
  for (const char* refused : {"", ".", ".."}) {
    const auto r = route_segment_encode(refused);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "route-unknown");
    EXPECT_EQ(r.error().message, "a path parameter cannot be empty, `.` or `..`");
  }
  // The percent sign is itself escaped, so a value that looks like an encoded dot stays plain text
  // and does not turn into a `.` segment.
  EXPECT_EQ(*route_segment_encode("%2e"), "%252e");
  EXPECT_EQ(*route_segment_encode("a/b"), "a%2Fb");
}

// The ancestor comes first in the arguments and the descendant second. Route 0 is reached from 2
// through 1, and a route is not its own ancestor unless a cycle leads back to it.
TEST(RouteTableQueries, AncestorsAndTabRoots) {
  const RouteTable routes{tab("home", "/"), child("a", "/a", 0), child("b", "/a/b", 1),
                          tab("me", "/me")};
  EXPECT_TRUE(route_has_ancestor(routes, 0, 2));
  EXPECT_FALSE(route_has_ancestor(routes, 3, 2));
  EXPECT_FALSE(route_has_ancestor(routes, 2, 2));
  EXPECT_EQ(route_tab_roots(routes), (std::vector<std::uint32_t>{0, 3}));
  // Each route is the other's parent, so walking up from 0 returns to 0. Looking for 5, which is
  // not in the table, can end only because the number of steps is limited.
  const RouteTable cyclic{child("a", "/a", 1), child("b", "/b", 0)};
  EXPECT_TRUE(route_has_ancestor(cyclic, 0, 0));
  EXPECT_FALSE(route_has_ancestor(cyclic, 5, 0));  // bounded walk
}

}  // namespace
}  // namespace telso
