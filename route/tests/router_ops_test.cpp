/*
 * Drives the router operations through a small route table and compares whole states as text. Each
 * operation takes a state and returns an outcome that holds a state and an optional error, so a
 * test chains calls by feeding one outcome's state into the next. A refused call is expected to
 * hand back the state it was given. Visit ids come from the state's `next` counter, which makes
 * the expected ids depend on every call made before.
 */
#include "route/router_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "route/tests/route_fixtures.h"

namespace telso {
namespace {

using namespace route_fixtures;

// "tab> name:[id url#fragment ...] ..." with next at the end.
std::string show(const RouterState& s) {
  // The fragment is printed from its own field, so an entry shown as "/users/42/posts#top" has the
  // url "/users/42/posts" and the fragment "top". An entry without a fragment prints no '#'.
  std::string out = s.tab + ">";
  for (const Tab& t : s.tabs) {
    out += " " + t.name + ":[";
    for (std::size_t i = 0; i < t.stack.size(); ++i) {
      const Visit& v = t.stack[i];
      if (i) out += " ";
      out += std::to_string(v.id) + " " + v.url;
      if (!v.fragment.empty()) out += "#" + v.fragment;
    }
    out += "]";
  }
  return out + " next=" + std::to_string(s.next);
}

// The number given to `child` is the index of the parent in this list, so inserting or moving a
// route means renumbering the children. "/users/42/posts" follows 6, 5, 3, 0 and yields the stack
// /, /users, /users/42, /users/42/posts. "mine" overlaps "user" at "/users/me", which the walk
// below relies on.
const RouteTable& app_routes() {
  static const RouteTable routes{
      tab("home", "/"),                       // 0
      tab("feed", "/feed"),                   // 1
      tab("me", "/me"),                       // 2
      child("users", "/users", 0),            // 3
      route("mine", "/users/me"),             // 4
      child("user", "/users/:id", 3),         // 5
      child("posts", "/users/:id/posts", 5),  // 6
      child("photo", "/photo/:pid", 2),       // 7
      notfound("missing"),                    // 8
  };
  return routes;
}

TEST(Router, WalkThroughTabsStacksAndModals) {
  const RouteTable& routes = app_routes();
  struct Step {
    const char* what;
    std::function<RouterOutcome(const RouterState&)> run;
    const char* error;  // nullptr when the step succeeds
    const char* state;  // after the step
  };
  // The returned closure captures `url` by value because it runs after this lambda's parameter is
  // gone. `routes` can be held by reference since the table is a function-local static.
  const auto open = [&](const char* url) {
    return [&routes, url](const RouterState& s) { return router_open(routes, s, url); };
  };
  const auto push = [&](const char* url) {
    return [&routes, url](const RouterState& s) { return router_push(routes, s, url); };
  };
  const auto replace = [&](const char* url) {
    return [&routes, url](const RouterState& s) { return router_replace(routes, s, url, {}); };
  };
  const auto go = [&](const char* url) {
    return [&routes, url](const RouterState& s) { return router_go(routes, s, url); };
  };
  const auto select = [&](const char* tab) {
    return [&routes, tab](const RouterState& s) { return router_select(routes, s, tab); };
  };
  const auto dismiss = [](std::uint64_t id) {
    return [id](const RouterState& s) { return router_dismiss(s, id); };
  };
  // The steps share one running state, so a step added in the middle shifts the ids expected by
  // the later ones. Opening the first location gives ids 0 to 2 to the tab roots and 3 to 5 to the
  // rest of the stack. Replacing /users/42 (id 4) with /users/43 takes the new id 7, while adding
  // "#x" keeps 7. For "/users/me/posts" the ancestor "user" would have the path /users/me, which
  // belongs to "mine", so only / and /users lie below the new top.
  const Step steps[] = {
      {"open creates every tab and stacks the ancestors", open("/users/42/posts#top"), nullptr,
       "home> home:[0 / 3 /users 4 /users/42 5 /users/42/posts#top] feed:[1 /feed] me:[2 /me] "
       "next=6"},
      {"push of the top with another fragment", push("/users/42/posts#end"), nullptr,
       "home> home:[0 / 3 /users 4 /users/42 5 /users/42/posts#end] feed:[1 /feed] me:[2 /me] "
       "next=6"},
      {"push of the top as it is", push("/users/42/posts#end"), nullptr,
       "home> home:[0 / 3 /users 4 /users/42 5 /users/42/posts#end] feed:[1 /feed] me:[2 /me] "
       "next=6"},
      {"push", push("/users/7"), nullptr,
       "home> home:[0 / 3 /users 4 /users/42 5 /users/42/posts#end 6 /users/7] feed:[1 /feed] "
       "me:[2 /me] next=7"},
      {"go down the stack", go("/users/42"), nullptr,
       "home> home:[0 / 3 /users 4 /users/42] feed:[1 /feed] me:[2 /me] next=7"},
      {"replace with other params", replace("/users/43"), nullptr,
       "home> home:[0 / 3 /users 7 /users/43] feed:[1 /feed] me:[2 /me] next=8"},
      {"replace keeping the entry", replace("/users/43#x"), nullptr,
       "home> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=8"},
      {"select another tab", select("me"), nullptr,
       "me> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=8"},
      {"open a modal over its context", open("/photo/9?_context=/feed"), nullptr,
       "feed> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed 8 /photo/9?_context=/feed] "
       "me:[2 /me] next=9"},
      {"dismiss the modal", dismiss(8), nullptr,
       "feed> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=9"},
      {"dismiss the root", dismiss(1), "cannot dismiss the tab root visit",
       "feed> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=9"},
      {"dismiss another tab's visit", dismiss(0), "modal root visit not on the selected stack",
       "feed> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=9"},
      {"back on one visit", [](const RouterState& s) { return router_back(s); }, nullptr,
       "feed> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=9"},
      {"go to another tab's top", go("/users/43"), nullptr,
       "home> home:[0 / 3 /users 7 /users/43#x] feed:[1 /feed] me:[2 /me] next=9"},
      {"select the selected tab", select("home"), nullptr,
       "home> home:[0 /] feed:[1 /feed] me:[2 /me] next=9"},
      {"open an unknown location", open("/nowhere"), nullptr,
       "home> home:[0 / 9 /nowhere] feed:[1 /feed] me:[2 /me] next=10"},
      {"open a network path", open("\\evil.example/x"), "no route matches //evil.example/x",
       "home> home:[0 / 9 /nowhere] feed:[1 /feed] me:[2 /me] next=10"},
      {"an ancestor whose path leads elsewhere is left out", open("/users/me/posts"), nullptr,
       "home> home:[0 / 10 /users 11 /users/me/posts] feed:[1 /feed] me:[2 /me] next=12"},
      {"back", [](const RouterState& s) { return router_back(s); }, nullptr,
       "home> home:[0 / 10 /users] feed:[1 /feed] me:[2 /me] next=12"},
      {"select a route that heads no tab", select("photo"), "unknown tab photo",
       "home> home:[0 / 10 /users] feed:[1 /feed] me:[2 /me] next=12"},
      {"select", select("feed"), nullptr,
       "feed> home:[0 / 10 /users] feed:[1 /feed] me:[2 /me] next=12"},
      {"replace of a root with another route", replace("/me"),
       "replace cannot change the tab's root route",
       "feed> home:[0 / 10 /users] feed:[1 /feed] me:[2 /me] next=12"},
  };
  RouterState state;
  for (const Step& step : steps) {
    // The state is compared after failing steps too, which pins down that a refusal changes
    // neither the stacks nor `next`.
    RouterOutcome outcome = step.run(state);
    if (step.error) {
      EXPECT_EQ(outcome.error, std::optional<std::string>(step.error)) << step.what;
    } else {
      EXPECT_EQ(outcome.error, std::nullopt) << step.what;
    }
    EXPECT_EQ(show(outcome.state), step.state) << step.what;
    // The move must come after the comparison above, which still reads the outcome's state.
    state = std::move(outcome.state);
  }
  // The visits carry the full parameter template.
  const Visit* top = router_top(state);
  // The walk ends on the feed root, whose path has no parameters. Its params still list "id" and
  // "pid", the names used anywhere in the table, with empty values.
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->params, (RouteParams{{"id", ""}, {"pid", ""}}));
}

TEST(Router, AncestorParamsAndContextIgnored) {
  const RouteTable& routes = app_routes();
  const RouterOutcome opened = router_open(routes, {}, "/users/42/posts");
  ASSERT_FALSE(opened.error);
  // Index 2 is the ancestor /users/42, after / and /users. It takes its id of 42 from the opened
  // URL, and "pid" stays empty.
  const Visit& user = opened.state.tabs[0].stack[2];
  EXPECT_EQ(user.name, "user");
  EXPECT_EQ(user.params, (RouteParams{{"id", "42"}, {"pid", ""}}));
  // A "_context" that names no tab root leaves the route's own chain.
  const RouterOutcome photo = router_open(routes, {}, "/photo/3?_context=/users");
  // "/users" matches a route, but that route heads no tab. The photo therefore lands on "me", its
  // parent in the table, as id 3 after the three tab roots.
  ASSERT_FALSE(photo.error);
  EXPECT_EQ(show(photo.state),
            "me> home:[0 /] feed:[1 /feed] me:[2 /me 3 /photo/3?_context=/users] next=4");
}

TEST(Router, FreshRouterAndRefusals) {
  const RouteTable& routes = app_routes();
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the
  // three closures have different types and the braced list has no common element type to deduce.
  for (const auto& run :
       {+[](const RouteTable&r, RouterState s) { return router_push(r, s, "/feed"); },
        +[](const RouteTable&r, RouterState s) { return router_replace(r, s, "/feed", {}); },
        +[](const RouteTable&r, RouterState s) { return router_go(r, s, "/feed"); }}) {
    // On a state without tabs, push, replace and go all end where an open of /feed would, with the
    // three roots created as 0, 1 and 2.
    const RouterOutcome o = run(routes, RouterState{});
    EXPECT_EQ(o.error, std::nullopt);
    EXPECT_EQ(show(o.state), "feed> home:[0 /] feed:[1 /feed] me:[2 /me] next=3");
  }
  // Selecting does not set up a fresh router, even for a tab the table has. Going back there is no
  // error and leaves the state empty.
  EXPECT_EQ(router_select(routes, {}, "home").error, "unknown tab home");
  EXPECT_EQ(router_dismiss({}, 0).error, "router has no selected tab");
  EXPECT_EQ(show(router_back({}).state), "> next=0");

  const RouteTable no_notfound{tab("home", "/"), route("a", "/a")};
  const RouterOutcome missing = router_open(no_notfound, {}, "x y");
  // The message quotes the normalised URL, with the slash supplied and the space escaped, not the
  // text passed in.
  EXPECT_EQ(missing.error, "no route matches /x%20y");

  // The counter is set to 40 so that the check below can tell a kept state from a newly built one,
  // which would have 0.
  RouterState kept;
  kept.next = 40;
  const RouterOutcome refused_table = router_open(RouteTable{tab("feed", "/feed")}, kept, "/feed");
  EXPECT_EQ(refused_table.error, "the first tab's root must be `/`, or declare `notfound`");
  EXPECT_EQ(refused_table.state.next, 40u);

  const RouterOutcome fresh = router_open(routes, {}, "/me");
  // The first call uses a table that cannot match, and the open visits survive the failure.
  const RouterOutcome kept_on_failure = router_open_or_keep(no_notfound, fresh.state, "/zzz");
  EXPECT_EQ(kept_on_failure.error, "no route matches /zzz");
  EXPECT_EQ(show(kept_on_failure.state), show(fresh.state));
  // On success the stacks are rebuilt instead of reused: the roots were 0 to 2 and become 3 to 5.
  // The counter carries on, so an old id is not given to a new visit.
  const RouterOutcome reopened = router_open_or_keep(routes, fresh.state, "/feed");
  EXPECT_EQ(show(reopened.state), "feed> home:[3 /] feed:[4 /feed] me:[5 /me] next=6");
}

TEST(Router, EnsureTabInsertsInTabRootOrder) {
  const RouteTable& routes = app_routes();
  RouterState s;
  s.tab = "home";
  s.next = 10;
  // The state is built by hand without the "feed" tab. Selecting it must create its root with id
  // 10 and place it between "home" and "me", in table order instead of at the end.
  s.tabs = {Tab{"home", {Visit{0, "home", "/", "home", {{"id", ""}, {"pid", ""}}, ""}}},
            Tab{"me", {Visit{1, "me", "/me", "me", {{"id", ""}, {"pid", ""}}, ""}}}};
  const RouterOutcome o = router_select(routes, s, "feed");
  ASSERT_FALSE(o.error);
  EXPECT_EQ(show(o.state), "feed> home:[0 /] feed:[10 /feed] me:[1 /me] next=11");
}

TEST(Router, EntryIdsStopBeforeTwoToThe53) {
  const RouteTable& routes = app_routes();
  RouterOutcome o = router_open(routes, {}, "/");
  ASSERT_FALSE(o.error);
  RouterState s = o.state;
  s.next = kLastVisitId;  // 2^53 - 2: one more visit can be made
  o = router_push(routes, s, "/users");
  ASSERT_FALSE(o.error);
  EXPECT_EQ(router_top(o.state)->id, kLastVisitId);
  // The counter may pass the last id by one. That value marks the state as full, and the next push
  // is refused without changing it.
  EXPECT_EQ(o.state.next, kLastVisitId + 1);
  const RouterState full = o.state;
  o = router_push(routes, full, "/users/1");
  EXPECT_EQ(o.error, "router entry ids exhausted");
  EXPECT_EQ(show(o.state), show(full));
  // An open that reuses every entry needs no new id.
  o = router_open(routes, full, "/users");
  // The stack already holds / and /users, so this open succeeds although the counter is used up.
  EXPECT_EQ(o.error, std::nullopt);
}

}  // namespace
}  // namespace telso
