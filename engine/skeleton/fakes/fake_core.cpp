/*
 * Lets a turn run without a real core: every step appends its name to one list, so a test can
 * check the order across success and rollback paths. Steps that report a status take it from the
 * script, and the rest only leave their name. No step enforces an order or changes state that
 * another step reads.
 */
#include "engine/skeleton/fakes/fake_core.h"

namespace telso::fakes {

std::optional<std::uint64_t> FakeCore::push_journal_mark(const JournalBudget&) {
  steps.push_back("push_journal_mark");
  // An empty depth is how the script refuses the mark.
  return script.mark_depth;
}

void FakeCore::poll_deferred_task() {
  steps.push_back("poll_deferred_task");
}

DemandCheckpoint FakeCore::capture_demand_checkpoint() {
  steps.push_back("capture_demand_checkpoint");
  return {};
}

void FakeCore::open_layout_turn() {
  steps.push_back("open_layout_turn");
}

CoreStatus FakeCore::run_demand_phases() {
  steps.push_back("run_demand_phases");
  return script.demand;
}

CoreStatus FakeCore::settle_layout() {
  steps.push_back("settle_layout");
  return script.layout;
}

CommitOutcome FakeCore::commit_turn(const DemandCheckpoint&, std::uint64_t turn_number,
                                    PlanStateClone&) {
  steps.push_back("commit_turn");
  // Kept even when the scripted commit fails, so it shows the last attempt, not the last success.
  committed_turn_number = turn_number;
  return script.commit;
}

std::optional<JournalCloseFailure> FakeCore::record_turn_outcome(const TurnScope&,
                                                                 CoreStatus status) {
  steps.push_back("record_turn_outcome");
  closed_with.push_back(status);
  // The index only moves forward. With closes {none, failure}, the first call succeeds, the second
  // fails and the third succeeds again.
  if (closes_used_ < script.closes.size()) return script.closes[closes_used_++];
  return std::nullopt;
}

void FakeCore::commit_layout_turn() {
  steps.push_back("commit_layout_turn");
}

void FakeCore::publish_demand_results() {
  steps.push_back("publish_demand_results");
}

void FakeCore::move_committed_demand(const DemandCheckpoint&) {
  steps.push_back("move_committed_demand");
}

void FakeCore::rollback_journal(const DemandCheckpoint&) {
  steps.push_back("rollback_journal");
}

void FakeCore::journal_checked_end() {
  steps.push_back("journal_checked_end");
}

CoreStatus FakeCore::undo_to_checkpoint(const DemandCheckpoint&) {
  steps.push_back("undo_to_checkpoint");
  return script.undo;
}

void FakeCore::rollback_layout_turn() {
  steps.push_back("rollback_layout_turn");
}

}  // namespace telso::fakes
