/*
 * Drives plan commands through the two steps that lead to the host: run_host_command turns pending
 * commands into requests, and resolve_host_requests turns those into host commands made of kind
 * and argument pairs. A hand-built session with a fake publisher supplies the node numbers. The
 * tests compare the resulting pairs, what stays pending, and where a colour scheme is stored.
 */
#include "engine/core-engine/host_commands.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/skeleton/fakes/fake_scene_publisher.h"

namespace telso {
namespace {

using Items = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Value text(std::string_view t) {
  return Value::text(t);
}
Value number(double d) {
  return Value::number(d);
}

// Float arguments travel as their bit pattern in a 32-bit item, so 0.5f is expected as 0x3F000000.
std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// The host and publisher pointers are borrowed: the session's core state and publication own the
// objects, so neither may be replaced while a test still uses the pointers.
struct HostCommands : ::testing::Test {
  Engine session;
  CoreHost* host = nullptr;
  fakes::FakeScenePublisher* publisher = nullptr;

  void SetUp() override {
    session.session_id = 9;
    session.running.emplace();
    session.running->core = std::make_unique<CoreState>();
    auto h = std::make_shared<CoreHost>();
    host = h.get();
    session.running->core->host_context = h;
    auto p = std::make_unique<fakes::FakeScenePublisher>(9, 1);
    publisher = p.get();
    // Target names a command may use, with the node numbers the host reads for them; a name absent
    // here, such as "gone", counts as not shown.
    publisher->target_numbers = {{"save", 21}, {"photo", 30}, {"list", 40}};
    publisher->node_numbers[{5, 1}] = 12;
    session.publication.publisher = std::move(p);
  }

