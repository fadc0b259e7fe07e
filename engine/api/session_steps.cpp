/*
 * Drives a session one event at a time: run_step pops an event and compares the output counter
 * before and after it, and run_until_idle_checked repeats that until the session is idle or a
 * status ends the turn.
 */
#include "engine/api/session_steps.h"

#include "engine/api/export_support.h"
#include "engine/core-engine/journal_trim.h"
#include "engine/core-engine/session_pump.h"
#include "support/check.h"

namespace telso {

StepResult run_step(Engine& engine) {
  support::expect(engine.dispatcher != nullptr, "a booted session with a dispatcher");
  const std::uint64_t before = engine.publication.output_counter;
  const SessionStatus status = pop_session_event(engine, *engine.dispatcher);
  return {status, engine.publication.output_counter != before};
}

support::Status<std::string> run_until_idle_checked(Engine& engine, bool& changed) {
  for (;;) {
    const StepResult step = run_step(engine);
    // Recorded before the status is judged, so the caller learns of a change even when this step
    // fails. The flag is never cleared here; the caller sets its starting value.
    changed = changed || step.changed;
    switch (step.status) {
      case SessionStatus::Idle:
        return support::Unit{};
      case SessionStatus::Accepted:
      case SessionStatus::Dropped:
      case SessionStatus::WrongSession:
      case SessionStatus::StaleGeneration:
      case SessionStatus::OwnerGone:
        continue;
      default:
        return support::Err{status_text(kTurnTemplate, step.status)};
    }
  }
}

void trim_journal(Engine& engine) {
  trim_session_journal(engine);
}

}  // namespace telso
