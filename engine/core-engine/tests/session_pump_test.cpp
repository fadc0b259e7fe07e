/*
 * Covers the loop that takes events off a session's ring and decides whether each one runs. Tests
 * push an event, pop it and read the status, the fake dispatcher's calls and the journal to see
 * how far it got. For time, arm_clock gives the host a deadline, a wake event brings it back, and
 * due work runs before the clock moves on to the wake's time. The last tests cover a fence that
 * moves under a session, and the clock as a delivery sees it.
 */
#include "engine/core-engine/session_pump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-engine/session_delivery_host.h"
#include "engine/core-plan/core_host.h"
#include "engine/skeleton/fakes/fake_data_book.h"
#include "engine/skeleton/fakes/fake_scene_publisher.h"
#include "engine/skeleton/fakes/fake_session_dispatcher.h"

namespace telso {
namespace {

using fakes::FakeScenePublisher;

// The input time of 40 matters in two places: it is the clock a journal entry shows, and the time
// due work must catch up with before the input runs.
SessionEvent event_of(SessionInput::Payload payload, std::uint8_t targeted = 1) {
  SessionEvent event;
  event.input.payload = std::move(payload);
  event.targeted = targeted;
  event.input_time = 40;
  return event;
}

// The wrapper has its own revision, apart from the one inside a submit or native event, so a test
// can make the two disagree.
SessionEvent aimed(SessionInput::Payload inner, std::uint64_t revision = 1,
                   std::uint32_t generation = 1) {
  auto wrapped = std::make_unique<SessionInput>();
  wrapped->payload = std::move(inner);
  return event_of(input::Targeted{std::move(wrapped), revision, generation});
}

// Kept outside the fixture because live_clock takes no arguments. It holds its value from one test
// to the next, so a test sets it before the clock is read.
double g_live_reading = 0;
double live_clock() {
  return g_live_reading;
}

// The session starts unbooted. Until boot() runs, host and publisher are null, so show() and the
// clock checks need it first; afterwards both point into objects the session owns.
struct Pump : ::testing::Test {
  Engine session;
  fakes::FakeSessionDispatcher dispatcher;
  FakeScenePublisher* publisher = nullptr;
  CoreHost* host = nullptr;

  void push(SessionEvent event) {
    ASSERT_EQ(session.ring.push(std::move(event)), SessionStatus::Queued);
  }
  // A booted session with its host record and a publisher that shows
  // revision 1.
  void boot(bool routed = false) {
    session.session_id = 9;
    session.running.emplace();
    auto plan = std::make_shared<Plan>();
    // Having a router is what makes the plan a routed one, which matters for submits while a
    // change is waiting.
    if (routed) plan->router = 0;
    session.running->plan = plan;
    session.running->core = std::make_unique<CoreState>();
    auto h = std::make_shared<CoreHost>();
    host = h.get();
    session.running->core->host_context = h;
    auto p = std::make_unique<FakeScenePublisher>(9, 1);
    publisher = p.get();
    publisher->shown.insert(1);
    session.publication.publisher = std::move(p);
  }
  // Puts a node into revision 1 with the handle {node + 100, 1}, so the handlers of node 7 are
  // found under 107. The first mask says which checks pass on the revision shown, the second which
  // pass on a fresh publication.
  void show(std::uint32_t node, unsigned passes = FakeScenePublisher::kAllChecks,
            unsigned republished = FakeScenePublisher::kAllChecks) {
    publisher->targets.push_back({1, node, 1, {node + 100, 1}, passes, republished});
  }
  // Writes the location before the epoch, both under the lock, so a session that sees the new
  // epoch and then takes the lock finds the location that belongs to it.
  void move_fence(std::uint64_t epoch, std::string location) {
    auto guard = session.app->fence.lock();
    ASSERT_TRUE(guard.ok());
    (*guard)->location = std::move(location);
    session.app->auth_epoch.store(epoch);
  }
  // A deadline the host got for the next due item.
  ArmedDeadline armed() {
    auto deadline = arm_clock(session, dispatcher);
    EXPECT_TRUE(deadline.has_value());
    // Falls back to an empty deadline, so a failed expectation is reported without reading a
    // missing value.
    return deadline.value_or(ArmedDeadline{});
  }
  void push_wake(const ArmedDeadline& deadline, double now) {
    SessionEvent wake;
    wake.wake = deadline;
    wake.wake_time = now;
    push(std::move(wake));
  }
};

TEST_F(Pump, AnEmptyRingIsIdleAndDispatchesNothing) {
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Idle);
  // False means that nothing was run; the next test gets true after two inputs.
  EXPECT_FALSE(run_until_idle(session, dispatcher));
  EXPECT_TRUE(dispatcher.calls.empty());
  EXPECT_TRUE(session.journal.entries.empty());
}

TEST_F(Pump, EachInputIsDispatchedOnceInOrderAndJournalled) {
  push(event_of(input::Back{}, 0));
  push(event_of(input::DismissToVisit{4}, 0));
  dispatcher.answer = {SessionStatus::Accepted, 7};
  EXPECT_TRUE(run_until_idle(session, dispatcher));
  // The number is the kind of input, and the journal entry repeats it: 3 for Back, 4 for
  // DismissToVisit.
  EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"input 3", "input 4"}));
  ASSERT_EQ(session.journal.entries.size(), 2u);
  EXPECT_EQ(session.journal.entries[0].input.kind, 3u);
  EXPECT_EQ(session.journal.entries[1].input.kind, 4u);
  // Taken from the event's input time, not from the session's own clock, which has not moved.
  EXPECT_EQ(session.journal.entries[1].clock, 40);
  EXPECT_EQ(session.journal.mark, 7u);
  EXPECT_TRUE(session.ring.empty());
}

