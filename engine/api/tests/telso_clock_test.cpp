/*
 * Tests the clock, wake and take exports of a session whose Engine is put together by hand from
 * fakes. A test schedules timers in the dispatcher, asks for a deadline, and hands the armed
 * deadline back in a wake, which drains the queue and runs the timer. An arm identity ties a wake
 * to its arming, so old deadlines are recognised as stale. The other tests cover what the host
 * takes out: identifiers, clipboard texts, commands and window intents. Armed deadlines and
 * identifier cursors belong to the caller and must be released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/session_clock.h"
#include "engine/core-plan/core_host.h"
#include "engine/skeleton/fakes/fake_scene_publisher.h"
#include "engine/skeleton/fakes/fake_session_dispatcher.h"

namespace telso {
namespace {

std::string taken_error(TelsoEngine* s) {
  size_t length = 0;
  const uint8_t* text = telso_clock_shown_error(s, &length);
  return std::string(reinterpret_cast<const char*>(text), length);
}

// A booted session over fakes: a host record, a publisher and a dispatcher
// whose timers the test schedules.
struct ClockExports : ::testing::Test {
  Engine engine;
  std::shared_ptr<fakes::FakeSessionDispatcher> dispatcher =
      std::make_shared<fakes::FakeSessionDispatcher>();
  // This pointer and host only observe; the engine owns both objects, so they are valid as long as
  // the fixture's engine keeps them.
  fakes::FakeScenePublisher* publisher = nullptr;
  CoreHost* host = nullptr;

  void SetUp() override {
    engine.session_id = 9;
    // The running part has to exist before its plan and core can be set. An Engine without it
    // serves in these tests as the session that did not boot.
    engine.running.emplace();
    engine.running->plan = std::make_shared<Plan>();
    engine.running->core = std::make_unique<CoreState>();
    auto h = std::make_shared<CoreHost>();
    host = h.get();
    engine.running->core->host_context = h;
    auto p = std::make_unique<fakes::FakeScenePublisher>(9, 1);
    // Taken before the move below, which leaves p empty.
    publisher = p.get();
    engine.publication.publisher = std::move(p);
    engine.dispatcher = dispatcher;
  }
  // The handle points at the fixture's own member, so it must not be passed to an export that
  // frees sessions.
  TelsoEngine* s() { return to_handle(&engine); }

  // One answer of the deadline export. The -1 values show when an output was not written, and a
  // non-null armed has to be released by the test.
  struct Armed {
    int answer = 0;
    double due = -1;
    double leeway = -1;
    TelsoArmedDeadline* armed = nullptr;
  };
  Armed deadline(double now) {
    Armed a;
    a.answer = telso_clock_shown_deadline(s(), &a.due, &a.leeway, &a.armed, now);
    return a;
  }
};

// The leeway is a tenth of due minus now, with the tolerance, 0 here, as its lower bound. Due 50
// at 0 gives 5; due 10 at 20 gives -1, which is raised to 0.
TEST_F(ClockExports, TheLeewayIsATenthOfTheWaitAndNeverBelowTheTolerance) {
  struct Case {
    double due;
    double now;
    double leeway;
  };
  const Case cases[] = {
      {50, 0, 5},
      {10, 20, 0},            // already past: the tolerance
      {50, std::nan(""), 0},  // a NaN operand is ignored
      {1000, 0, 100},
  };
  for (const Case& c : cases) {
    dispatcher->due = {{c.due, kDueTimer, 0}};
    Armed a = deadline(c.now);
    ASSERT_EQ(a.answer, 1) << c.due;
    EXPECT_EQ(a.due, c.due);
    EXPECT_EQ(a.leeway, c.leeway) << c.due << " at " << c.now;
    ASSERT_NE(a.armed, nullptr);
    EXPECT_EQ(a.armed->deadline, c.due);
    EXPECT_EQ(a.armed->session, 9u);
    telso_armed_deadline_release(a.armed);
  }
  // Asking leaves a mark on the clock.
  EXPECT_TRUE(engine.clock.deadline_asked);
}

TEST_F(ClockExports, NoDeadlineIsHandedOutWhenNothingIsDueOrTheModeSaysSo) {
  Armed a = deadline(0);
  EXPECT_EQ(a.answer, 0);
  EXPECT_EQ(a.armed, nullptr);
  dispatcher->due = {{10, kDueTimer, 0}};
  // With the same timer due, modes 1 and 3 hand out nothing while mode 2 below does, so the mode
  // alone decides.
  for (std::uint8_t mode : {1, 3}) {
    engine.clock.clock_mode = mode;
    a = deadline(0);
    EXPECT_EQ(a.answer, 0);
    EXPECT_EQ(a.armed, nullptr);
  }
  engine.clock.clock_mode = 2;
  a = deadline(0);
  EXPECT_EQ(a.answer, 1);
  telso_armed_deadline_release(a.armed);

  // A session that did not boot answers false and keeps its error.
  Engine unbooted;
  unbooted.pending_error = "boot refused";
  // A non-null starting value that is never a real deadline; the call must replace it with null
  // even though it answers 0.
  TelsoArmedDeadline* armed = reinterpret_cast<TelsoArmedDeadline*>(&unbooted);
  double due = 0, leeway = 0;
  EXPECT_EQ(telso_clock_shown_deadline(to_handle(&unbooted), &due, &leeway, &armed, 0), 0);
  EXPECT_EQ(armed, nullptr);
  EXPECT_EQ(unbooted.pending_error, "boot refused");
}

// Sameness rests on the arm identity and not on the time: deadlines of 10 and 20 asked for without
// a wake between them count as the same arming.
TEST_F(ClockExports, DeadlinesOfOneArmingAreTheSameUntilTheWake) {
  dispatcher->due = {{10, kDueTimer, 0}};
  Armed first = deadline(0);
  dispatcher->due = {{20, kDueTimer, 0}};
  Armed second = deadline(0);
  ASSERT_EQ(first.answer, 1);
  ASSERT_EQ(second.answer, 1);
  EXPECT_NE(first.armed->deadline, second.armed->deadline);
  EXPECT_EQ(telso_armed_deadline_same(first.armed, second.armed), 1);

  uint8_t pump = 9;
  // The wake comes at 25, after the deadline of 20, so it is accepted and asks for a pump. It also
  // ends the arming, which is why the next identity is one higher.
  EXPECT_EQ(telso_clock_shown_wake(s(), second.armed, &pump, 25), 1);
  EXPECT_EQ(pump, 1);
  dispatcher->due = {{30, kDueTimer, 0}};
  Armed third = deadline(25);
  EXPECT_EQ(third.armed->arm_identity, first.armed->arm_identity + 1);
  EXPECT_EQ(telso_armed_deadline_same(first.armed, third.armed), 0);
  for (auto* a : {first.armed, second.armed, third.armed}) telso_armed_deadline_release(a);
}

double clock_at_five() {
  return 5;
}

TEST_F(ClockExports, ANewLiveClockArmsAfreshAndAFixedReadingRefusesOne) {
  dispatcher->due = {{10, kDueTimer, 0}};
  Armed first = deadline(0);
  ASSERT_EQ(first.answer, 1);
  // Changing the clock ends the arming as a wake does, since a deadline reckoned on the old clock
  // means nothing on the new one.
  ASSERT_EQ(telso_clock_shown_live_clock(s(), clock_at_five), 1);
  Armed second = deadline(0);
  ASSERT_EQ(second.answer, 1);
  EXPECT_EQ(second.armed->arm_identity, first.armed->arm_identity + 1);
  EXPECT_EQ(telso_armed_deadline_same(first.armed, second.armed), 0);
  for (auto* a : {first.armed, second.armed}) telso_armed_deadline_release(a);

  // With a fixed reading set, the same call that succeeded above is refused and leaves a text in
  // pending_error.
  engine.clock.fixed_reading = 3;
  EXPECT_EQ(telso_clock_shown_live_clock(s(), clock_at_five), 0);
  EXPECT_EQ(engine.pending_error,
            "live clock Ended; select a live clock when building the session");
}

TEST_F(ClockExports, WakesAreAcceptedStaleOrRefused) {
  dispatcher->due = {{10, kDueTimer, 0}};
  Armed a = deadline(0);
  ASSERT_EQ(a.answer, 1);
  // Copies of the valid deadline with one field changed, so each stale row fails for a single
  // reason.
  TelsoArmedDeadline other_session = *a.armed;
  other_session.session = 4;
  TelsoArmedDeadline other_arming = *a.armed;
  other_arming.arm_identity += 7;
  struct Case {
    const char* what;
    TelsoArmedDeadline deadline;
    double now;
    int answer;
    const char* error;
  };
  // A stale wake answers 1 without an error, because a late timer is normal for the host. A wake
  // before its deadline of 10, or at a time that is not a number, answers 0 with a text. Neither
  // kind runs a step or asks for a pump.
  const Case cases[] = {
      {"another session", other_session, 10, 1, ""},
      {"another arming", other_arming, 10, 1, ""},
      {"early", *a.armed, 5, 0, "wake AppRefused; inspect the clock input and queue"},
      {"not a number", *a.armed, std::nan(""), 0,
       "wake AppRefused; inspect the clock input and queue"},
  };
  for (const Case& c : cases) {
    uint8_t pump = 9;
    EXPECT_EQ(telso_clock_shown_wake(s(), &c.deadline, &pump, c.now), c.answer) << c.what;
    EXPECT_EQ(pump, 0) << c.what;
    EXPECT_EQ(taken_error(s()), c.error) << c.what;
    EXPECT_TRUE(dispatcher->steps.empty()) << c.what;
  }

  uint8_t pump = 0;
  // At 12 the deadline of 10 has passed: the timer runs and the plan's clock moves to the time of
  // the wake, not to the deadline.
  EXPECT_EQ(telso_clock_shown_wake(s(), a.armed, &pump, 12), 1);
  EXPECT_EQ(pump, 1);
  EXPECT_EQ(dispatcher->ran.size(), 1u);
  EXPECT_EQ(plan_clock(engine), 12);
  // Handed back again it is stale: true, nothing runs.
  pump = 9;
  EXPECT_EQ(telso_clock_shown_wake(s(), a.armed, &pump, 20), 1);
  EXPECT_EQ(pump, 0);
  EXPECT_EQ(dispatcher->steps.size(), 1u);

  // The same stale deadline was answered with 1 just before, so the mode is judged ahead of
  // staleness.
  engine.clock.clock_mode = 3;
  EXPECT_EQ(telso_clock_shown_wake(s(), a.armed, &pump, 20), 0);
  EXPECT_EQ(taken_error(s()), "wake AppRefused; inspect the clock input and queue");
  telso_armed_deadline_release(a.armed);
}

TEST_F(ClockExports, AWakeFirstPumpsWhatIsQueued) {
  dispatcher->due = {{10, kDueTimer, 0}};
  Armed a = deadline(0);
  SessionEvent back;
  back.input.payload = input::Back{};
  ASSERT_EQ(engine.ring.push(std::move(back)), SessionStatus::Queued);
  uint8_t pump = 0;
  EXPECT_EQ(telso_clock_shown_wake(s(), a.armed, &pump, 15), 1);
  EXPECT_EQ(pump, 1);
  // The queued input is the first call the dispatcher sees, ahead of the timer, and the ring is
  // empty afterwards.
  EXPECT_EQ(dispatcher->calls.front(), "input 3");
  EXPECT_TRUE(engine.ring.empty());
  telso_armed_deadline_release(a.armed);
}

TEST_F(ClockExports, AWakeOnASessionThatDidNotBootFailsWithTheBootText) {
  Engine unbooted;
  // Built on the stack and not by the engine, so it is not released.
  TelsoArmedDeadline armed{1, 0, 0, 0, 0, 0, 1};
  uint8_t pump = 9;
  EXPECT_EQ(telso_clock_shown_wake(to_handle(&unbooted), &armed, &pump, 1), 0);
  // The pump flag is written even when the wake fails, so a host never reads an old value.
  EXPECT_EQ(pump, 0);
  EXPECT_EQ(taken_error(to_handle(&unbooted)),
            "session did not boot; recreate it with a valid plan");
}

struct Reported {
  std::vector<std::string> calls;
};
void note_identifier(void* context, uint32_t key, uint32_t node, const uint8_t* text,
                     size_t length) {
  auto* r = static_cast<Reported*>(context);
  // Writes key@node=text, with a dash for null text so that a removed identifier differs from an
  // empty one.
  r->calls.push_back(std::to_string(key) + "@" + std::to_string(node) + "=" +
                     (text ? std::string(reinterpret_cast<const char*>(text), length) : "-"));
}

TEST_F(ClockExports, IdentifiersAreReportedWhenTheyChange) {
  publisher->version = 1;
  publisher->identifiers = {{1, 10, "save"}, {2, 11, "title"}};
  Reported r;
  // A null cursor starts a new one and reports the full set; later calls return the same cursor
  // and report only differences.
  TelsoIdentifierCursor* cursor = telso_clock_shown_identifiers(s(), nullptr, &r, note_identifier);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"1@10=save", "2@11=title"}));

  r.calls.clear();
  EXPECT_EQ(telso_clock_shown_identifiers(s(), cursor, &r, note_identifier), cursor);
  EXPECT_TRUE(r.calls.empty());  // same output version

  // The version has to change along with the list, because an equal version reports nothing.
  publisher->version = 2;
  publisher->identifiers = {{1, 10, "save"}, {3, 12, "field"}};
  EXPECT_EQ(telso_clock_shown_identifiers(s(), cursor, &r, note_identifier), cursor);
  // Key 1 is unchanged and stays silent, key 3 is new, and key 2 is gone, reported last with node
  // 0 and no text.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"3@12=field", "2@0=-"}));

  // A session that did not boot answers the cursor as it is.
  Engine unbooted;
  r.calls.clear();
  EXPECT_EQ(telso_clock_shown_identifiers(to_handle(&unbooted), cursor, &r, note_identifier),
            cursor);
  EXPECT_TRUE(r.calls.empty());
  telso_identifier_cursor_free(cursor);
  telso_identifier_cursor_free(nullptr);
}

void note_text(void* context, const uint8_t* text, size_t length) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(text),
                                                                length);
}

TEST_F(ClockExports, ClipboardTextsAreTheCopyCallsWithOneTextArgument) {
  // Only a single text, bare or as the sole field of a record, is passed on. The other copyText
  // calls are still taken out of the list, so six commands give two texts and leave just blur.
  host->pending_commands = {
      {"copyText", {Value::text("first")}},
      {"blur", {}},
      {"copyText", {Value::record({Value::text("wrapped")})}},
      {"copyText", {Value::text("a"), Value::text("b")}},
      {"copyText", {Value::number(3)}},
      {"copyText", {Value::record({Value::text("x"), Value::text("y")})}},
  };
  telso_clock_shown_take_clipboard(s(), nullptr, nullptr);  // no callback: nothing taken
  EXPECT_EQ(host->pending_commands.size(), 6u);
  std::vector<std::string> texts;
  telso_clock_shown_take_clipboard(s(), &texts, note_text);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "wrapped"}));
  ASSERT_EQ(host->pending_commands.size(), 1u);
  EXPECT_EQ(host->pending_commands[0].name, "blur");
  telso_clock_shown_take_clipboard(nullptr, &texts, note_text);
}

void note_item(void* context, uint32_t kind, uint32_t argument) {
  static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->emplace_back(kind, argument);
}

TEST_F(ClockExports, TakeTurnsPlanCommandsIntoHostCommandsAfterSettlingGeometry) {
  // Gives the name save the number 21, which the focus command must be turned into.
  publisher->target_numbers = {{"save", 21}};
  host->pending_commands = {{"focus", {Value::text("save")}}, {"blur", {}}, {"other", {}}};
  EXPECT_EQ(telso_clock_shown_take(s()), nullptr);  // nothing to publish
  EXPECT_EQ(dispatcher->calls, std::vector<std::string>{"settle_geometry"});
  // The unknown command stays in the list, while focus and blur have become host commands.
  EXPECT_EQ(host->pending_commands.size(), 1u);
  std::vector<std::pair<uint32_t, uint32_t>> items;
  EXPECT_EQ(telso_clock_shown_take_host_commands(s(), &items, note_item), 2u);
  // Focus arrives as kind 2 with the looked-up number and blur as kind 3 with 0, in the order the
  // plan issued them.
  EXPECT_EQ(items, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 21}, {3, 0}}));

  dispatcher->geometry_failure = "geometry refused; re-lay out";
  // With a frame requested, a null result can be blamed on the geometry failure and not on there
  // being nothing to publish.
  engine.publication.frame_requested = true;
  EXPECT_EQ(telso_clock_shown_take(s()), nullptr);
  EXPECT_EQ(taken_error(s()), "geometry refused; re-lay out");
}

TEST_F(ClockExports, TakingAnIntentAppliesTheFenceFirst) {
  engine.app = std::make_shared<TelsoApp>(nullptr);
  engine.location.fence_intents = true;
  // Carries epoch 0, which becomes older than the app's once the fence below raises it to 1.
  engine.window_intents.push_back({"/queued", std::nullopt, 0, false});
  {
    // The block releases the fence before the export runs, which has to read it.
    auto fence = engine.app->fence.lock();
    ASSERT_TRUE(fence.ok());
    (*fence)->location = "/inbox";
    engine.app->auth_epoch.store(1);
  }
  const uint8_t* location = nullptr;
  // Set to 9 so that the 0 expected later is known to have been written.
  size_t location_length = 9;
  uint8_t flag = 0;
  uint64_t epoch = 0;
  EXPECT_EQ(telso_clock_shown_take_window_intent(s(), &location, &location_length, nullptr, nullptr,
                                                 &flag, &epoch),
            1);
  // The queued intent was older than the fence: what comes out is the
  // fence's own, stamped with the new epoch.
  EXPECT_EQ(location_length, 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(epoch, 1u);
  EXPECT_EQ(dispatcher->calls, std::vector<std::string>{"navigate /inbox"});
  // The fence produced one intent and no more. Null outputs are accepted here.
  EXPECT_EQ(telso_clock_shown_take_window_intent(s(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr),
            0);
}

TEST(ProcessStartExport, IsBeforeNowAndAfterTheEpoch) {
  const double start = telso_process_start();
  EXPECT_GT(start, 0);
  // The current time is cut to whole seconds while the start may hold a fraction: a start of 100.7
  // compares with 100, so one second is added.
  EXPECT_LE(start, static_cast<double>(std::time(nullptr)) + 1);
}

}  // namespace
}  // namespace telso
