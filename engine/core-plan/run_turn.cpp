/*
 * Runs a body as one all-or-nothing turn over the core. After the door checks it sets up the
 * turn's record and buffers, takes a demand checkpoint and runs the body. Demand phases, layout
 * settling and commit follow in that order, and the first failure picks the status code. Success
 * swaps in the cloned plan state and returns the output; a trap or a failed step falls through to
 * a single undo path that works from the same checkpoint. core.busy stays set from set-up until
 * either exit.
 */
#include "engine/core-plan/run_turn.h"

#include <limits>

namespace telso {
namespace {

PlanStateClone clone_plan_state(const CoreState& core) {
  return {std::make_shared<PlanState>(*core.plan_state),
          std::make_shared<PlanRows>(*core.plan_rows)};
}

void drop_turn_state(PlanStateClone& clones) {
  clones = {};
}

// Replaces the buffers wholesale but carries the installed count on, so it keeps rising: 4 becomes
// 5 although the rest starts afresh.
void install_fresh_buffers(CoreState& core) {
  core.turn_buffers = TurnBuffers{core.turn_buffers.installed + 1};
}

TurnError close_failure_error(const JournalCloseFailure& f) {
  if (f.kind == JournalCloseFailure::Kind::Full) return TurnError::exhausted();
  return TurnError{TurnError::Kind::Door, f.scope_code};
}

}  // namespace

TurnResult run_turn(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                    EnclosingContext enclosing) {
  support::expect(core.transaction != nullptr, "core state with its transaction steps");
  CoreTransaction& steps = *core.transaction;

  // At the door: nothing has changed when any of these refuse.
  if (core.busy) return support::Err{TurnError::door(DoorCode::Busy)};
  if (core.demand.phase_permit != 0)
    return support::Err{TurnError::refused(CoreStatus::InvalidPhase)};
  const std::uint64_t turns = core.plan_state->turn_counter;
  // The commit needs turns + 1, so a counter at its maximum is refused here instead of wrapping to
  // 0.
  if (turns == std::numeric_limits<std::uint64_t>::max())
    return support::Err{TurnError::exhausted()};
  const std::uint64_t sequence = core.journal.sequence;
  // Last of the door checks because it is the one that pushes something; an earlier refusal would
  // otherwise leave a mark behind.
  const std::optional<std::uint64_t> depth = steps.push_journal_mark(core.journal_budget);
  if (!depth) return support::Err{TurnError::exhausted()};

  install_fresh_buffers(core);
  core.turn_record = TurnRecord{0, sequence + 1, 0, *depth, 0};
  core.busy = true;

  steps.poll_deferred_task();
  core.demand.delta_log.turn_stamp = *depth;
  core.demand.delta_log.undo_base = 0;
  const DemandCheckpoint checkpoint = steps.capture_demand_checkpoint();
  steps.open_layout_turn();

  CoreCallContext context{core, enclosing};
  TurnOutput output = body->run(context);
  body.reset();

  // Cloned only after the body has run and been destroyed, so the copies include what it did to
  // the plan state.
  PlanStateClone clones = clone_plan_state(core);

  CoreStatus code = CoreStatus::Success;
  if (context.trapped()) {
    code = static_cast<CoreStatus>(context.trap);
  } else if (CoreStatus s = steps.run_demand_phases(); !is_success(s)) {
    code = s;
  } else if (CoreStatus s = steps.settle_layout(); !is_success(s)) {
    code = s;
  } else {
    const CommitOutcome commit = steps.commit_turn(checkpoint, turns + 1, clones);
    if (!is_success(commit.status)) {
      // Recording the outcome is the last step whose failure is checked. It comes before the
      // layout commit and the plan swap, so a full journal or stale scope can still take the undo
      // path.
      code = commit.status;
    } else if (auto failed = steps.record_turn_outcome(scope, CoreStatus::Success)) {
      code = failed->kind == JournalCloseFailure::Kind::Full ? CoreStatus::ResourceExhausted
                                                             : CoreStatus::StaleScope;
    } else {
      steps.commit_layout_turn();
      steps.publish_demand_results();
      // An unchanged commit keeps the old plan pointers, and the turn counter does not advance.
      if (commit.changed) {
        clones.state->turn_counter = turns + 1;
        core.plan_state = std::move(clones.state);
        core.plan_rows = std::move(clones.rows);
      }
      steps.move_committed_demand(checkpoint);
      install_fresh_buffers(core);
      steps.rollback_journal(checkpoint);
      steps.journal_checked_end();
      drop_turn_state(clones);
      core.busy = false;
      return output;
    }
  }

  // Undo: the output of a failed turn is dropped whole.
  output = TurnOutput{};
  // A failed undo outranks the original cause: its status replaces code and is what gets recorded
  // and returned, unless closing the record fails too.
  if (CoreStatus undo = steps.undo_to_checkpoint(checkpoint); !is_success(undo)) code = undo;
  steps.rollback_layout_turn();
  drop_turn_state(clones);
  install_fresh_buffers(core);
  steps.rollback_journal(checkpoint);
  std::optional<JournalCloseFailure> closed = steps.record_turn_outcome(scope, code);
  core.busy = false;
  if (closed) return support::Err{close_failure_error(*closed)};
  return support::Err{TurnError::refused(code)};
}

}  // namespace telso