TEST_F(Pump, RefusedUntargetedInputsAreNeitherDispatchedNorJournalled) {
  // While this is set, each of the three inputs below is turned away with a status of its own.
  // Once it is cleared, a native event gets further and is dropped because it names no shown node.
  session.answers_shown_identity = true;
  push(event_of(input::Submit{}, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::AppRefused);
  push(event_of(input::Native{}, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::WrongSession);
  push(event_of(input::ClockAdvance{}, 0));  // not booted
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Ended);
  session.answers_shown_identity = false;
  input::Native unaimed;
  unaimed.native_kind = 28;  // must still reach a shown node
  push(event_of(unaimed, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Dropped);
  EXPECT_TRUE(dispatcher.calls.empty());
  EXPECT_TRUE(session.journal.entries.empty());
}

TEST_F(Pump, AimedPressesAndTextsReachOnlyNodesStillShown) {
  boot();
  show(3);
  show(4, FakeScenePublisher::pass(TargetCheck::Named));  // named, no longer shown
  struct Case {
    SessionInput::Payload inner;
    std::uint64_t revision;
    SessionStatus expected;
  };
  std::vector<Case> cases;
  cases.push_back({input::Press{3}, 1, SessionStatus::Accepted});
  cases.push_back({input::Text{"hi", 3}, 1, SessionStatus::Accepted});
  cases.push_back({input::Press{4}, 1, SessionStatus::Dropped});
  cases.push_back({input::Press{3}, 2, SessionStatus::Dropped});  // another revision
  cases.push_back({input::Back{}, 1, SessionStatus::Dropped});    // nothing to aim at
  for (auto& c : cases) {
    dispatcher.calls.clear();
    // The journal grows over the cases, so each is judged by the difference; the dispatcher's
    // record is cleared instead.
    const std::size_t journalled = session.journal.entries.size();
    push(aimed(std::move(c.inner), c.revision));
    EXPECT_EQ(pop_session_event(session, dispatcher), c.expected);
    const bool ran = c.expected == SessionStatus::Accepted;
    EXPECT_EQ(dispatcher.calls.size(), ran ? 1u : 0u);
    EXPECT_EQ(session.journal.entries.size(), journalled + (ran ? 1 : 0));
  }
}

TEST_F(Pump, AimedSubmitsNeedTheOptionAShownRevisionAndNoRefusal) {
  boot(/*routed=*/true);
  // The two masks disagree on purpose: the node takes the submit on the revision shown but not
  // after a fresh publication, so the result tells which of the two was asked.
  show(5, FakeScenePublisher::kAllChecks, 0);  // a fresh publication no longer takes it
  const input::Submit submit{{1, 5, 1}};
  push(aimed(submit));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::AppRefused);

  session.options.host_submits = true;
  push(aimed(submit));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);

  // While a change waits on a routed plan, the fresh publication decides.
  session.publication.frame_requested = true;
  push(aimed(submit));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Dropped);
  session.publication.frame_requested = false;

  session.publication.refusal_mark = true;
  push(aimed(submit));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Dropped);
  session.publication.refusal_mark = false;

  push(aimed(input::Submit{{2, 5, 1}}, 2));  // never shown
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Dropped);
  // Of the five submits only one got through. It counts as kind 8, the kind of the wrapper and not
  // of the submit inside it.
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"input 8"});
}

