// The router, entry and host-answered builtins over the real route table,
// router operations and Router slot codec of a small fixture plan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core-route/router_slot.h"
#include "engine/core-route/session_route_link.h"
#include "engine/core-route/tests/route_plan_fixture.h"
#include "engine/stdlib/tests/builtin_fixture.h"
#include "support/check.h"

namespace telso {
namespace {

using namespace stdlib_testing;
using Op = EvalHost::Op;

// The numbers are the builtin ids handed to BuiltinCaller::call, so they must equal the indexes
// the builtins are registered under. The enum is unscoped so that they convert to std::uint8_t
// without a cast.
enum : std::uint8_t {
  kOpen = 8,
  kPush = 9,
  kReplace = 10,
  kBack = 11,
  kSelect = 12,
  kGo = 13,
  kReset = 14,
  kStack = 15,
  kTop = 16,
  kDepth = 17,
  kParams = 18,
  kSearchParam = 19,
  kFrame = 31,
  kMeasure = 32,
  kFragment = 61,
};

// The fixture's session routes (home and feed tabs, user and post under
// home) opened at `launch`, with a caller whose host holds the table.
BuiltRouterTable built_table(const char* launch) {
  const Plan plan = route_plan::decoded(route_plan::router_plan());
  auto built = build_router_table(plan, launch, false);
  support::expect(built.ok(), "the fixture's routes build");
  return std::move(built).value();
}

// Member order matters, since members are initialized as declared: link takes the routes out of
// built, routes then refers into link, and slot copies another member of built. A copied fixture
// would still point at the link of the original, so tests create one and use it in place.
struct RouterFixture {
  BuiltRouterTable built;
  SessionRouteLink link;
  SessionRoutes& routes;
  Value slot;
  BuiltinCaller caller;

  explicit RouterFixture(const char* launch = "/")
      : built(built_table(launch)),
        link(std::move(built.routes)),
        routes(link.routes()),
        slot(built.slot) {
    // The host keeps a plain pointer. It stays valid because caller is declared after link and is
    // therefore destroyed first.
    caller.host.routes = &link;
  }

  // Calls a router change on the current slot and keeps its answer.
  std::string change(std::uint8_t id, const char* argument = nullptr) {
    // A null argument means the builtin takes the router alone, as kBack does; the others get the
    // text as a second argument.
    std::vector<Value> args{slot};
    if (argument) args.push_back(Value::text(argument));
    Value out;
    const std::string answer = caller.call(id, std::move(args), &out);
    // Only a successful answer, which starts with "= ", replaces the slot. After an error the old
    // slot stays and the error text is returned, so a test sees either the new state or the
    // failure.
    if (answer.rfind("= ", 0) == 0) slot = out;
    return answer.rfind("= ", 0) == 0 ? state() : answer;
  }

  // "*<selected> next=<n> | <tab>: <id> <url>[#fragment], ... | ..."
  std::string state() {
    // The slot is decoded through the same table that the builtins use, so the text shows what a
    // later change would start from. The number after "next=" is the id the next new visit will
    // take.
    const auto decoded = router_from_slot(routes, slot);
    if (!decoded) return "not a router";
    std::string out = "*" + decoded->tab + " next=" + std::to_string(decoded->next);
    for (const Tab& tab : decoded->tabs) {
      out += " | " + tab.name + ":";
      for (const Visit& v : tab.stack) {
        out += " " + std::to_string(v.id) + " " + v.url;
        if (!v.fragment.empty()) out += "#" + v.fragment;
      }
    }
    return out;
  }

