/*
 * Checks that a turn's scope still fits the slot it names, then writes the turn's status to the
 * journal and either keeps the slot pending or releases it. Entries get their outcomes in order,
 * with journal.outcomes as the index of the next one. A scope of kind 2 has no slot and goes
 * straight to the journal; in a slot, kind 2 means free. Each failure returns before anything is
 * changed.
 */
#include "engine/core/journal/turn_outcome.h"

#include <limits>

namespace telso {
namespace {

constexpr std::size_t kPage = 64;

TurnSlot* slot_at(TurnSlotTable& table, std::uint32_t index) {
  if (index / kPage >= table.pages.size()) return nullptr;
  return &table.pages[index / kPage][index % kPage];
}

// Kinds 0 and 1 must also match the table's current owner for that kind, so replacing that owner
// makes earlier scopes stale. Pending and outcome_seq are left to check_turn_slot.
bool opened_with(const TurnSlotTable& table, const TurnSlot& slot, const TurnScope& scope) {
  const TurnScope& s = slot.scope;
  if (s.kind != scope.kind || s.key != scope.key || s.slot_index != scope.slot_index ||
      s.slot_generation != scope.slot_generation || s.kind_one != scope.kind_one ||
      s.phase != scope.phase) {
    return false;
  }
  if (scope.kind == 1)
    return scope.owner == table.kind_one_owner && scope.owner == s.owner && scope.extra == s.extra;
  if (scope.kind == 0) return scope.owner == table.kind_zero_owner && scope.owner == s.owner;
  return true;
}

JournalCloseFailure scope_failure(TurnSlotCheck reason) {
  return {JournalCloseFailure::Kind::Scope, static_cast<std::uint8_t>(reason)};
}

}  // namespace

TurnSlotCheck check_turn_slot(const TurnSlotTable& table, const TurnScope& scope,
                              const TurnSlotExpect& expected) {
  if (table.closed) return TurnSlotCheck::Closed;
  if (scope.slot_index / kPage >= table.pages.size()) return TurnSlotCheck::Missing;
  const TurnSlot& slot = table.pages[scope.slot_index / kPage][scope.slot_index % kPage];
  if (slot.scope.kind == 2 || slot.generation != scope.slot_generation ||
      !opened_with(table, slot, scope)) {
    return TurnSlotCheck::Missing;
  }
  // The slot's phase already equals the scope's at this point, so this fails only if the caller
  // expects another phase than its scope has. record_turn_outcome passes the scope's own.
  if (slot.scope.phase != expected.phase) return TurnSlotCheck::Phase;
  if (slot.scope.pending == 1) {
    return expected.pending != 0 && slot.scope.outcome_seq == expected.outcome_seq
               ? TurnSlotCheck::Match
               : TurnSlotCheck::Outcome;
  }
  return expected.pending == 0 ? TurnSlotCheck::Match : TurnSlotCheck::Outcome;
}

std::optional<JournalCloseFailure> record_turn_outcome(CoreState& core, const TurnScope& scope,
                                                       CoreStatus status) {
  CoreJournal& journal = core.journal;
  const std::uint64_t n = journal.outcomes;
  if (n >= journal.entries.size()) return JournalCloseFailure{};
  if (scope.kind != 2) {
    TurnSlotTable& table = core.turn_slots;
    const TurnSlotCheck check =
        check_turn_slot(table, scope, {scope.pending, scope.outcome_seq, scope.phase});
    if (check != TurnSlotCheck::Match) return scope_failure(check);
    TurnSlot* slot = slot_at(table, scope.slot_index);
    if (slot == nullptr) return scope_failure(TurnSlotCheck::Missing);
    if (slot->holder) slot->holder->status = status;
    // A pending turn that succeeds keeps its slot and moves on by one: after outcome_seq 4 the
    // slot holds 5, and a scope still carrying 4 is then answered with Outcome. At the largest
    // number the slot is released instead.
    if (is_success(status) && scope.pending != 0 &&
        scope.outcome_seq != std::numeric_limits<std::uint64_t>::max()) {
      slot->scope = scope;
      slot->scope.pending = 1;
      slot->scope.outcome_seq = scope.outcome_seq + 1;
    } else if (slot->scope.kind != 2 && slot->generation == scope.slot_generation) {
      if (slot->scope.phase == 0 && table.open_phase_zero > 0) table.open_phase_zero -= 1;
      slot->holder.reset();
      slot->scope.kind = 2;
      // The raised generation makes scopes from the old use come back as Missing. A slot at the
      // largest generation stays off the free list, since adding one would wrap and repeat old
      // generations.
      if (slot->generation != std::numeric_limits<std::uint32_t>::max()) {
        slot->generation += 1;
        slot->next_free = table.free;
        table.free = {true, scope.slot_index};
      }
    }
  }
  journal.entries[n] = {scope, journal.sequence, status};
  journal.outcomes = n + 1;
  // Counted from one: a failure of the first entry stores 1.
  if (!is_success(status)) core.last_failed_entry = n + 1;
  return std::nullopt;
}

}  // namespace telso