TEST_F(Pump, AimedNativeEventsFollowTheirKindsRules) {
  boot();
  show(6);
  // Node 7 passes only the Named and Live checks, so a plain event would not reach it. Its one
  // handler takes a drag leave, which lets the exit case through and not the drag end.
  show(7,
       FakeScenePublisher::pass(TargetCheck::Named) | FakeScenePublisher::pass(TargetCheck::Live));
  dispatcher.handlers.insert({107, kEventDragleave});
  auto native = [](std::uint32_t kind, std::uint32_t node) {
    input::Native n;
    n.native_kind = kind;
    n.target_revision = 1;
    n.target_node = node;
    n.target_generation = 1;
    return n;
  };
  struct Case {
    const char* what;
    input::Native event;
    std::uint64_t wrapper_revision;
    SessionStatus expected;
  };
  // Each event names revision 1 itself, so the wrapper revision of 2 is a mismatch and drops the
  // event even though node 6 is shown.
  const Case cases[] = {
      {"hover without the option", native(7, 6), 1, SessionStatus::AppRefused},
      {"key without the option", native(6, 6), 1, SessionStatus::AppRefused},
      {"a shown node", native(2, 6), 1, SessionStatus::Accepted},
      {"another revision than the wrapper's", native(2, 6), 2, SessionStatus::Dropped},
      {"unchecked kind on a node never shown", native(39, 99), 1, SessionStatus::Accepted},
      {"a node gone", native(2, 99), 1, SessionStatus::Dropped},
      {"an exit whose node only takes a leave", native(36, 7), 1, SessionStatus::Accepted},
      {"a drag end without its handler", native(31, 7), 1, SessionStatus::Dropped},
  };
  for (const Case& c : cases) {
    push(aimed(c.event, c.wrapper_revision));
    EXPECT_EQ(pop_session_event(session, dispatcher), c.expected) << c.what;
  }
  session.options.native_hover = true;
  session.options.native_keyboard = true;
  // Node 99 does not exist and the wrapper's revision does not match, yet these three kinds pass:
  // their option replaces the target check.
  for (std::uint32_t kind : {6u, 7u, 8u}) {
    push(aimed(native(kind, 99), 2));  // taken on the option alone
    EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted) << kind;
  }
  push(aimed(native(36, 7)));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  const auto& exit = std::get<input::Targeted>(session.journal.entries.back().input.input->payload);
  // Node 7 handles only a leave, so the exit pushed as kind 36 is filed as kind 35.
  EXPECT_EQ(std::get<input::Native>(exit.input->payload).native_kind, 35u);

  // After a refusal nothing that resolves its target gets through.
  session.publication.refusal_mark = true;
  push(aimed(native(2, 6)));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Dropped);
}

TEST_F(Pump, PasswordFieldsAreTellTextAreasApart) {
  struct Case {
    FieldAttributes field;
    bool password;
  };
  // The type is compared without regard to case and counts only on an input element. The third
  // value is consulted only when the second is absent, so "text" followed by "password" is not a
  // password field.
  const Case cases[] = {
      {{"input", "password", std::nullopt}, true},     {{"input", "PassWord", std::nullopt}, true},
      {{"input", std::nullopt, "password"}, true},     {{"input", "text", "password"}, false},
      {{"textarea", "password", std::nullopt}, false}, {{"input", "textarea", "password"}, false},
      {{"input", std::nullopt, std::nullopt}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_password_field(c.field), c.password) << c.field.element;
  }
}

