/*
 * Keeps a session's plan clock and turns the earliest due work into a deadline the host can wake
 * for. arm_clock hands out that deadline under the shown identity and an arm number, and
 * check_wake later compares a wake with both. The plan clock lives in the core's host record, so
 * it reads 0 while there is none. Readings carried by inputs wait in the clock state until
 * settle_input_clock applies or discards them.
 */
#include "engine/core-engine/session_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core-engine/reply_identity.h"
#include "engine/core-engine/session_pump.h"
#include "engine/core-plan/core_host.h"
#include "support/check.h"

namespace telso {
namespace {

CoreHost* host_of(const Engine& session) {
  if (!session.running || !session.running->core) return nullptr;
  return downcast_core_host(*session.running->core);
}

}  // namespace

double plan_clock(const Engine& session) {
  const CoreHost* host = host_of(session);
  return host ? host->current_clock : 0;
}

std::optional<double> read_host_clock(const Engine& session) {
  if (!session.clock.active_clock) return std::nullopt;
  const double floor = session.booted() ? plan_clock(session) : 0;
  const double r = session.clock.active_clock();
  // With a floor of 100, a reading of 120 is kept and 90 becomes 100. NaN fails both comparisons
  // and also gives the floor, as does a reading above the limit.
  if (r >= floor && r <= kClockLimit) return r;
  return floor;
}

support::Status<ActionRefusal> advance_clock(Engine& session, double delta) {
  if (!std::isfinite(delta)) return support::Err{ActionRefusal{action_refusal::NonFiniteClock{}}};
  CoreHost* host = host_of(session);
  support::expect(host != nullptr, "a booted session with its host record");
  const double next = host->current_clock + std::max(delta, 0.0);
  // Tested before the store, so a refused step leaves the clock where it was.
  if (next > kClockLimit) return support::Err{ActionRefusal{action_refusal::ClockOutOfRange{}}};
  host->current_clock = next;
  return support::Unit{};
}

std::optional<DueEntry> earliest_due(const std::vector<DueEntry>& candidates) {
  std::optional<DueEntry> best;
  for (const DueEntry& c : candidates) best = earlier_due(best, c);
  return best;
}

// The order of collection is data work, then timer, then live time, and it settles full ties in
// earliest_due.
std::optional<DueEntry> next_due_work(Engine& session, SessionDispatcher& dispatcher,
                                      bool has_live_clock) {
  CoreHost* host = host_of(session);
  if (host == nullptr) return std::nullopt;
  std::vector<DueEntry> candidates;
  if (host->data_book) {
    const auto due = host->data_book->next_due_data_work(kClockLimit);
    if (due && !due->empty()) candidates.push_back(*due);
  }
  if (auto timer = dispatcher.next_due_timer(session, has_live_clock)) candidates.push_back(*timer);
  // Live-time texts change at their own deadlines; entries without one
  // (or with a NaN one) wait for nothing.
  std::optional<double> live;
  for (const auto& [node, entry] : host->live_time) {
    if (!entry.deadline || std::isnan(*entry.deadline)) continue;
    if (!live || due_time_key(*entry.deadline) < due_time_key(*live)) live = *entry.deadline;
  }
  // All live-time entries share one candidate at their earliest deadline, since one refresh kind
  // stands for them all.
  if (live) candidates.push_back(DueEntry{*live, kDueLiveTime, 0});
  return earliest_due(candidates);
}

std::optional<Deadline> next_deadline(Engine& session, SessionDispatcher& dispatcher) {
  if (!session.booted()) return std::nullopt;
  const auto due = next_due_work(session, dispatcher, session.clock.active_clock != nullptr);
  if (!due) return std::nullopt;
  return Deadline{due->time, plan_clock(session), 0};
}

std::optional<ArmedDeadline> arm_clock(Engine& session, SessionDispatcher& dispatcher) {
  const auto deadline = next_deadline(session, dispatcher);
  if (!deadline) {
    session.clock.armed = false;
    return std::nullopt;
  }
  // Needed before arming, because check_wake refuses a wake when the session shows no identity.
  if (!session.shown) {
    const ReplyIdentity r = next_reply_identity();
    session.shown = ShownIdentity{r.counter, session.session_id, r.tag};
  }
  ClockState& clock = session.clock;
  // While armed, calling again keeps the arm number even if the deadline has moved. After a disarm
  // the number rises, say from 4 to 5, and a wake still carrying 4 gets OwnerGone.
  if (!clock.armed) {
    if (clock.arm_counter == std::numeric_limits<std::uint64_t>::max()) {
      support::fatal(kArmIdentitiesExhausted);
    }
    ++clock.arm_counter;
    clock.armed = true;
  }
  return ArmedDeadline{
      session.shown->reply_identity, session.session_id,  session.shown->tag, deadline->at,
      deadline->computed_at,         deadline->tolerance, clock.arm_counter};
}

// The first failed check decides the status, so a wake for another session reports WrongSession
// even if its identity is stale too.
std::optional<SessionStatus> check_wake(const Engine& session, const ArmedDeadline& deadline,
                                        double time) {
  if (clock_mode_unarmed(session.clock.clock_mode)) return SessionStatus::AppRefused;
  if (deadline.session != session.session_id) return SessionStatus::WrongSession;
  if (!session.shown || session.shown->reply_identity == 0 ||
      deadline.reply_identity != session.shown->reply_identity ||
      deadline.tag != session.shown->tag) {
    return SessionStatus::StaleGeneration;
  }
  if (!session.clock.armed || deadline.arm_identity != session.clock.arm_counter) {
    return SessionStatus::OwnerGone;
  }
  if (!session.booted()) return SessionStatus::Ended;
  // With the plan clock at 50 and a deadline of 80, a wake at 79 is refused while 80 and 95 pass.
  if (!std::isfinite(time) || time > kClockLimit ||
      time < std::max(plan_clock(session), deadline.deadline)) {
    return SessionStatus::AppRefused;
  }
  return std::nullopt;
}

void settle_input_clock(Engine& session, bool accepted) {
  const std::optional<double> reading = session.clock.pending_reading;
  // Cleared before anything can return, so a reading is used at most once, even when the input was
  // refused.
  session.clock.pending_reading.reset();
  if (!session.booted()) return;
  if (accepted && reading) {
    // Measured against the plan clock as it stands after the input: a reading of 120 adds nothing
    // if the clock has already reached 130.
    const double advance = std::max(*reading - plan_clock(session), 0.0);
    if (advance > 0) (void)advance_clock(session, advance);
  }
  if (CoreHost* host = host_of(session)) host->event_clock.reset();
}

}  // namespace telso
