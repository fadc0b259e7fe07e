// How the book folds one turn's mutation work into a staging: settled
// outcomes, a delivered completion, a due mutation and the turn's calls, by
// each mutation's delivery rule. Nothing reaches the book before the turn
// commits.
#include <algorithm>
#include <set>

#include "engine/core-data/src/mutations/newest_value.h"
#include "engine/core-data/src/session_data_book.h"

namespace telso {

namespace {

// Tells which lowered counters put their resource on the refresh list: None for no lowering,
// AtZero for the lowering that reaches 0, All for each one. Raising a counter ignores it.
enum class Listing : std::uint8_t { None, AtZero, All };

}  // namespace

// Works on staged copies in a fixed order: settled outcomes, the completion, the due mutation, the
// calls in order, then the resets. Later steps read what earlier ones staged. A refusal at any
// point returns a status and drops the staging, so the book's own entries and counters keep their
// values.
MutationsAnswer SessionDataBook::apply_turn_mutations(const Plan& plan, TurnMutations& turn) {
  std::set<std::uint32_t> resets;
  // Only writes to a mutation's result slot matter here. The set makes two writes to one slot a
  // single reset.
  for (const SlotWrite& write : turn.slot_writes) {
    auto it = result_slots_.find(write.slot);
    if (it != result_slots_.end()) resets.insert(it->second);
  }
  bool settled = std::any_of(due_entries_.begin(), due_entries_.end(), [](const SettledWork& s) {
    return is_mutation_ticket(s.ticket.kind);
  });
  if (!turn.due_mutation && resets.empty() && turn.calls.empty() && !turn.completion && !settled)
    return std::monostate{};

  auto staging = std::make_unique<StagedMutations>();
  StagedMutations& s = *staging;
  std::uint64_t high_water = high_water_;
  // Attempts of this turn that will be issued, by mutation.
  std::map<std::uint32_t, std::size_t> issued_this_turn;

  auto entry_of = [&](std::uint32_t m) -> MutationEntry* {
    // The index must lie in both the book's table and the plan's, since later steps read the plan
    // row without another check. The entry is copied on first use, and later calls return that
    // same copy.
    if (m >= mutations_.size() || m >= plan.mutations.size()) return nullptr;
    auto& slot = s.entries[m];
    if (!slot) slot = std::make_shared<MutationEntry>(mutations_[m]);
    return slot.get();
  };
  // Raises or lowers the counters of the resources mutation m refreshes;
  // false when a counter would leave its range or a row is outside the plan.
  auto adjust = [&](std::uint32_t m, bool raise, Listing listing) {
    RowRange range = plan.mutations[m].refreshes;
    std::size_t rows = plan.mutation_refreshes.size();
    // Compares by subtraction so that start + count cannot overflow. With 10 rows, start 8 and
    // count 3, the test is 3 > 2 and the range is refused.
    if (range.start > rows || range.count > rows - range.start) return false;
    for (std::uint32_t i = 0; i < range.count; ++i) {
      std::uint32_t r = plan.mutation_refreshes[range.start + i].resource;
      if (r >= resource_counters_.size()) return false;
      // The first touch in a turn starts from the book's counter; later touches go on from the
      // staged value.
      std::uint64_t& count = s.counters.try_emplace(r, resource_counters_[r]).first->second;
      if (raise) {
        if (count == UINT64_MAX) return false;
        ++count;
        continue;
      }
      if (count == 0) return false;
      --count;
      // With the counter at 2, two AtZero lowerings list the resource once, at the second. Under
      // All each of them lists it, so a resource can appear twice.
      if (listing == Listing::All || (listing == Listing::AtZero && count == 0))
        s.refresh.push_back(r);
    }
    return true;
  };
  // The returned flag tells the completion step whether the value was taken and the result slot
  // may be written.
  auto store = [&](std::uint32_t m, MutationEntry& entry, std::uint64_t sequence, Value value) {
    bool newest_only = plan.mutations[m].mode == 2;
    return store_if_newer(entry.last, newest_only, sequence, std::move(value));
  };
  auto release_staged = [&](MutationEntry& entry) {
    for (const MutationChange& change : entry.staged) s.works_to_release.push_back(change.work);
    entry.staged.clear();
  };
  // A build failure is the attempt's result and is never issued.
  auto issue = [&](std::uint32_t m, MutationEntry& entry, MutationAttempt attempt) {
    // The attempt's count was raised before it got here, at the call or when it was queued. A
    // failure ends the attempt at once, so that count is given back.
    if (const Value* failure = attempt.build_failure()) {
      store(m, entry, attempt.sequence, *failure);
      return adjust(m, false, Listing::AtZero);
    }
    // The last value is cleared once a new attempt goes out.
    entry.last.value.reset();
    s.attempts.push_back(StagedAttempt{m, std::move(attempt)});
    ++issued_this_turn[m];
    return true;
  };

  for (const SettledWork& done : due_entries_) {
    // Each settled mutation ticket gives back one count, whether or not it brought an outcome to
    // store.
    if (!is_mutation_ticket(done.ticket.kind)) continue;
    std::uint32_t m = done.ticket.mutation;
    MutationEntry* entry = entry_of(m);
    if (entry == nullptr || !adjust(m, false, Listing::AtZero)) return CoreStatus::InvalidPlan;
    if (done.outcome) store(m, *entry, done.sequence.value_or(0), *done.outcome);
  }

  if (turn.completion) {
    const DeliveredCompletion& completion = *turn.completion;
    std::optional<TicketRecord> record = find_admitted_ticket(completion.work);
    if (!record || !is_mutation_ticket(record->kind)) return CoreStatus::InvalidPlan;
    std::uint32_t m = record->mutation;
    MutationEntry* entry = entry_of(m);
    if (entry == nullptr) return CoreStatus::InvalidPlan;
    auto change = std::find_if(entry->staged.begin(), entry->staged.end(),
                               [&](const MutationChange& c) { return c.work == completion.work; });
    if (change == entry->staged.end()) return CoreStatus::InvalidPlan;
    // Copied out first, because the erase below invalidates the iterator.
    std::uint64_t sequence = change->sequence;
    std::erase_if(entry->staged,
                  [&](const MutationChange& c) { return c.work == completion.work; });
    // The result slot is written only when the store took the value.
    if (completion.value && store(m, *entry, sequence, *completion.value)) {
      s.result_write = ResultSlotWrite{m, plan.mutations[m].slot,
                                       std::make_shared<const Value>(*completion.value)};
    }
    // A completion without a value lists the resources even while other attempts hold their
    // counters above 0: going from 2 to 1 is enough.
    Listing listing = completion.value ? Listing::AtZero : Listing::All;
    if (!adjust(m, false, listing)) return CoreStatus::InvalidPlan;
  }

  if (turn.due_mutation) {
    std::uint32_t m = *turn.due_mutation;
    MutationEntry* entry = entry_of(m);
    if (entry == nullptr || entry->queue.empty()) return CoreStatus::InvalidPlan;
    MutationAttempt next = std::move(entry->queue.front());
    entry->queue.pop_front();
    entry->ready = false;  // this turn runs what made it due
    // No raise here: the attempt was counted when it entered the queue.
    if (!issue(m, *entry, std::move(next))) return CoreStatus::InvalidPlan;
  }

  for (MutationCall& call : turn.calls) {
    std::uint32_t m = call.mutation;
    MutationEntry* entry = entry_of(m);
    if (entry == nullptr) return CoreStatus::InvalidPlan;
    const MutationRow& row = plan.mutations[m];

    MutationAttempt attempt;
    auto fetch = fetches_.find(call.source);
    // A source known as a fetch becomes an HTTP request, and its argument count must equal the
    // source's parameter count. Any other source becomes an application call.
    if (fetch != fetches_.end()) {
      if (!builds_requests() || fetch->second >= plan.fetches.size())
        return CoreStatus::InvalidPlan;
      const FetchRow& fetch_row = plan.fetches[fetch->second];
      if (fetch_row.source >= plan.sources.size() ||
          plan.sources[fetch_row.source].params.count != call.arguments.size())
        return CoreStatus::InvalidPlan;
      std::optional<std::string_view> account;
      if (account_) account = account_->identity;
      auto built = http_->build_request(plan, fetch_row, call.arguments, account);
      if (built.ok()) {
        attempt.request = std::move(built).value();
      } else {
        // The builder's error value takes the request's place, which is how issue recognises a
        // build failure.
        attempt.request = std::move(built).error();
      }
      attempt.fetch = fetch->second;
    } else {
      attempt.request = app_call_work(plan_string(plan, row.name), call.source, call.arguments);
    }
    // Numbers follow call order and are given before queueing, so a queued attempt keeps its
    // place. Refusing at the maximum keeps the number from wrapping to 0.
    if (high_water == UINT64_MAX) return CoreStatus::ResourceExhausted;
    attempt.sequence = ++high_water;

    // A map reference stays valid while other keys are added, and issue raises this same count.
    std::size_t& this_turn = issued_this_turn[m];
    bool counted = false;
    switch (row.mode) {
      case 1:
        // Mode 1 runs one attempt at a time. If one is out, due, queued or issued this turn, the
        // call waits in the queue, already counted, so the resource counters cover waiting
        // attempts too.
        if (this_turn > 0 || entry->ready || !entry->staged.empty() || !entry->queue.empty()) {
          if (entry->queue.size() >= kMutationQueueLimit) return CoreStatus::BudgetExceeded;
          if (!adjust(m, true, Listing::None)) return CoreStatus::InvalidPlan;
          entry->queue.push_back(std::move(attempt));
          continue;
        }
        break;
      case 2:
        // Mode 2 has no queue: attempts already out and those of this turn share one limit, and a
        // call past it is refused.
        if (this_turn + entry->staged.size() >= kConcurrentAttemptLimit)
          return CoreStatus::BudgetExceeded;
        break;
      default:
        // Latest wins: the attempts out and those of this turn give way, and
        // the new one takes over their count.
        counted = !entry->staged.empty() || this_turn > 0;
        release_staged(*entry);
        std::erase_if(s.attempts, [m](const StagedAttempt& a) { return a.mutation == m; });
        this_turn = 0;
        break;
    }
    if (!counted && !adjust(m, true, Listing::None)) return CoreStatus::InvalidPlan;
    if (!issue(m, *entry, std::move(attempt))) return CoreStatus::InvalidPlan;
  }

  // Resets come last, so a write to the result slot clears even a value stored earlier in this
  // turn.
  for (std::uint32_t m : resets) {
    MutationEntry* entry = entry_of(m);
    if (entry == nullptr) return CoreStatus::InvalidPlan;
    entry->last.value.reset();
    // A mode 0 attempt issued this turn is withdrawn and its count given back, with nothing listed
    // for refresh.
    if (plan.mutations[m].mode == 0 && entry->staged.empty()) {
      auto earlier = std::find_if(s.attempts.begin(), s.attempts.end(),
                                  [m](const StagedAttempt& a) { return a.mutation == m; });
      if (earlier != s.attempts.end()) {
        s.attempts.erase(earlier);
        if (!adjust(m, false, Listing::None)) return CoreStatus::InvalidPlan;
      }
    }
    release_staged(*entry);
  }
  return staging;
}

}  // namespace telso