TEST_F(Pump, SecretInputIsRecordedWithoutItsText) {
  boot();
  show(4);
  dispatcher.fields[4] = {"input", "password", std::nullopt};
  dispatcher.fields[5] = {"input", "text", std::nullopt};
  SessionEvent flagged = event_of(input::Text{"hunter2", 5}, 0);
  // Node 5 is an ordinary text field, so only this flag can blank the text. The third event types
  // into the same node without the flag and keeps its text.
  flagged.secret = 1;  // the host marked it
  push(std::move(flagged));
  push(aimed(input::Text{"hunter2", 4}));  // detected
  push(event_of(input::Text{"visible", 5}, 0));
  input::Report report;
  report.text = "typed";
  report.report_kind = 1;
  // A node with no known field is treated as secret. The range length is cleared along with the
  // text, as it would still tell how much was typed.
  report.node = 77;  // does not resolve
  report.range_length = 5;
  push(event_of(report, 0));
  run_until_idle(session, dispatcher);
  ASSERT_EQ(session.journal.entries.size(), 4u);
  auto text_of = [&](std::size_t i) {
    return std::get<input::Text>(session.journal.entries[i].input.input->payload).text;
  };
  EXPECT_EQ(text_of(0), "");
  // An aimed input holds its text one level down, inside the wrapper, and has to be blanked there
  // as well.
  const auto& kept = std::get<input::Targeted>(session.journal.entries[1].input.input->payload);
  EXPECT_EQ(std::get<input::Text>(kept.input->payload).text, "");
  EXPECT_EQ(text_of(2), "visible");
  const auto& recorded = std::get<input::Report>(session.journal.entries[3].input.input->payload);
  EXPECT_EQ(recorded.text, "");
  EXPECT_EQ(recorded.range_length, 0u);
}

TEST_F(Pump, TheClockAdvancesOnlyForwardAndWithinItsLimit) {
  boot();
  host->current_clock = 10;
  // A negative step is accepted but does nothing, so the clock stays at 10.
  EXPECT_TRUE(advance_clock(session, -5).ok());
  EXPECT_EQ(plan_clock(session), 10);
  EXPECT_FALSE(advance_clock(session, std::numeric_limits<double>::infinity()).ok());
  EXPECT_FALSE(advance_clock(session, std::nan("")).ok());
  // The limit itself can be reached: 10 + (limit - 10) lands on it. One unit more is refused and
  // leaves the clock where it was.
  EXPECT_TRUE(advance_clock(session, kClockLimit - 10).ok());
  EXPECT_EQ(plan_clock(session), kClockLimit);
  EXPECT_FALSE(advance_clock(session, 1).ok());
  EXPECT_EQ(plan_clock(session), kClockLimit);
}

TEST_F(Pump, LiveReadingsOutsideTheClocksRangeReadAsThePlanClock) {
  // With no live clock set there is no reading at all, which is not the same as a reading of 0.
  EXPECT_FALSE(read_host_clock(session).has_value());
  session.clock.active_clock = live_clock;
  g_live_reading = -3;
  EXPECT_EQ(read_host_clock(session), 0);  // before boot
  boot();
  host->current_clock = 50;
  // 10 is a valid number but lies behind the plan clock of 50; it reads as 50 too, so that time
  // does not run backwards.
  for (double r : {10.0, kClockLimit + 2, std::nan("")}) {
    g_live_reading = r;
    EXPECT_EQ(read_host_clock(session), 50) << r;
  }
  g_live_reading = 70;
  EXPECT_EQ(read_host_clock(session), 70);
}

TEST_F(Pump, TheEarliestDueItemWinsThenTheSmallerKindThenTheFirstCollected) {
  struct Case {
    std::vector<DueEntry> candidates;
    DueEntry expected;
  };
  const Case cases[] = {
      {{{5, kDuePoll, 0}, {5, kDueTimer, 3}}, {5, kDueTimer, 3}},
      {{{5, kDueTimer, 2}, {5, kDueTimer, 1}}, {5, kDueTimer, 1}},
      {{{9, kDueReady, 0}, {4, kDueLiveTime, 0}}, {4, kDueLiveTime, 0}},
      {{{-0.0, kDuePoll, 1}, {0.0, kDueTimer, 0}}, {-0.0, kDuePoll, 1}},
      {{{7, kDueLiveTime, 0}, {7, kDueLiveTime, 0}}, {7, kDueLiveTime, 0}},
  };
  for (const Case& c : cases) {
    const auto best = earliest_due(c.candidates);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->time, c.expected.time);
    // EXPECT_EQ takes -0.0 and 0.0 for the same number, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(best->time), std::signbit(c.expected.time));
    EXPECT_EQ(best->kind, c.expected.kind);
    EXPECT_EQ(best->id, c.expected.id);
  }
  EXPECT_FALSE(earliest_due({}).has_value());
}

