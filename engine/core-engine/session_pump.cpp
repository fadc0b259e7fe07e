#include "engine/core-engine/session_pump.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "support/check.h"

namespace telso {

bool apply_app_fence(Engine& session, SessionDispatcher& dispatcher) {
  if (!session.app) return false;
  TelsoApp& app = *session.app;
  if (app.auth_epoch.load(std::memory_order_acquire) == session.fence_epoch) return false;
  std::uint64_t epoch = 0;
  std::string location;
  {
    auto guard = app.fence.lock();
    if (!guard.ok()) support::fatal(kFenceLockPoisoned);
    epoch = app.auth_epoch.load(std::memory_order_acquire);
    location = (*guard)->location;
  }
  if (epoch == session.fence_epoch) return false;
  session.fence_epoch = epoch;
  session.ring.clear();
  auto& intents = session.window_intents;
  intents.erase(std::remove_if(intents.begin(), intents.end(),
                               [epoch](const WindowIntent& i) { return i.fence_epoch < epoch; }),
                intents.end());
  if (session.booted()) {
    const SessionStatus status = dispatcher.navigate_to(session, location);
    record_journal_entry(session.journal, session.location.current_url,
                         JournalInput{kJournalOpenKind, nullptr, location}, status, {},
                         std::nullopt, session.clock.last_reading.value_or(0));
  }
  if (session.location.fence_intents) {
    WindowIntent intent;
    intent.fence_epoch = epoch;
    intent.reuse = true;
    intents.push_back(std::move(intent));
  }
  return true;
}

void redact_secret_input(SessionInput& input) {
  std::visit(
      [](auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, input::Native> || std::is_same_v<T, input::Text>) {
          payload.text.clear();
        } else if constexpr (std::is_same_v<T, input::Report>) {
          payload.text.clear();
          payload.range_length = 0;
        } else if constexpr (std::is_same_v<T, input::Targeted>) {
          if (payload.input) redact_secret_input(*payload.input);
        }
      },
      input.payload);
}

namespace {

// The refusals the pump makes itself before anything is dispatched.
std::optional<SessionStatus> refuse_untargeted(const Engine& session, const SessionEvent& event) {
  if (event.targeted != 0) return std::nullopt;
  const SessionInput::Kind kind = event.input.kind();
  if ((kind == SessionInput::Kind::Native || kind == SessionInput::Kind::Targeted) &&
      session.shown.has_value())
    return SessionStatus::WrongSession;
  if (kind == SessionInput::Kind::Submit) return SessionStatus::AppRefused;
  return std::nullopt;
}

}  // namespace

SessionStatus pop_session_event(Engine& session, SessionDispatcher& dispatcher) {
  apply_app_fence(session, dispatcher);
  std::optional<SessionEvent> popped = session.ring.pop();
  if (!popped) return SessionStatus::Idle;
  SessionEvent& event = *popped;

  if (event.is_wake()) {
    session.clock.armed = false;
    return dispatcher.run_clock_step(session, event);
  }
  if (const auto refused = refuse_untargeted(session, event)) return *refused;
  const SessionInput::Kind kind = event.input.kind();
  if (kind == SessionInput::Kind::ClockAdvance && !session.booted()) return SessionStatus::Ended;

  const Dispatched answer = dispatcher.dispatch_input(session, event);
  session.clock.pending_reading.reset();

  auto recorded = std::make_shared<SessionInput>(std::move(event.input));
  if (event.secret != 0) redact_secret_input(*recorded);
  record_journal_entry(session.journal, session.location.current_url,
                       JournalInput{static_cast<std::uint32_t>(kind), std::move(recorded), ""},
                       answer.status, {}, answer.mark, event.input_time.value_or(0));
  return answer.status;
}

void run_until_idle(Engine& session, SessionDispatcher& dispatcher) {
  while (pop_session_event(session, dispatcher) != SessionStatus::Idle) {
  }
}

}  // namespace telso