  // The items the host reads for the given plan commands, one list per
  // command.
  std::vector<Items> run(std::vector<PlanCommand> commands,
                         std::optional<CoreNodeName> source = std::nullopt) {
    // Replaces whatever an earlier call left pending, so the rows of a table do not affect each
    // other.
    host->pending_commands = std::move(commands);
    run_host_command(session, source);
    // Must follow run_host_command, because it works on the requests queued there.
    resolve_host_requests(session);
    std::vector<Items> out;
    for (const HostCommand& c : session.host_commands) {
      Items items;
      for (const auto& item : c.items) items.emplace_back(item.kind, item.argument);
      out.push_back(std::move(items));
    }
    // Without this the next call would return these commands again.
    session.host_commands.clear();
    return out;
  }
};

TEST_F(HostCommands, EachCheckedCommandBecomesTheItemsTheHostReads) {
  // An opacity out of range is sent as NaN. The test compares bits because NaN never equals itself
  // as a float.
  const float nan_opacity = std::nanf("");
  struct Case {
    const char* what;
    PlanCommand command;
    std::vector<Items> expected;
  };
  // An empty expected list means that no command reaches the host. Scroll into view packs its
  // options into the item kind: unrecognised values give 16 + 12 = 28, while end, center and
  // smooth give 16 + 2 + 4 + 16 = 38. A URL is sent as decoded characters between items 57 and 59,
  // so the two bytes of é become the single item 0xE9. A share that cannot go ahead still sends
  // item 15, with argument 0; a successful one ends with argument 1 and leaves out pictures that
  // are not shown.
  const Case cases[] = {
      {"blur", {"blur", {}}, {{{3, 0}}}},
      {"focus a target", {"focus", {text("save")}}, {{{2, 21}}}},
      {"focus the window", {"focus", {}}, {{{5, 0}}}},
      {"focus an empty target", {"focus", {text("")}}, {}},
      {"focus a target not shown", {"focus", {text("gone")}}, {}},
      {"select", {"selectText", {text("save")}}, {{{60, 21}}}},
      {"select with two", {"selectText", {text("save"), text("x")}}, {}},
      {"hide", {"hideWindow", {}}, {{{6, 0}}}},
      {"hide with an argument", {"hideWindow", {number(1)}}, {}},
      {"exit fullscreen", {"exitFullscreen", {}}, {{{8, 0}}}},
      {"opacity", {"setWindowOpacity", {number(0.5)}}, {{{7, bits(0.5f)}}}},
      {"opacity out of range", {"setWindowOpacity", {number(1.5)}}, {{{7, bits(nan_opacity)}}}},
      {"opacity as text", {"setWindowOpacity", {text("1")}}, {}},
      {"scheme between spaces", {"setScheme", {text("  Dark ")}}, {{{1, 2}}}},
      {"scheme empty", {"setScheme", {text("")}}, {{{1, 0}}}},
      {"scheme system", {"setScheme", {text("SYSTEM")}}, {{{1, 0}}}},
      {"scheme light", {"setScheme", {text("light")}}, {{{1, 1}}}},
      {"scheme unknown", {"setScheme", {text("sepia")}}, {}},
      {"scroll into view, other values",
       {"scrollIntoView", {text("save"), number(7), number(7), number(7)}},
       {{{28, 21}}}},
      {"scroll into view, end center smooth",
       {"scrollIntoView", {text("save"), text("end"), text("center"), text("smooth")}},
       {{{16 + 2 + 4 + 16, 21}}}},
      {"scroll into view, three arguments",
       {"scrollIntoView", {text("save"), text("end"), text("end")}},
       {}},
      {"scroll by",
       {"scrollBy", {text("list"), number(1.5), number(-2)}},
       {{{54, 40}, {55, bits(1.5f)}, {56, bits(-2.0f)}}}},
      {"scroll by an overflowing amount",
       {"scrollBy", {text("list"), number(1e300), number(0)}},
       {}},
      {"open a URL", {"openURL", {text("h\xC3\xA9")}}, {{{57, 0}, {58, 'h'}, {58, 0xE9}, {59, 0}}}},
      {"open a URL that is not text", {"openURL", {number(3)}}, {}},
      {"share with three arguments", {"share", {text("T"), text(""), text("u")}}, {{{15, 0}}}},
      {"share with an empty URL",
       {"share", {text("T"), text(""), text(""), Value::none()}},
       {{{15, 0}}}},
      {"share with an empty picture list",
       {"share", {text("T"), text(""), number(0), Value::list({})}},
       {{{15, 0}}}},
      {"share a title and pictures",
       {"share", {text("T"), number(1), text("u"), Value::list({text("photo"), text("gone")})}},
       {{{53, 0}, {11, 'T'}, {13, 'u'}, {14, 30}, {15, 1}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({c.command}), c.expected) << c.what;
  }
}

TEST_F(HostCommands, AShareCarriesTheNodeWhoseHandlerIssuedIt) {
  // Item 10 carries 12, the number the fixture gives node {5, 1}, and 84 is the letter T. The URL
  // is a number here and is just left out, whereas an empty text URL makes the share fail in the
  // table above.
  const std::vector<Items> expected = {{{10, 12}, {11, 84}, {15, 1}}};
  EXPECT_EQ(run({{"share", {text("T"), text(""), number(0), Value::none()}}}, CoreNodeName{5, 1}),
            expected);
}

TEST_F(HostCommands, CommandsOfOtherTakersStayPendingInOrder) {
  const std::vector<Items> expected = {{{3, 0}}, {{5, 0}}};
  // The openURL and scrollBy calls have the wrong number of arguments, so they are left pending
  // just like writeText, a name this step does not handle. Taking blur and focus from between them
  // must not reorder the rest.
  EXPECT_EQ(run({{"openURL", {text("a"), text("b")}},
                 {"blur", {}},
                 {"scrollBy", {text("list"), number(1)}},
                 {"writeText", {text("x")}},
                 {"focus", {}}}),
            expected);
  ASSERT_EQ(host->pending_commands.size(), 3u);
  EXPECT_EQ(host->pending_commands[0].name, "openURL");
  EXPECT_EQ(host->pending_commands[1].name, "scrollBy");
  EXPECT_EQ(host->pending_commands[2].name, "writeText");
  // Taking by name removes the command from the pending list, which shrinks from three to two.
  EXPECT_EQ(take_plan_commands(*host, "writeText").size(), 1u);
  EXPECT_EQ(host->pending_commands.size(), 2u);
}

TEST_F(HostCommands, AScrollIntoViewIsPrecededByTheInsetsOfItsChain) {
  // Each entry of the chain becomes its own command of five items, 48 for the node and 49 to 52
  // for its insets, with the target's own entry first. A negative inset travels in two's
  // complement, so -64 is sent as 0xFFFFFFC0. The scroll itself comes last.
  ScrollInsets own{21, {64, 0, -64, 0}};
  ScrollInsets container{40, {0, 128, 0, 0}};
  publisher->insets[21] = {own, container};
  const std::vector<Items> expected = {
      {{48, 21}, {49, 64}, {50, 0}, {51, static_cast<std::uint32_t>(-64)}, {52, 0}},
      {{48, 40}, {49, 0}, {50, 128}, {51, 0}, {52, 0}},
      {{16 + 12, 21}},
  };
  EXPECT_EQ(run({{"scrollIntoView", {text("save"), text("x"), text("y"), text("z")}}}), expected);
}

TEST_F(HostCommands, APositionedScrollIntoViewIsReadFromItsPosition) {
  HostRequest r;
  r.kind = HostRequestKind::ScrollIntoView;
  r.position_flag = true;
  r.position = 2.0f;
  r.node = 7;
  const HostCommand c = expand_host_command(r);
  ASSERT_EQ(c.items.size(), 1u);
  // The kind is the position's bits with the exponent bits flipped: 2.0f is 0x40000000, which
  // gives 0x3F800000.
  EXPECT_EQ(c.items[0].kind, bits(2.0f) ^ 0x7F800000u);
  EXPECT_EQ(c.items[0].argument, 7u);
  // The position flag is still set from above, yet the kind is plain 1, so the flag does not
  // affect a scheme record.
  r.kind = HostRequestKind::SchemeRecord;
  r.scheme = ColourScheme::Dark;
  EXPECT_EQ(expand_host_command(r).items[0].kind, 1u);
}

TEST_F(HostCommands, InsetsAlreadyQueuedBeforeResolutionStop) {
  HostRequest insets;
  insets.kind = HostRequestKind::ScrollInsets;
  session.host_requests.push_back(insets);
  // Inset requests are added during resolution itself, so one that is already queued breaks the
  // expected order and ends the process. The death test runs the call in a child process, which
  // keeps the test program alive.
  EXPECT_DEATH(resolve_host_requests(session),
               "internal error: entered unreachable code: insets resolve after projection");
}

TEST_F(HostCommands, NothingIsTakenBeforeBoot) {
  Engine unbooted;
  // This session has no running state, so the call must return without queuing a request.
  run_host_command(unbooted, std::nullopt);
  EXPECT_TRUE(unbooted.host_requests.empty());
}

// Wake counts by window; each target's context points at its index in this array.
int g_wakes[3] = {0, 0, 0};
void count_wake(void* context) {
  ++g_wakes[*static_cast<int*>(context)];
}

TEST_F(HostCommands, TheSchemeIsTheApplicationsAndWakesTheOtherOpenWindows) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  // Static, so the context pointers stay valid for as long as any wake target holds them.
  static int ids[3] = {0, 1, 2};
  auto self = std::make_shared<WakeTarget>(&ids[0], count_wake, nullptr);
  auto open = std::make_shared<WakeTarget>(&ids[1], count_wake, nullptr);
  auto closed = std::make_shared<WakeTarget>(&ids[2], count_wake, nullptr);
  closed->close();
  {
    // The guard is released at the end of this block, before the command runs and looks through
    // the same registry for windows to wake.
    auto windows = session.app->windows.lock();
    ASSERT_TRUE(windows.ok());
    (**windows)[9] = {std::nullopt, self};
    (**windows)[10] = {std::nullopt, open};
    (**windows)[11] = {std::nullopt, closed};
  }
  EXPECT_EQ(run({{"setScheme", {text("dark")}}}), (std::vector<Items>{{{1, 2}}}));
  EXPECT_EQ(session.app->colour_scheme.load(), 2);
  // Window 9 has this session's own id and is not woken; window 11 stays at zero because its
  // target was closed.
  EXPECT_EQ(g_wakes[0], 0);
  EXPECT_EQ(g_wakes[1], 1);
  EXPECT_EQ(g_wakes[2], 0);
  // The application holds the scheme here, so the session's own setting keeps its default.
  EXPECT_EQ(session.window.colour_scheme, ColourScheme::Automatic);
}

TEST_F(HostCommands, WithoutASharedApplicationTheSessionKeepsTheScheme) {
  run({{"setScheme", {text("light")}}});
  // With no application record to hold it, the same command writes to the session's window
  // instead.
  EXPECT_EQ(session.window.colour_scheme, ColourScheme::Light);
}

}  // namespace
}  // namespace telso