TEST_F(Pump, TheNextDueItemComesFromTheBookTheTimersAndLiveTime) {
  boot();
  EXPECT_FALSE(next_due_work(session, dispatcher, false).has_value());
  auto book = std::make_unique<fakes::FakeDataBook>();
  fakes::FakeDataBook* fake_book = book.get();
  host->data_book = std::move(book);
  fake_book->due.push_back({30, kDuePoll, 2});
  dispatcher.due = {{20, kDueTimer, 1}};
  host->live_time[{4, 1}].deadline = 25;
  // A deadline that is not a number must be skipped, since comparing it with the others would give
  // no usable order.
  host->live_time[{5, 1}].deadline = std::nan("");
  host->live_time[{6, 1}];  // waits for nothing
  struct Step {
    std::uint8_t kind;
    double time;
  };
  const Step steps[] = {{kDueTimer, 20}, {kDueLiveTime, 25}, {kDuePoll, 30}};
  // The three sources hold 20, 25 and 30. Removing the winner each time uncovers the next: first
  // the timer, then live time, then the poll from the book.
  for (const Step& step : steps) {
    const auto next = next_due_work(session, dispatcher, false);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->kind, step.kind);
    EXPECT_EQ(next->time, step.time);
    // What ran leaves its source.
    if (step.kind == kDueTimer) dispatcher.due.clear();
    if (step.kind == kDueLiveTime) host->live_time[{4, 1}].deadline.reset();
  }
  EXPECT_EQ(next_deadline(session, dispatcher)->at, 30);
}

TEST_F(Pump, ArmingKeepsItsIdentityUntilAWakeAndDisarmsWhenNothingIsDue) {
  boot();
  EXPECT_FALSE(arm_clock(session, dispatcher).has_value());  // nothing due
  EXPECT_FALSE(session.clock.armed);
  dispatcher.due = {{10, kDueTimer, 0}};
  const ArmedDeadline first = armed();
  EXPECT_NE(first.reply_identity, 0u);
  EXPECT_EQ(first.session, 9u);
  EXPECT_EQ(first.deadline, 10);
  EXPECT_EQ(first.tolerance, 0);
  // Moving the due time from 10 to 20 before any wake changes the deadline and keeps the arm
  // identity. An accepted wake uses the identity up, so the next arming gets one more.
  dispatcher.due = {{20, kDueTimer, 0}};
  const ArmedDeadline again = armed();
  EXPECT_EQ(again.arm_identity, first.arm_identity);
  EXPECT_EQ(again.deadline, 20);
  push_wake(again, 25);
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  dispatcher.due = {{30, kDueTimer, 0}};
  EXPECT_EQ(armed().arm_identity, first.arm_identity + 1);
  dispatcher.due.clear();
  EXPECT_FALSE(arm_clock(session, dispatcher).has_value());
  EXPECT_FALSE(session.clock.armed);
}

TEST_F(Pump, ArmIdentitiesRunningOutStops) {
  boot();
  dispatcher.due = {{10, kDueTimer, 0}};
  // The next identity would wrap round and could repeat one already handed out, so the process
  // stops instead.
  session.clock.arm_counter = std::numeric_limits<std::uint64_t>::max();
  EXPECT_DEATH(arm_clock(session, dispatcher), "clock arm identities exhausted");
}