  int count(Op op) const {
    int n = 0;
    for (const auto& call : caller.host.log) n += call.op == op;
    return n;
  }
};

// The steps run on one fixture, each starting from the slot the previous one left, so changing or
// moving a step changes the expected ids of those after it.
TEST(RouterBuiltins, ChangesDriveTheRouterAndAnswerTheNewSlot) {
  RouterFixture f;
  EXPECT_EQ(f.state(), "*home next=2 | home: 0 / | feed: 1 /feed");
  // Ids show whether a visit was kept or made. Pushing the path already on top keeps id 2 and only
  // adds the fragment, so next stays 3. Replace makes a new visit with id 3 and next becomes 4.
  // Going back drops visits but never lowers next, which stays 5 after ids 4 and 3 are gone.
  struct Step {
    std::uint8_t id;
    const char* argument;
    const char* after;
  } steps[] = {
      {kPush, "/users/7", "*home next=3 | home: 0 / 2 /users/7 | feed: 1 /feed"},
      {kPush, "users/7#bio", "*home next=3 | home: 0 / 2 /users/7#bio | feed: 1 /feed"},
      {kOpen, "/feed", "*feed next=3 | home: 0 / 2 /users/7#bio | feed: 1 /feed"},
      {kSelect, "home", "*home next=3 | home: 0 / 2 /users/7#bio | feed: 1 /feed"},
      {kReplace, "/users/8", "*home next=4 | home: 0 / 3 /users/8 | feed: 1 /feed"},
      {kGo, "/users/8/p/hello",
       "*home next=5 | home: 0 / 3 /users/8 4 /users/8/p/hello | feed: 1 /feed"},
      {kBack, nullptr, "*home next=5 | home: 0 / 3 /users/8 | feed: 1 /feed"},
      {kBack, nullptr, "*home next=5 | home: 0 / | feed: 1 /feed"},
      // One visit left: the same router comes back and nothing is reported.
      {kBack, nullptr, "*home next=5 | home: 0 / | feed: 1 /feed"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(f.change(s.id, s.argument), s.after)
        << builtin_name(s.id) << " " << (s.argument ? s.argument : "");
  }
  EXPECT_TRUE(f.caller.host.router_errors.empty());
  EXPECT_EQ(f.count(Op::ResetNotice), 0);
}

// A refused change is still a successful call, so the "= " prefix alone cannot reveal it. The
// refusal shows in the host's error list and in the unchanged router.
TEST(RouterBuiltins, RefusedChangesAreReportedAndAnswerTheRouterItself) {
  RouterFixture f;
  // The message is compared whole, so it also fixes how the argument is quoted: the space in the
  // first one is reported as %20.
  struct Case {
    std::uint8_t id;
    const char* argument;
    const char* builtin;
    const char* message;
  } cases[] = {
      // The notfound route takes every path; a network path matches nothing.
      {kPush, "//evil.example/at all", "push", "no route matches //evil.example/at%20all"},
      {kSelect, "settings", "select", "unknown tab settings"},
      {kReplace, "/feed", "replace", "replace cannot change the tab's root route"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.builtin);
    // Errors pile up in the host, so the list is emptied to leave just the report of the current
    // case.
    f.caller.host.router_errors.clear();
    Value out;
    ASSERT_EQ(f.caller.call(c.id, {f.slot, Value::text(c.argument)}, &out).rfind("= ", 0), 0u);
    EXPECT_EQ(out.payload(), f.slot.payload()) << "the argument itself comes back";
    const std::vector<std::pair<std::string, std::string>> reported = {{c.builtin, c.message}};
    EXPECT_EQ(f.caller.host.router_errors, reported);
  }
}

TEST(RouterBuiltins, ResetStartsEveryTabOverAndTellsTheHost) {
  RouterFixture f;
  // Gives the home tab a second visit, without which the reset below would have nothing to drop
  // there.
  ASSERT_EQ(f.change(kPush, "/users/7"), "*home next=3 | home: 0 / 2 /users/7 | feed: 1 /feed");
  // Open keeps the other tab's stack; reset of the same URL does not.
  EXPECT_EQ(f.change(kOpen, "/feed"), "*feed next=3 | home: 0 / 2 /users/7 | feed: 1 /feed");
  EXPECT_EQ(f.count(Op::ResetNotice), 0);
  // Both roots are made anew from the counter: next was 3, so home gets 3, feed gets 4 and next
  // becomes 5. Ids of dropped visits are not used again.
  EXPECT_EQ(f.change(kReset, "/feed"), "*feed next=5 | home: 3 / | feed: 4 /feed");
  EXPECT_EQ(f.count(Op::ResetNotice), 1);
  // A refused reset keeps the router and tells no reset.
  EXPECT_EQ(f.change(kReset, "//evil.example"), "*feed next=5 | home: 3 / | feed: 4 /feed");
  EXPECT_EQ(f.count(Op::ResetNotice), 1);
  // Of all the changes in this test only the refused reset left an error.
  ASSERT_EQ(f.caller.host.router_errors.size(), 1u);
  EXPECT_EQ(f.caller.host.router_errors[0].first, "reset");
}

TEST(RouterBuiltins, ReadsOfTheSelectedStackAndItsEntries) {
  // Launching deep inside the home tab also fills in the visits below: the root, the user and the
  // post, hence the depth of 3.
  RouterFixture f("/users/42/p/hi?sort=top&sort=new#top");
  const std::string top = f.caller.call(kTop, {f.slot});
  // The fields are id, route name, URL, tab, parameters and fragment. The query stays in the URL,
  // while the fragment is held apart and is missing from it.
  EXPECT_EQ(top,
            "= [3,\"post\",\"/users/42/p/hi?sort=top&sort=new\",\"home\",[\"42\",\"hi\"],\"top\"]");
  EXPECT_EQ(f.caller.call(kDepth, {f.slot}), "= 3");
  // One value comes from each visit that has the parameter, here the user and the post. The root
  // has none and is skipped instead of adding an empty text.
  EXPECT_EQ(f.caller.call(kParams, {f.slot, txt("id")}), "= [\"42\",\"42\"]");
  // The root visit carries no slug; only the top does.
  EXPECT_EQ(f.caller.call(kParams, {f.slot, txt("slug")}), "= [\"hi\"]");
  EXPECT_EQ(f.caller.call(kParams, {f.slot, txt("nothing")}), "= []");
  Value stack;
  ASSERT_EQ(f.caller.call(kStack, {f.slot}, &stack).rfind("= [[0,\"home\",\"/\",", 0), 0u);
  ASSERT_EQ(stack.items().size(), 3u);
  // The stack runs from the root upward, so index 2 is the top visit.
  const Value& entry = stack.items()[2];
  // With sort given as top and then new, the first value wins; a name that is absent gives empty
  // text, not an error.
  EXPECT_EQ(f.caller.call(kSearchParam, {entry, txt("sort")}), "= \"top\"");
  EXPECT_EQ(f.caller.call(kSearchParam, {entry, txt("q")}), "= \"\"");
  EXPECT_EQ(f.caller.call(kFragment, {entry}), "= \"top\"");
  EXPECT_EQ(f.caller.call(kFragment, {stack.items()[0]}), "= \"\"");
}

TEST(RouterBuiltins, WrongArgumentsAndNoRouteTableAreTypeMismatches) {
  RouterFixture f;
  const char* mismatch = "TypeMismatch { pc: 7, op: 33 }";
  struct Case {
    std::uint8_t id;
    std::vector<Value> args;
  };
  // Each row has the right number of arguments, so the refusal can only come from the kind of a
  // value.
  const std::vector<Case> cases = {
      {kPush, {f.slot, num(1)}},
      {kSelect, {f.slot, Value::boolean(true)}},
      {kOpen, {txt("router"), txt("/")}},
      {kBack, {Value::record({})}},
      {kStack, {txt("router")}},
      {kDepth, {num(0)}},
      {kParams, {f.slot, num(1)}},
      {kSearchParam, {f.slot, txt("q")}},  // a router is not an entry
      {kFragment, {txt("entry")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.caller.call(c.id, c.args), mismatch) << builtin_name(c.id);

  // A session without a router has no table: every router builtin refuses.
  f.caller.host.routes = nullptr;
  // The slot still holds a good router and the second argument is a text, so the missing table is
  // the only cause of refusal.
  for (std::uint8_t id : {kOpen, kPush, kReplace, kSelect, kGo, kReset, kParams})
    EXPECT_EQ(f.caller.call(id, {f.slot, txt("/")}), mismatch) << builtin_name(id);
  for (std::uint8_t id : {kBack, kStack, kTop, kDepth, kFragment})
    EXPECT_EQ(f.caller.call(id, {f.slot}), mismatch) << builtin_name(id);
  // A type mismatch fails the call itself and is not also reported to the host as a router error.
  EXPECT_TRUE(f.caller.host.router_errors.empty());
}

// A table whose every value decodes into one fixed state, for states the
// real slot decoder refuses to produce.
class FixedStateLink final : public RouteTableLink {
 public:
  // The link holds its own copy of the state, so a test that edits its RouterState afterwards must
  // build a new link to see the change.
  explicit FixedStateLink(RouterState state) : state_(std::move(state)) {}
  std::string canonical_url(std::string_view url) override { return std::string(url); }
  // The value is ignored, which lets any text stand for a router in the calls below.
  std::optional<RouterState> router_from_slot(const Value&) override { return state_; }
  Value router_to_slot(const RouterState&) override { return Value::text("encoded"); }
  std::optional<Visit> entry_from_value(const Value&) override { return std::nullopt; }
  // An entry is encoded as its bare URL, so kTop answers "/" here and not a list of fields.
  Value entry_to_value(const Visit& visit) override { return Value::text(visit.url); }
  RouterOutcome change(RouterChange, RouterState state, std::string_view) override {
    return RouterOutcome{std::move(state), std::nullopt};
  }
  std::string query_param_value(std::string_view, std::string_view) override { return {}; }

 private:
  RouterState state_;
};

TEST(RouterBuiltins, ASelectedTabThatNamesNoTabHasAnEmptyStack) {
  RouterState state;
  state.tab = "settings";
  state.tabs.push_back(Tab{"home", {Visit{0, "home", "/", "home", {}, ""}}});
  FixedStateLink link(state);
  BuiltinCaller c;
  c.host.routes = &link;
  const Value router = txt("any");
  // There is no visit to hand back, so top is an error, while depth, stack and params have natural
  // empty answers.
  EXPECT_EQ(c.call(kTop, {router}), "TypeMismatch { pc: 7, op: 33 }");
  EXPECT_EQ(c.call(kDepth, {router}), "= 0");
  EXPECT_EQ(c.call(kStack, {router}), "= []");
  EXPECT_EQ(c.call(kParams, {router, txt("id")}), "= []");
  // The first tab of the selected name holds the stack.
  state.tab = "home";
  // The second "home" is empty, so a depth of 1 proves that the first was chosen; the second would
  // give 0.
  state.tabs.push_back(Tab{"home", {}});
  FixedStateLink twice(state);
  c.host.routes = &twice;
  EXPECT_EQ(c.call(kDepth, {router}), "= 1");
  EXPECT_EQ(c.call(kTop, {router}), "= \"/\"");
}

TEST(RouterBuiltins, FrameAndMeasureAreTheHostsAnswers) {
  BuiltinCaller c;
  // Answers are stored by builtin id. Only kFrame gets one, so kMeasure takes the host's failure
  // path.
  c.host.geometry_answers[kFrame] = Value::record({num(1), num(2), num(30), num(40)});
  EXPECT_EQ(c.call(kFrame, {txt("card")}), "= [1,2,30,40]");
  // The host does not know measure: its own error is the call's.
  EXPECT_EQ(c.call(kMeasure, {txt("card")}), "Malformed { pc: 7 }");
  // The failed call is logged too, which shows that both questions reached the host and in which
  // order.
  const std::vector<fakes::FakeEvalHost::Call> asked = {{Op::Geometry, {kFrame, 1, 7}},
                                                        {Op::Geometry, {kMeasure, 1, 7}}};
  EXPECT_EQ(c.host.log, asked);
}

}  // namespace
}  // namespace telso
