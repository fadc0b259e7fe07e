// Running a session from the C interface: one step of its ring with the
// change it made, running until idle, and trimming the journal afterwards.
// For the export sources only.
#pragma once

#include <optional>
#include <string>

#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_status.h"
#include "support/result.h"

namespace telso {

inline constexpr const char* kTurnTemplate = "turn {}; inspect the engine record";

struct StepResult {
  SessionStatus status = SessionStatus::Idle;
  bool changed = false;  // the session's output moved
};

// Takes the next queued event and processes it. The session must be booted.
StepResult run_step(Engine& engine);

// Steps while they answer Accepted, Dropped, WrongSession, StaleGeneration
// or OwnerGone, OR-ing their changes into `changed`; Idle ends with success,
// any other status with the turn text.
support::Status<std::string> run_until_idle_checked(Engine& engine, bool& changed);

// Keeps what the last call produced (the newest journal entry).
void trim_journal(Engine& engine);

}  // namespace telso