TEST_F(Pump, WakesAreCheckedAgainstTheArmedDeadline) {
  boot();
  host->current_clock = 5;
  dispatcher.due = {{10, kDueTimer, 0}};
  const ArmedDeadline deadline = armed();
  struct Case {
    const char* what;
    ArmedDeadline deadline;
    double now;
    std::optional<SessionStatus> expected;
  };
  // Each copy differs from the armed deadline in one field, so each status can be put down to one
  // check: the session, the tag or the arming.
  ArmedDeadline other_session = deadline;
  other_session.session = 8;
  ArmedDeadline other_tag = deadline;
  other_tag.tag ^= 1;
  ArmedDeadline other_arming = deadline;
  other_arming.arm_identity += 1;
  // The deadline is 10 with a tolerance of 0, so 9.5 is early and 10 is on time. There is no upper
  // bound short of the clock's limit: 400 still passes.
  const Case cases[] = {
      {"at the deadline", deadline, 10, std::nullopt},
      {"late", deadline, 400, std::nullopt},
      {"early", deadline, 9.5, SessionStatus::AppRefused},
      {"not a number", deadline, std::nan(""), SessionStatus::AppRefused},
      {"past the limit", deadline, kClockLimit * 2, SessionStatus::AppRefused},
      {"another session", other_session, 10, SessionStatus::WrongSession},
      {"another identity", other_tag, 10, SessionStatus::StaleGeneration},
      {"another arming", other_arming, 10, SessionStatus::OwnerGone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_wake(session, c.deadline, c.now), c.expected) << c.what;
  }
  session.clock.clock_mode = 3;
  EXPECT_EQ(check_wake(session, deadline, 10), SessionStatus::AppRefused);
  session.clock.clock_mode = 0;
  session.clock.armed = false;
  EXPECT_EQ(check_wake(session, deadline, 10), SessionStatus::OwnerGone);
  // Given the same session number, identity and armed clock, so that the missing boot is the only
  // thing left to refuse it.
  Engine unbooted;
  unbooted.session_id = 9;
  unbooted.shown = session.shown;
  unbooted.clock = session.clock;
  unbooted.clock.armed = true;
  EXPECT_EQ(check_wake(unbooted, deadline, 10), SessionStatus::Ended);
}

TEST_F(Pump, AWakeRunsWhatIsDueAndMovesTheClockToTheWakeTime) {
  boot();
  // All three are known when the wake comes at 35. Those at 10 and 12 run within a single clock
  // step, and the one at 50 is left.
  dispatcher.due = {{10, kDueTimer, 0}, {12, kDuePoll, 0}, {50, kDueTimer, 1}};
  const ArmedDeadline deadline = armed();
  push_wake(deadline, 35);
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  EXPECT_FALSE(session.clock.armed);
  ASSERT_EQ(dispatcher.ran.size(), 2u);
  EXPECT_EQ(dispatcher.ran[1].kind, kDuePoll);
  ASSERT_EQ(dispatcher.steps.size(), 1u);
  EXPECT_EQ(dispatcher.answered[0], deadline);
  EXPECT_EQ(plan_clock(session), 35);
  // The items' entries, then the wake's for the rest of the span.
  ASSERT_EQ(session.journal.entries.size(), 3u);
  const JournalEntry& wake = session.journal.entries[2];
  EXPECT_EQ(wake.input.kind, kJournalWakeKind);
  ASSERT_NE(wake.input.wake, nullptr);
  // The last item ran at 12, so the wake's own entry covers only the rest: 35 - 12 = 23.
  EXPECT_EQ(wake.input.wake->advance, 23);
  EXPECT_EQ(wake.input.wake->clock_after, 35);
  EXPECT_EQ(wake.input.wake->deadline, deadline);

  // The same deadline again is stale.
  push_wake(deadline, 60);
  // The first wake disarmed the clock, so the deadline no longer has an owner and no second step
  // runs.
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::OwnerGone);
  EXPECT_EQ(dispatcher.steps.size(), 1u);
}

