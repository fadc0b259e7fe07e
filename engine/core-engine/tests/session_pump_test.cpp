#include "engine/core-engine/session_pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace telso {
namespace {

class ScriptedDispatcher final : public SessionDispatcher {
 public:
  Dispatched answer;
  SessionStatus navigation = SessionStatus::Accepted;
  std::vector<std::string> calls;

  Dispatched dispatch_input(Engine&, const SessionEvent& event) override {
    calls.push_back("input " + std::to_string(static_cast<int>(event.input.kind())));
    return answer;
  }
  SessionStatus run_clock_step(Engine&, const SessionEvent&) override {
    calls.push_back("clock");
    return SessionStatus::Accepted;
  }
  SessionStatus navigate_to(Engine&, const std::string& location) override {
    calls.push_back("navigate " + location);
    return navigation;
  }
  SessionStatus resize_turn(Engine&, const ViewportUnits&, const KeyboardOverlap&) override {
    calls.push_back("resize");
    return SessionStatus::Accepted;
  }
  SessionStatus relayout_turn(Engine&) override {
    calls.push_back("relayout");
    return SessionStatus::Accepted;
  }
  std::optional<ProjectedNode> project_node(const Engine&, std::uint32_t) override {
    return std::nullopt;
  }
};

SessionEvent event_of(SessionInput::Payload payload, std::uint8_t targeted = 1) {
  SessionEvent event;
  event.input.payload = std::move(payload);
  event.targeted = targeted;
  event.input_time = 40;
  return event;
}

struct Pump : ::testing::Test {
  Engine session;
  ScriptedDispatcher dispatcher;

  void push(SessionEvent event) {
    ASSERT_EQ(session.ring.push(std::move(event)), SessionStatus::Queued);
  }
  void boot() { session.running.emplace(); }
  void move_fence(std::uint64_t epoch, std::string location) {
    auto guard = session.app->fence.lock();
    ASSERT_TRUE(guard.ok());
    (*guard)->location = std::move(location);
    session.app->auth_epoch.store(epoch);
  }
};

TEST_F(Pump, AnEmptyRingIsIdleAndDispatchesNothing) {
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Idle);
  EXPECT_TRUE(dispatcher.calls.empty());
  EXPECT_TRUE(session.journal.entries.empty());
}

TEST_F(Pump, EachInputIsDispatchedOnceInOrderAndJournalled) {
  push(event_of(input::Press{3}));
  push(event_of(input::Text{"hello", 4}));
  dispatcher.answer = {SessionStatus::Accepted, 7};
  run_until_idle(session, dispatcher);
  EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"input 1", "input 2"}));
  ASSERT_EQ(session.journal.entries.size(), 2u);
  EXPECT_EQ(session.journal.entries[0].input.kind, 1u);
  EXPECT_EQ(session.journal.entries[1].input.kind, 2u);
  EXPECT_EQ(session.journal.entries[1].clock, 40);
  EXPECT_EQ(session.journal.mark, 7u);
  EXPECT_TRUE(session.ring.empty());
}

TEST_F(Pump, RefusedUntargetedInputsAreNeitherDispatchedNorJournalled) {
  session.shown = ShownIdentity{1, 2, 3};
  push(event_of(input::Submit{}, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::AppRefused);
  push(event_of(input::Native{}, 0));
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::WrongSession);
  push(event_of(input::ClockAdvance{}, 0));  // not booted
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Ended);
  EXPECT_TRUE(dispatcher.calls.empty());
  EXPECT_TRUE(session.journal.entries.empty());
}

TEST_F(Pump, SecretInputIsRecordedWithoutItsText) {
  SessionEvent typed = event_of(input::Text{"hunter2", 4});
  typed.secret = 1;
  push(std::move(typed));
  auto wrapped = std::make_unique<SessionInput>();
  wrapped->payload = input::Text{"hunter2", 5};
  SessionEvent aimed = event_of(input::Targeted{std::move(wrapped), 1, 1});
  aimed.secret = 1;
  push(std::move(aimed));
  run_until_idle(session, dispatcher);
  ASSERT_EQ(session.journal.entries.size(), 2u);
  EXPECT_EQ(std::get<input::Text>(session.journal.entries[0].input.input->payload).text, "");
  const auto& kept = std::get<input::Targeted>(session.journal.entries[1].input.input->payload);
  EXPECT_EQ(std::get<input::Text>(kept.input->payload).text, "");
}

TEST_F(Pump, AWakeGoesToTheClock) {
  SessionEvent wake;
  wake.wake.reply_identity = 1;
  push(std::move(wake));
  session.clock.armed = true;
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Accepted);
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"clock"});
  EXPECT_FALSE(session.clock.armed);
}

TEST_F(Pump, AMovedFenceEmptiesTheRingDropsOlderIntentsAndNavigates) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  session.location.fence_intents = true;
  boot();
  EXPECT_FALSE(apply_app_fence(session, dispatcher));

  session.window_intents.push_back({"/old", std::nullopt, 0, false});
  session.window_intents.push_back({"/new", std::nullopt, 2, false});
  push(event_of(input::Press{3}));
  move_fence(2, "/inbox");
  dispatcher.navigation = SessionStatus::CommitRefused;
  EXPECT_EQ(pop_session_event(session, dispatcher), SessionStatus::Idle);

  EXPECT_EQ(session.fence_epoch, 2u);
  EXPECT_EQ(dispatcher.calls, std::vector<std::string>{"navigate /inbox"});
  ASSERT_EQ(session.journal.entries.size(), 1u);
  EXPECT_EQ(session.journal.entries[0].input.kind, kJournalOpenKind);
  EXPECT_EQ(session.journal.entries[0].status, SessionStatus::CommitRefused);
  ASSERT_EQ(session.window_intents.size(), 2u);
  EXPECT_EQ(session.window_intents[0].location, "/new");
  EXPECT_EQ(session.window_intents[1].fence_epoch, 2u);
  EXPECT_TRUE(session.window_intents[1].location.empty());
  EXPECT_FALSE(apply_app_fence(session, dispatcher));
}

TEST_F(Pump, AnUnbootedSessionFollowsTheFenceWithoutNavigating) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  move_fence(1, "/inbox");
  EXPECT_TRUE(apply_app_fence(session, dispatcher));
  EXPECT_TRUE(dispatcher.calls.empty());
  EXPECT_TRUE(session.journal.entries.empty());
  EXPECT_TRUE(session.window_intents.empty());
}

TEST_F(Pump, APoisonedFenceLockStops) {
  session.app = std::make_shared<TelsoApp>(nullptr);
  {
    auto guard = session.app->fence.lock();
    ASSERT_TRUE(guard.ok());
    guard->mark_failed();
  }
  session.app->auth_epoch.store(1);
  EXPECT_DEATH(apply_app_fence(session, dispatcher), "TelsoApp fence lock poisoned");
}

}  // namespace
}  // namespace telso
