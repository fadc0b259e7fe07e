/*
 * Tests how locations are checked against a destination tree and how URLs are resolved against a
 * route table. The tree test builds one model and runs both the check and the projection to a
 * stack of entries on it. The route tests share the small App table, add redirects where needed,
 * and ask for a canonical URL or an identity. Failures are compared as complete error text, so a
 * change of wording breaks these tests as surely as a change of logic.
 */
#include "location/location_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "location/codec.h"
#include "location/tests/location_fixtures.h"

namespace telso {
namespace {

using namespace location_fixtures;
using K = ParamKindTag;

// Folds success and failure into one string, so a single comparison covers the outcome and the
// exact message.
std::string text_of(const support::Status<LocationError>& s) {
  return s ? "ok" : location_error_text(s.error());
}

TEST(LocationTree, CheckAndProjection) {
  // The parents form the chain me, user, post. Both user and post imply the context me but also
  // allow feed, which is what the projections below rely on.
  DestinationDecl feed = dest("feed", "/");
  feed.placements = {kStack, kContext};
  DestinationDecl me = dest("me", "/me");
  me.placements = {kStack, kContext};
  DestinationDecl user = dest("user", "/u/:id", {param("id", K::U64)});
  user.parent = "me";
  user.contexts = {"feed", "me"};
  user.implied_context = "me";
  DestinationDecl post = dest("post", "/u/:id/p", {param("id", K::U64)});
  post.parent = "user";
  post.contexts = {"feed", "me"};
  post.implied_context = "me";
  const std::vector<DestinationDecl> decls{feed, me, user, post};
  auto model = location_model_build(decls, {});
  ASSERT_TRUE(model) << location_error_text(model.error());
  const LocationParams id{{"id", ParamValue::of_u64(4)}};

  // Since post already implies me, spelling it out is an error rather than a second way to write
  // the same location.
  Location implied{"post", id, LocationEntry{"me", {}}, std::nullopt, {}};
  EXPECT_EQ(text_of(location_tree_check(*model, implied)),
            "Syntax: me; fix: omit the implied context");
  // The error names the outlet key "side", not the destination me placed in it.
  Location outlet{"post", id, std::nullopt, std::nullopt, {}};
  outlet.outlets.emplace("side", Location{"me", {}, std::nullopt, std::nullopt, {}});
  EXPECT_EQ(text_of(location_tree_check(*model, outlet)),
            "Placement: side; fix: declare this outlet on its owning destination");
  // The entry user is declared and has its id, but it is not among the contexts of post, so this
  // fails on placement.
  Location bad_context{"post", id, LocationEntry{"user", id}, std::nullopt, {}};
  EXPECT_EQ(text_of(location_tree_check(*model, bad_context)),
            "Placement: user; fix: choose a context allowed by the destination");

  // Without a context the implied me becomes the bottom entry, and the parent chain is laid over
  // it.
  auto stack = project_location(*model, Location{"post", id, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(stack);
  std::vector<std::string> names;
  for (const LocationEntry& e : *stack) names.push_back(e.destination);
  EXPECT_EQ(names, (std::vector<std::string>{"me", "user", "post"}));
  // An explicit feed replaces only the bottom entry; user and post still stack above it.
  auto over_feed =
      project_location(*model, Location{"post", id, LocationEntry{"feed", {}}, std::nullopt, {}});
  ASSERT_TRUE(over_feed);
  names.clear();
  for (const LocationEntry& e : *over_feed) names.push_back(e.destination);
  EXPECT_EQ(names, (std::vector<std::string>{"feed", "user", "post"}));
}

// routes: home (/), new (/new/:key), old (/legacy), docs (/docs/:page, static a b), missing
struct App {
  RouteTable routes;
  std::vector<std::string> router_params{"key", "page"};
  std::vector<std::string> query{"q"};
  std::vector<RouteParamInput> params;
  std::vector<RedirectDecl> redirects;
  // Assembled anew on each call, so a test can change its own App first and then ask for the
  // inputs.
  RouteInputs inputs() const {
    return RouteInputs{routes, router_params, query, params, redirects};
  }
};

App app() {
  App a;
  // The docs route is limited to the pages a and b, which decides whether a literal redirect below
  // /docs collides with it.
  a.routes = {RouteDecl{std::nullopt, "home", "/", std::nullopt, true, false},
              RouteDecl{std::nullopt, "new", "/new/:key", std::nullopt, false, false},
              RouteDecl{std::nullopt, "docs", "/docs/:page", std::vector<std::string>{"a", "b"},
                        false, false},
              RouteDecl{std::nullopt, "missing", "", std::nullopt, false, true}};
  // Only sort has a default value. The identity test depends on that: sort=new and x=1 drop out of
  // the key, while sort=top stays.
  a.params = {RouteParamInput{ParamKind::of(K::Text), "x", 1, std::nullopt, false, false},
              RouteParamInput{ParamKind::of(K::Text), "sort", 1, std::string("new"), false, true},
              RouteParamInput{ParamKind::of(K::Text), "other", 1, std::nullopt, false, false}};
  return a;
}

TEST(Redirects, Validation) {
  struct Case {
    const char* what;
    std::vector<RedirectDecl> redirects;
    std::string want;
  };
  const std::string fix =
      "; fix: declare disjoint redirects targeting declared routes with valid parameter mappings";
  // The pair maps the target parameter key to the source parameter id.
  const RedirectDecl old{"/old/:id", "new", {{"key", "id"}}, 301};
  // A source may overlap neither another source nor a declared pattern. Parameter names do not
  // matter, so /new/:k collides with /new/:key. /docs/a collides because a is a listed page, while
  // /docs/zzz is free.
  const Case cases[] = {
      {"valid", {old}, "ok"},
      {"status 303", {{"/old/:id", "new", {{"key", "id"}}, 303}}, "Table: redirect status" + fix},
      {"status 300", {{"/old/:id", "new", {{"key", "id"}}, 300}}, "Table: redirect status" + fix},
      {"overlapping sources",
       {{"/a/:x", "new", {{"key", "x"}}, 301}, {"/a/b", "home", {}, 302}},
       "Table: /a/b" + fix},
      {"separate sources",
       {{"/a/:x", "new", {{"key", "x"}}, 301}, {"/b/:x", "new", {{"key", "x"}}, 301}},
       "ok"},
      {"source equal to a pattern",
       {{"/new/:k", "new", {{"key", "k"}}, 301}},
       "Table: /new/:k" + fix},
      {"literal outside the pages", {{"/docs/zzz", "home", {}, 301}}, "ok"},
      {"literal among the pages", {{"/docs/a", "home", {}, 301}}, "Table: /docs/a" + fix},
      {"unmapped target parameter", {{"/old/:id", "new", {}, 301}}, "Table: new" + fix},
      {"unknown target",
       {{"/old", "ghost", {}, 301}},
       "UnknownRoute: ghost; fix: use a destination declared in the routes table"},
      {"bad source segment", {{"/Old", "home", {}, 301}}, "Table: /Old" + fix},
  };
  const App a = app();
  for (const Case& c : cases) {
    // Each row works on its own copy, so its redirects do not carry over to the next row.
    App with = a;
    with.redirects = c.redirects;
    // The URL "/" matches none of the sources above, so an error here comes from checking the
    // whole table, not from following a redirect.
    auto text = canonical_declared_url(with.inputs(), "/");
    const std::string got = text ? "ok" : location_error_text(text.error());
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(CanonicalDeclaredUrl, RedirectsAndNotfound) {
  App a = app();
  a.redirects = {{"/old/:id", "new", {{"key", "id"}}, 301}};
  struct Case {
    const char* url;
    const char* want;
  };
  // In the first row id captures 42 and fills key, and the query and fragment are carried over. A
  // path that no route takes still has its query checked: q is declared and passes, zz is not and
  // fails.
  const Case cases[] = {
      {"/old/42?x=1#f", "/new/42?x=1#f"},
      {"/old/a%20b", "/new/a%20b"},
      {"/old/a%2Fb", "/old/a%2Fb"},  // a captured '/' does not match; nothing takes the path
      {"/old/%2F%2Fevil.example", "/old/%2F%2Fevil.example"},
      {"/old/..", "/"},  // the not-found text is normalised, and then names the root
      {"/nowhere/x?q=1", "/nowhere/x?q=1"},
      {"/nowhere/x?zz=1",
       "UnknownParameter: zz; fix: use a parameter declared on this destination"},
      {"/docs/b", "/docs/b"},
  };
  for (const Case& c : cases) {
    auto text = canonical_declared_url(a.inputs(), c.url);
    EXPECT_EQ(text ? *text : location_error_text(text.error()), c.want) << c.url;
  }
}

TEST(LocationIdentity, KindsAndBase) {
  App a = app();
  struct Case {
    IdentitySettings settings;
    const char* url;
    std::optional<std::string> want;
  };
  // With 2 in the first field the answer names the route alone; with 1 it includes the path and
  // any query value that counts. A base loses its outer spaces and trailing slashes, so "///"
  // shrinks to nothing and leaves "/new/7".
  const Case cases[] = {
      {{2, {}, std::nullopt}, "/new/7", std::string("telso:route:new")},
      {{1, {}, std::nullopt}, "/new/7?sort=new&x=1", std::string("telso:entity:new:/new/7")},
      {{1, {}, std::nullopt}, "/new/7?sort=top", std::string("telso:entity:new:/new/7?sort=top")},
      {{1, {}, std::string("  https://example.test/app//  ")},
       "/new/7",
       std::string("https://example.test/app/new/7")},
      {{1, {}, std::string("///")}, "/new/7", std::string("/new/7")},
      {{std::nullopt, {0, 3}, std::nullopt}, "/new/7", std::nullopt},
      {{std::nullopt, {0, 2}, std::nullopt}, "/new/7#frag", std::string("telso:route:new")},
      {{std::nullopt, {}, std::nullopt}, "/new/7", std::nullopt},
  };
  for (const Case& c : cases) {
    auto id = location_identity(a.inputs(), c.settings, c.url);
    // Having no identity is a success that holds an empty optional, not an error, so both levels
    // are tested.
    ASSERT_TRUE(id) << location_error_text(id.error());
    EXPECT_EQ(*id, c.want) << c.url;
  }
}

}  // namespace
}  // namespace telso