TEST_F(Pump, AClockAdvanceOverDueWorkIsAnsweredByTheClockStep) {
  boot();
  session.clock.clock_mode = 1;
  dispatcher.due = {{10, kDueTimer, 0}};
  // From 0 to 30 the span takes in the timer at 10. The clock step then answers the whole advance,
  // and the dispatcher does not see the input itself.
  push(event_of(input::ClockAdvance{1, 30}, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"clock"});
  EXPECT_EQ(plan_clock(session), 30);
  ASSERT_EQ(session.journal.entries.size(), 2u);
  EXPECT_EQ(session.journal.entries[0].input.kind, kJournalWakeKind);  // the timer's
  EXPECT_EQ(session.journal.entries[1].input.kind, 6u);
  // The timer's entry covers the first 10, so the advance is filed with the remaining 20 instead
  // of the 30 that was pushed. Replaying both entries adds up to the same span.
  EXPECT_EQ(std::get<input::ClockAdvance>(session.journal.entries[1].input.input->payload).delta,
            20);

  // Nothing due within the span: the dispatcher takes the input.
  dispatcher.calls.clear();
  push(event_of(input::ClockAdvance{1, 5}, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"input 6"});
}

TEST_F(Pump, DueWorkCatchesUpWithAnInputsTimeBeforeTheInputRuns) {
  boot();
  show(3);
  session.clock.active_clock = live_clock;
  g_live_reading = 45;
  dispatcher.due = {{20, kDueTimer, 0}, {44, kDueTimer, 1}};
  dispatcher.answer = {SessionStatus::Accepted, std::nullopt};
  push(aimed(input::Press{3}));  // input time 40
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"clock", "input 8"}));
  ASSERT_EQ(dispatcher.steps.size(), 1u);
  // The catch-up goes to the input's own time, 40, although the live clock already reads 45. The
  // reading travels beside it and becomes the plan clock only once the input is accepted.
  EXPECT_EQ(dispatcher.steps[0].time, 40);
  EXPECT_EQ(dispatcher.steps[0].reading, 45);
  EXPECT_TRUE(dispatcher.answered[0].has_value());
  EXPECT_FALSE(session.clock.armed);
  // The accepted input's reading is the plan clock now; the event clock is
  // gone with the input.
  EXPECT_EQ(plan_clock(session), 45);
  EXPECT_FALSE(host->event_clock.has_value());
  EXPECT_FALSE(session.clock.pending_reading.has_value());

  // A refused input leaves the clock where it was.
  g_live_reading = 60;
  dispatcher.due.clear();
  dispatcher.answer = {SessionStatus::CommitRefused, std::nullopt};
  SessionEvent late = aimed(input::Press{3});
  late.input_time = 58;
  push(std::move(late));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::CommitRefused);
  // The reading of 60 belonged to an input that was refused, so the plan clock keeps the 45 of the
  // last accepted one.
  EXPECT_EQ(plan_clock(session), 45);
}

TEST_F(Pump, AFramePacedSessionCatchesUpOnlyMutationWorkOnFrames) {
  boot();
  session.clock.active_clock = live_clock;
  session.clock.frame_paced = true;
  g_live_reading = 30;
  SessionEvent frame = event_of(input::Back{}, 0);
  frame.input_time.reset();
  // The event carries a frame time in place of an input time, and both due items in this test lie
  // before it.
  frame.frame_sample_tag = 1;
  frame.frame_time = 25;
  dispatcher.due = {{20, kDueTimer, 0}};
  push(SessionEvent(std::move(frame)));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  // The timer at 20 is overdue by the frame's 25 but does not run, because a frame-paced session
  // leaves timers out of this catch-up.
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"input 3"});

  dispatcher.calls.clear();
  // The same time with the kind used for mutations: now the clock step comes first, and it goes to
  // the frame's 25, not to the live reading of 30.
  dispatcher.due = {{20, kDueReady, 0}};
  SessionEvent second = event_of(input::Back{}, 0);
  second.input_time.reset();
  second.frame_sample_tag = 1;
  second.frame_time = 25;
  push(std::move(second));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"clock", "input 3"}));
  ASSERT_EQ(dispatcher.steps.size(), 1u);
  EXPECT_EQ(dispatcher.steps[0].time, 25);
}

