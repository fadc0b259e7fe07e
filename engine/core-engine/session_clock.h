// The session clock: reading the live clock, advancing the plan clock,
// finding the next deadline, arming it under an arm identity, checking a
// wake against it, and settling the reading an input carried.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/core-data/data_book.h"
#include "engine/core-data/due_entry.h"
#include "engine/core-engine/action_refusal.h"
#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_status.h"
#include "support/result.h"

namespace telso {

class SessionDispatcher;

// The largest integer a double holds exactly; no clock value passes it.
inline constexpr double kClockLimit = 9007199254740991.0;

inline constexpr const char* kArmIdentitiesExhausted = "clock arm identities exhausted";
inline constexpr const char* kValidatedClockInterval = "validated clock interval";

// The due-work kinds beside the data book's: a plan timer, and a live-time
// refresh (whose keys compare equal).
inline constexpr std::int64_t kDueTimer = 2;
inline constexpr std::int64_t kDueLiveTime = kDueUnordered;

// Clock modes the host does not arm: no deadline is handed out and every wake
// is refused.
constexpr bool clock_mode_unarmed(std::uint8_t mode) {
  return mode == 1 || mode == 3;
}

// A reading an event may carry: finite and not negative.
inline bool usable_clock_reading(double r) {
  return std::isfinite(r) && r >= 0;
}

// What a clock step is asked to run: every item due by `time` (bounded by
// the live clock), answering `deadline` when it runs for one.
struct ClockStep {
  double time = 0;
  const ArmedDeadline* deadline = nullptr;
  std::optional<double> input_time;  // copied into the step's journal entries
  std::optional<double> reading;     // a live reading the caller already took
};

struct ClockStepAnswer {
  SessionStatus status = SessionStatus::Accepted;
  bool more = false;  // the budget stopped the step, or a timer failed
};

// The plan clock: 0 before boot.
double plan_clock(const Engine& session);

// The live clock's reading, never below the plan clock (0 before boot) nor
// above the limit; none without a live clock.
std::optional<double> read_host_clock(const Engine& session);

// Moves the plan clock forward by `delta` (a negative one by 0).
support::Status<ActionRefusal> advance_clock(Engine& session, double delta);

// The earliest item among candidates in collection order: earliest time,
// then the smaller (kind, id), then the one collected first.
std::optional<DueEntry> earliest_due(const std::vector<DueEntry>& candidates);

// The earliest due item among the data book's, the plan timers' (the turn
// machinery's, through the dispatcher) and the live-time entries'.
std::optional<DueEntry> next_due_work(Engine& session, SessionDispatcher& dispatcher,
                                      bool has_live_clock);

struct Deadline {
  double at = 0;
  double computed_at = 0;  // the plan clock
  double tolerance = 0;
};

// None before boot or when nothing is due.
std::optional<Deadline> next_deadline(Engine& session, SessionDispatcher& dispatcher);

// Arms the next deadline: the arm identity moves only when the clock was
// disarmed. Nothing due disarms the clock.
std::optional<ArmedDeadline> arm_clock(Engine& session, SessionDispatcher& dispatcher);

// None when the wake is valid; a wake may come late, never early.
std::optional<SessionStatus> check_wake(const Engine& session, const ArmedDeadline& deadline,
                                        double time);

// Applies the reading an input carried once the input was handled, and
// clears the event clock.
void settle_input_clock(Engine& session, bool accepted);

}  // namespace telso
