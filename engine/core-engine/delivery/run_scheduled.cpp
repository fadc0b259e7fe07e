/*
 * Runs a completion turn and then drains due continuations and mutations, one turn per item,
 * stopping at the first item that is too late or of another kind. Slot values are noted before the
 * turns that may overwrite them, and the noted values are compared with the final ones to drop
 * slots that ended where they began. A failing item does not undo the turns before it: the first
 * failure is recorded, and a failed mutation is held in the book until the drain ends.
 */
#include "engine/core-engine/delivery/run_scheduled.h"

#include "support/check.h"

namespace telso {

TurnRefusal turn_refusal_of(TurnError error) {
  switch (error.kind) {
    case TurnError::Kind::Door:
      return {0, error.code};
    case TurnError::Kind::ResourceExhausted:
      return {1, 0};
    case TurnError::Kind::Refused:
      return {2, error.code};
    case TurnError::Kind::InvalidPlan:
      // Leaves the switch for the shared return, so this kind reads the same as a Refused error
      // carrying the InvalidPlan code.
      break;
  }
  return {2, static_cast<std::uint8_t>(CoreStatus::InvalidPlan)};
}

support::Result<ScheduledOutcome, TurnRefusal> run_scheduled(ScheduledHost& host, DataBook& book,
                                                             std::uint64_t ticket,
                                                             const CompletionTurn& completion,
                                                             double plan_clock) {
  SlotSnapshot snapshot;
  // The pending slot has to be noted before the completion turn runs, because that turn may
  // already change it.
  if (auto row_index = host.continuation_of_ticket(ticket)) {
    std::optional<ContinuationRow> row = host.continuation(*row_index);
    support::expect(row.has_value(), "the ticket's continuation row");
    std::optional<DueEntry> due = host.next_due_work();
    bool scheduled_due =
        due && (due->kind == static_cast<std::int64_t>(DueWorkKind::Continuation) ||
                due->kind == static_cast<std::int64_t>(DueWorkKind::Mutation));
    if (row->armed || scheduled_due)
      snapshot.note(row->pending_slot, host.slot_value(row->pending_slot));
  }

  auto committed = completion();
  // A failed completion ends here, before scheduled work is touched.
  if (!committed.ok()) return support::Err{committed.error()};
  std::vector<std::uint32_t> changed;
  add_changed_slots(changed, committed.value());

  ScheduledOutcome outcome;
  std::vector<std::uint32_t> held;
  for (std::size_t ran = 0; ran < kScheduledItemLimit; ++ran) {
    std::optional<DueEntry> due = host.next_due_work();
    // The bound is inclusive: an item due at 1 runs when the clock is 1 and waits when it is 0.5.
    if (!due || due_time_key(due->time) > due_time_key(plan_clock)) break;
    auto kind = static_cast<DueWorkKind>(due->kind);
    // Stops instead of skipping, so work queued behind another kind also waits.
    if (kind != DueWorkKind::Continuation && kind != DueWorkKind::Mutation) break;
    if (kind == DueWorkKind::Continuation) {
      std::optional<ContinuationRow> row = host.continuation(static_cast<std::uint32_t>(due->id));
      support::expect(row && row->armed, "armed continuation");
      // Must come before run_due_work, which overwrites these slots. A slot noted earlier keeps
      // its first value.
      for (std::uint32_t slot : row->written_slots) snapshot.note(slot, host.slot_value(slot));
    }
    auto run = host.run_due_work();
    if (run.ok()) {
      add_changed_slots(changed, run.value());
      continue;
    }
    if (!outcome.first_failure)
      outcome.first_failure = ScheduledFailure{kind, due->id, turn_refusal_of(run.error())};
    // Only a mutation is the book's to hold; a continuation's row index
    // names no mutation.
    if (kind == DueWorkKind::Mutation) {
      auto m = static_cast<std::uint32_t>(due->id);
      // While held, the mutation should not come up as due again and use up the limit. Those that
      // answer true are remembered for release.
      if (book.hold_due_item(m, true)) held.push_back(m);
    }
  }
  // Releasing makes the failed mutations due again for a later drain.
  for (std::uint32_t m : held) book.hold_due_item(m, false);
  // A changed slot without a noted value counts as changed, since there is nothing to compare it
  // with.
  outcome.changed = really_changed_slots(
      changed, snapshot, [&host](std::uint32_t slot) { return host.slot_value(slot); });
  return outcome;
}

}  // namespace telso