TEST_F(Pump, AMovedFenceEmptiesTheRingDropsOlderIntentsAndNavigates) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  session.location.fence_intents = true;
  session.running.emplace();
  // The session and the app are at the same epoch, so there is nothing to follow and the call says
  // so.
  EXPECT_FALSE(apply_app_fence(session, dispatcher));

  // This intent belongs to epoch 0 and the next one to epoch 2. When the fence moves to 2, only
  // the older one is dropped.
  session.window_intents.push_back({"/old", std::nullopt, 0, false});
  session.window_intents.push_back({"/new", std::nullopt, 2, false});
  push(event_of(input::Press{3}));
  move_fence(2, "/inbox");
  dispatcher.navigation = SessionStatus::CommitRefused;
  // The press was thrown out with the rest of the ring, so the pop finds nothing to run. The
  // refused navigation shows up in the journal and not in this status.
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Idle);

  EXPECT_EQ(session.fence_epoch, 2u);
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"navigate /inbox"});
  ASSERT_EQ(session.journal.entries.size(), 1u);
  EXPECT_EQ(session.journal.entries[0].input.kind, kJournalOpenKind);
  EXPECT_EQ(session.journal.entries[0].status, SessionStatus::CommitRefused);
  ASSERT_EQ(session.window_intents.size(), 2u);
  EXPECT_EQ(session.window_intents[0].location, "/new");
  // Following the fence adds an intent of its own, with the new epoch and no location.
  EXPECT_EQ(session.window_intents[1].fence_epoch, 2u);
  EXPECT_TRUE(session.window_intents[1].location.empty());
  // The session has caught up with epoch 2, so a second call does not navigate again.
  EXPECT_FALSE(apply_app_fence(session, dispatcher));
}

TEST_F(Pump, AnUnbootedSessionFollowsTheFenceWithoutNavigating) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  move_fence(1, "/inbox");
  // True reports that the fence had moved. With no running session there is nothing to navigate or
  // to file.
  EXPECT_TRUE(apply_app_fence(session, dispatcher));
  EXPECT_TRUE(dispatcher.calls.empty());
  EXPECT_TRUE(session.journal.entries.empty());
  EXPECT_TRUE(session.window_intents.empty());
}

TEST_F(Pump, APoisonedFenceLockStops) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  {
    // The guard has to be gone before the call below, which takes the same lock on this thread;
    // the failure mark outlives it.
    auto guard = session.app->fence.lock();
    ASSERT_TRUE(guard.ok());
    guard->mark_failed();
  }
  session.app->auth_epoch.store(1);
  EXPECT_DEATH(apply_app_fence(session, dispatcher), "TelsoApp fence lock poisoned");
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST_F(Pump, TheDeliveryHostRunsOnlyClockWorkDueByTheReading) {
  SessionDeliveryHost unbooted(session, dispatcher);
  // Without a running session nothing counts as due, however late the reading.
  EXPECT_FALSE(unbooted.due_by(1e9));
  boot();
  SessionDeliveryHost delivery(session, dispatcher);
  auto book = std::make_unique<fakes::FakeDataBook>();
  fakes::FakeDataBook* fake_book = book.get();
  host->data_book = std::move(book);
  // A due mutation runs inside the delivery, not in a clock step.
  fake_book->due.push_back({1, kDueReady, 0});
  EXPECT_FALSE(delivery.due_by(5));
  fake_book->due.clear();
  fake_book->due.push_back({5, kDuePoll, 0});
  // The bound includes the reading itself: a poll due at 5 is not due by 4 but is due by 5.
  EXPECT_FALSE(delivery.due_by(4));
  EXPECT_TRUE(delivery.due_by(5));

  // The reading is lent to the plan as its event clock for the length of a delivery, and an empty
  // one takes it away again.
  delivery.set_current_reading(7);
  EXPECT_EQ(host->event_clock, 7);
  delivery.set_current_reading(std::nullopt);
  EXPECT_FALSE(host->event_clock.has_value());
  session.location.current_url = "/notes";
  EXPECT_EQ(delivery.current_url(), "/notes");
  EXPECT_EQ(delivery.last_clock_reading(), host->current_clock);

  // After a completion turn the plan's commands reach their takers: "blur"
  // becomes a host request; another command stays pending.
  host->pending_commands.push_back({"blur", {}});
  host->pending_commands.push_back({"openWindow", {Value::text("/x")}});
  delivery.after_completion_turn({});
  ASSERT_EQ(session.host_requests.size(), 1u);
  ASSERT_EQ(host->pending_commands.size(), 1u);
  EXPECT_EQ(host->pending_commands[0].name, "openWindow");
}

}  // namespace
}  // namespace telso
