/*
 * Checks matching a location to a route, the sorted parameter list a match returns, and building a
 * path back from a route name and values. Each test builds a small table in which the order of
 * entries matters, since the first route that fits wins. Matches are compared by route name or
 * index, and build failures by exact code and message.
 */
#include "route/route_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "route/tests/route_fixtures.h"

namespace telso {
namespace {

using namespace route_fixtures;

TEST(MatchRoutePath, TableOfLocations) {
  // Order matters: `new` must precede `user` to receive `/users/new`, and `tag` must precede
  // `tail`. `none` has an empty list of static values, which matches nothing, unlike a route with
  // no list at all.
  const RouteTable routes{
      tab("home", "/"),
      route("new", "/users/new"),
      route("user", "/users/:id"),
      route("post", "/users/:id/posts/:slug"),
      pages("tag", "/tag/:t", {"a b", "x"}),
      pages("none", "/none/:t", {}),
      route("tail", "/tag/:other"),
      notfound("missing"),
  };
  struct Case {
    const char* location;
    const char* route;
    RouteParams params;
  };
  // Each result lists every parameter name in the table, sorted, with an empty value for those the
  // matched route does not use. `/tag/c` is not among the values of `tag` and so falls to `tail`.
  // A trailing slash or an empty segment is not forgiven, and `+` is kept as a plus sign.
  const Case cases[] = {
      {"/", "home", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/users/42?tab=1", "user", {{"id", "42"}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/users/new", "new", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/users/caf%C3%A9", "user", {{"id", "caf\xC3\xA9"}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/users/a+b", "user", {{"id", "a+b"}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/users/7/posts/hi", "post", {{"id", "7"}, {"other", ""}, {"slug", "hi"}, {"t", ""}}},
      {"/users/42/", "missing", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/users//posts/x", "missing", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/tag/a%20b", "tag", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", "a b"}}},
      {"/tag/x", "tag", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", "x"}}},
      {"/tag/c", "tail", {{"id", ""}, {"other", "c"}, {"slug", ""}, {"t", ""}}},
      {"/none/a", "missing", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", ""}}},
      {"/nowhere", "missing", {{"id", ""}, {"other", ""}, {"slug", ""}, {"t", ""}}},
  };
  for (const Case& c : cases) {
    const auto m = match_route_path(routes, c.location);
    ASSERT_TRUE(m) << c.location;
    EXPECT_EQ(routes[m->route].name, c.route) << c.location;
    EXPECT_EQ(m->params, c.params) << c.location;
  }
}

TEST(MatchRoutePath, WithoutNotfound) {
  // This table does hold a notfound, at index 1, and it absorbs `/`, which has no segment to fill
  // `:id`. The second table has none, so an unmatched location gives no result.
  const RouteTable params_only{route("user", "/users/:id"), notfound("nf")};
  const auto m = match_route_path(params_only, "/");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->route, 1u);
  const RouteTable routes{route("home", "/"), route("user", "/users/:id")};
  EXPECT_FALSE(match_route_path(routes, "/users/1/"));
  EXPECT_FALSE(match_route_path(routes, "/other"));
}

// Setting `slug` twice overwrites it instead of adding an entry, and `id` sorts ahead although it
// was set later.
TEST(RouteParams, SortedSetAndGet) {
  RouteParams params;
  route_params_set(params, "slug", "a");
  route_params_set(params, "id", "1");
  route_params_set(params, "slug", "b");
  EXPECT_EQ(params, (RouteParams{{"id", "1"}, {"slug", "b"}}));
  ASSERT_NE(route_params_get(params, "id"), nullptr);
  EXPECT_EQ(*route_params_get(params, "id"), "1");
  EXPECT_EQ(route_params_get(params, "x"), nullptr);
}

TEST(BuildRoutePath, PathsAndRefusals) {
  const RouteTable routes{route("home", "/"), route("users", "/users/:id"),
                          route("post", "/u/:id/p/:slug"), notfound("nf")};
  EXPECT_EQ(*build_route_path(routes, "home", {}), "/");
  // The slash inside a value is escaped, so it cannot split the value into two segments.
  EXPECT_EQ(*build_route_path(routes, "users", {"a/b"}), "/users/a%2Fb");
  EXPECT_EQ(*build_route_path(routes, "post", {"1", "x y"}), "/u/1/p/x%20y");
  struct Refusal {
    const char* name;
    std::vector<std::string> values;
    const char* message;
  };
  // The notfound route cannot be built by name and is also absent from the listed routes. The
  // counts 0, 1 and 2 cover both the singular and the plural wording.
  const Refusal refusals[] = {
      {"users", {}, "`users` expects 1 path parameter (`id`), received 0"},
      {"post", {"1"}, "`post` expects 2 path parameters (`id`, `slug`), received 1"},
      {"home", {"x"}, "`home` expects 0 path parameters, received 1"},
      {"users", {".."}, "a path parameter cannot be empty, `.` or `..`"},
      {"nf", {}, "unknown path route `nf`; available routes: `home`, `users`, `post`"},
  };
  for (const Refusal& r : refusals) {
    const auto path = build_route_path(routes, r.name, r.values);
    ASSERT_FALSE(path.ok()) << r.message;
    EXPECT_EQ(path.error().code, "route-unknown");
    EXPECT_EQ(path.error().message, r.message);
  }
  // With only a notfound in the table there is nothing to list, so the message takes another form.
  const auto none = build_route_path(RouteTable{notfound("nf")}, "x", {});
  EXPECT_EQ(none.error().message, "unknown path route `x`; no routes can be used with path");
}

}  // namespace
}  // namespace telso
