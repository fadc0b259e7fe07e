/*
 * Delivers the answer to a piece of outside work into a session and records how that went.
 * deliver_app_answer brings the host clock up to date, calls deliver_work_completion and journals
 * the status it gets back, refusals included. deliver_work_completion checks the call header and
 * the ticket, turns the answer into an outcome and runs one turn that writes the slots. Settling
 * the ticket, completing the work and updating the kept row come only after that turn has
 * committed, so a failed turn reaches none of them. The helpers before it supply refusal texts,
 * kept-row facts and the view of the slots that the turn writes against.
 */
#include "engine/core-engine/delivery/work_delivery.h"

#include <algorithm>

#include "engine/core-data/account_record.h"
#include "engine/core-data/slot_writes.h"
#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/kept_rows.h"
#include "engine/core-data/src/session_data_book.h"
#include "engine/core-engine/action_refusal.h"
#include "engine/core-engine/delivery/work_outcome.h"
#include "engine/core-engine/session_clock.h"
#include "engine/core-plan/core_host.h"
#include "plan/value_type.h"
#include "support/check.h"

namespace telso {

namespace {

using Status = DeliveryStatus;

// A refused delivery carries no changed slots and no committed turn, so deliver_app_answer skips
// after_completion_turn for it but still journals the status.
DeliveryResult refused(Status status) {
  return DeliveryResult{status, {}, std::nullopt, false};
}

std::string refusal_text(TurnRefusal r) {
  return "Refusal { kind: " + std::to_string(r.kind) + ", code: " + std::to_string(r.code) + " }";
}

// The report of a refusal a committed turn reported, and its grade: a trap
// whose code is a layout refusal reason is reported by that reason's code
// and graded 15; a refusal at the door or for lack of room is graded 3;
// anything else 15.
struct GradedRefusal {
  std::string text;
  Status grade = Status::GoneQuietly;
};

GradedRefusal grade_refusal(TurnRefusal r) {
  // The code is compared with the last layout reason before it is cast, so a larger code of kind 2
  // falls through to the last line and gets the generic text.
  if (r.kind == 2 && r.code <= static_cast<std::uint8_t>(LayoutRefusalReason::ReverseScroll))
    return {std::string(layout_refusal_text(static_cast<LayoutRefusalReason>(r.code)).code),
            Status::GoneQuietly};
  // For example, kind 0 with code 3 gives the text "Refusal { kind: 0, code: 3 }" and
  // RefusalReported.
  if (r.kind == 0 || r.kind == 1) return {refusal_text(r), Status::RefusalReported};
  return {refusal_text(r), Status::GoneQuietly};
}

// The declared HTTP source of the fetch a ticket's request was built from:
// the fetch's origin text, or empty when the book names no fetch.
std::string http_source_of(const Plan& plan, const FetchIndex& fetches,
                           const TicketRecord& ticket) {
  std::optional<std::uint32_t> fetch;
  if (auto row = resource_row_of(ticket)) {
    fetch = fetch_of_resource(plan, fetches, *row);
  } else if (ticket.kind == TicketRecord::Kind::HttpMutation) {
    // For an HTTP mutation the ticket's resource field already holds the fetch index, whereas a
    // resource row has to be looked up through the fetch index table.
    fetch = ticket.resource;
  }
  // A ticket that is neither a resource nor an HTTP mutation leaves fetch empty and does not meet
  // this check, so call this only for tickets known to come from a declared fetch.
  support::expect(fetch && *fetch < plan.fetches.size(), "declared HTTP source");
  return std::string(plan_string(plan, plan.fetches[*fetch].origin));
}

// What the kept-row steps found for a kept request's answer.
struct KeptStep {
  bool not_to_store = false;
  // Set together with key or not at all; without it keep_answer does nothing.
  std::optional<std::uint32_t> row;
  std::vector<Value> key;
  HeaderList headers;
  // Handed to work_outcome before the turn, while the pending entry in it is used again by
  // keep_answer after the commit.
  KeptFacts facts;
};

// Gathers before the turn what keep_answer needs after it. An answer that is not a response leaves
// the headers empty and not_to_store false, but its pending entry is taken all the same.
KeptStep kept_step(const Plan& plan, SessionDataBook& book, std::uint64_t ticket,
                   const TicketRecord& record, const WorkAnswer& answer) {
  KeptStep step;
  const auto* response = std::get_if<ResponseAnswer>(&answer);
  if (response != nullptr) {
    step.not_to_store = response_forbids_storing(response->headers);
    step.headers = response->headers;
  }
  std::optional<KeptRowStore>& store = book.kept_rows();
  // The pending entry is looked up by the header's ticket number, whereas the book finds its
  // record by head.work.
  if (store) step.facts.pending = store->take_pending(ticket);
  KeptPlan kp{plan, book.fetch_index()};
  auto row = resource_row_of(record);
  if (row && *row < plan.resources.size() && resource_keepable(kp, *row)) {
    if (auto key = book.resource_key(*row)) {
      step.row = *row;
      step.key = std::move(*key);
    }
  }
  // A 304 brings no new value, so it counts only if the pending entry was made for this same row;
  // otherwise the kept row is not consulted here.
  if (response != nullptr && response->status == 304 && step.row && step.facts.pending &&
      step.facts.pending->resource == *step.row) {
    step.facts.revalidated =
        revalidate_kept(store ? &*store : nullptr, kp, step.facts.pending, *step.row, &step.key);
  }
  return step;
}

// Kept rows after a committed turn: a revalidated answer refreshes the
// row's validators; another is stored unless it must not be.
void keep_answer(const Plan& plan, SessionDataBook& book, const KeptStep& step, bool revalidated,
                 const Value& value) {
  if (!step.row) return;
  KeptPlan kp{plan, book.fetch_index()};
  std::optional<KeptRowStore>& store = book.kept_rows();
  // The revalidated case is tested first because it renews the validators and stores no value;
  // only the other branch looks at not_to_store.
  if (revalidated) {
    refresh_kept_validators(store ? &*store : nullptr, kp, step.facts.pending, *step.row,
                            step.headers);
  } else if (!step.not_to_store) {
    // The optional itself is passed here, not a pointer that may be null as in the refresh call,
    // so this call can also be made while there is no store.
    store_kept_answer(store, kp, *step.row, step.key, value, step.headers);
  }
}

// The completion turn's core as its slot writes see it: the context's first
// trap is the sticky status, a marked dependent is a derive whose cached
// value is dropped. No plan slot of this engine is bound to a core record,
// so the demand graph is never asked; a record that asks anyway answers 27.
class CompletionSlotCore final : public SlotCore {
 public:
  CompletionSlotCore(CoreCallContext& context, CoreHost& host) : context_(context), host_(host) {}
  CoreStatus sticky_status() const override {
    return context_.trapped() ? static_cast<CoreStatus>(context_.trap) : CoreStatus::Success;
  }
  void set_sticky_status(CoreStatus status) override { context_.set_trap(status); }
  bool in_demand_phase() const override { return context_.core.demand.phase_word != 0; }
  bool in_slot_writing_step() const override { return false; }
  CoreStatus mark_demand_dirty(std::uint64_t) override { return CoreStatus::InvalidPlan; }
  DemandAnswer demand_value(std::uint64_t) override {
    return DemandAnswer{2, CoreStatus::InvalidPlan, false};
  }
  CoreStatus append_pending_slot_write(const PendingCoreSlotWrite&) override {
    return CoreStatus::InvalidPlan;
  }
  // Dropping the cached value is all the marking there is; a derive with nothing cached is left as
  // it is.
  void mark_derived_dirty(std::uint32_t derived) override { host_.derive_cache.erase(derived); }

 private:
  // Both are borrowed, so an object of this class must not outlive the turn body that makes it.
  CoreCallContext& context_;
  CoreHost& host_;
};

// The plan's slots as the session stores them (a slot the host has not
// filled yet holds none), each with the derives that alias it.
PlanSlotStore completion_slot_store(const Plan& plan, const CoreHost& host) {
  PlanSlotStore store;
  // Sized to the longer of the two lists so that a slot the plan declares is in range before the
  // host fills it. With 5 plan slots and 3 host slots, entries 0 to 2 get values and entries 3 and
  // 4 hold none.
  store.slots.resize(std::max(plan.slots.size(), host.slots.size()));
  for (std::size_t i = 0; i < host.slots.size(); ++i) store.slots[i].value = host.slots[i];
  for (std::size_t d = 0; d < host.derive_table.size(); ++d) {
    const DeriveEntry& entry = host.derive_table[d];
    if (entry.kind != DeriveEntry::Kind::SlotAlias || entry.slot >= store.slots.size()) continue;
    std::optional<DependentNode>& dependents = store.slots[entry.slot].dependents;
    // A slot without an alias keeps no dependents at all, rather than an empty node.
    if (!dependents) dependents.emplace();
    // The child's number is the derive's index in derive_table: if entry 7 aliases slot 2, slot 2
    // gets child 7.
    dependents->children.push_back(DependentNode{{}, static_cast<std::uint32_t>(d)});
  }
  return store;
}

// Whether resource r's slot group, and its error slot when the book lists
// one, lie inside the slots.
bool resource_slots_fit(const DataSlotLayout& layout, const DataBook& book, std::uint32_t r,
                        const PlanSlotStore& store) {
  const std::uint64_t size = store.slots.size();
  // Each resource owns four slots in a row. With base 10 and r 2 the group is slots 18 to 21, so
  // at least 22 slots are needed. The sum is done in 64 bits so that a large r cannot wrap round
  // and seem to fit.
  if (std::uint64_t{layout.resource_base} + 4 * std::uint64_t{r} + 3 >= size) return false;
  const std::uint64_t listed = book.error_slot_resources().size();
  // The error slots are taken as the run that ends just before page_base: with page_base 30 and 4
  // listed, slots 26 to 29. The first comparison keeps the start of that run from going below
  // zero.
  return listed == 0 || (layout.page_base >= listed && layout.page_base <= size);
}

void report(DeliverySession& s, std::uint64_t ticket, std::uint8_t kind, std::string text,
            bool failure_text) {
  if (s.records_out == nullptr) return;
  // The text is stored under the ticket first, because the next line moves it away; a later
  // failure of the same ticket replaces it.
  if (failure_text) s.records_out->failure_texts.insert_or_assign(ticket, text);
  s.records_out->reports.push_back(DeliveryReport{s.journal_length, kind, std::move(text)});
}

}  // namespace

DeliveryResult deliver_work_completion(DeliverySession& s, const AppCallHeader& head,
                                       const WorkAnswer& answer, bool clock_was_read,
                                       double reading) {
  if (head.session != s.session_id) return refused(Status::OtherSession);
  if (s.core == nullptr) return refused(Status::NoCarrier);
  // A reply identity of zero counts as no carrier, so a header that also holds zero cannot match
  // it.
  if (!s.carrier || s.carrier->reply_identity == 0 ||
      head.reply_identity != s.carrier->reply_identity || head.tag != s.carrier->tag)
    return refused(Status::NoCarrier);
  // A completion whose copies differ is malformed whatever its ticket.
  if (head.ticket != head.ticket_again) return refused(Status::CopiesDiffer);
  CoreHost* host = downcast_core_host(*s.core);
  DataBook* book = host != nullptr ? host->data_book.get() : nullptr;
  // A missing host or data book is answered like a ticket the book does not know. Past this switch
  // the ticket is admitted, and both pointers are known to be set.
  switch (book != nullptr ? book->classify_ticket(head.work) : TicketClass::Unknown) {
    case TicketClass::Unknown:
      return refused(Status::UnknownTicket);
    case TicketClass::Retired:
      return refused(Status::Retired);
    case TicketClass::Held:
      return refused(Status::Held);
    case TicketClass::Admitted:
      break;
  }
  support::expect(s.plan != nullptr, "the session's plan");
  const Plan& plan = *s.plan;
  std::optional<TicketRecord> found = book->find_admitted_ticket(head.work);
  support::expect(found.has_value(), "admitted ticket");
  // Held as a local value because it is read again after settle_ticket has changed the book's
  // entry.
  const TicketRecord record = *found;
  bool kept_request = book->is_kept_request(record);
  if (!kept_request && s.records_out != nullptr) {
    DeliveryRecords& r = *s.records_out;
    // The old count is read before it goes up, as the total may add it. From 4 answers and a total
    // of 10, an accumulating record goes to 5 and 15, a plain one to 5 and 11.
    std::uint64_t old = r.answers;
    r.answers = saturating_add<std::uint64_t>(r.answers, 1);
    r.answer_total = saturating_add<std::uint64_t>(r.answer_total, 1 + (r.accumulate ? old : 0));
  }

  // Kept rows belong to SessionDataBook only. With another kind of book the kept step stays empty
  // and the fetch index is built from the plan instead.
  auto* real = downcast<SessionDataBook>(static_cast<Typed*>(book));
  KeptStep kept;
  std::string source;
  if (kept_request) {
    if (real != nullptr) kept = kept_step(plan, *real, head.ticket, record, answer);
    source = http_source_of(plan, real != nullptr ? real->fetch_index() : build_fetch_index(plan),
                            record);
  }
  // Must follow the kept step, whose facts help decide the outcome, and precede the turn, which
  // needs to know whether there is a value.
  DeliveredOutcome delivered =
      work_outcome(plan, *book, record, kept_request, source, kept.facts, answer);
  WorkOutcome& outcome = delivered.outcome;

  double last = host->current_clock;
  if (!clock_was_read && s.own_clock) {
    if (auto own = s.own_clock()) {
      reading = *own;
      clock_was_read = true;
    }
  }
  // The clock never runs back within a session: with 100 as the last value, a reading of 130 is
  // used and one of 90 leaves it at 100. NaN fails the comparisons and also keeps the last value.
  // The clock is stored before the turn, so it stays moved even if the turn fails.
  double turn_clock = clock_was_read && reading >= last && reading <= kClockLimit ? reading : last;
  host->current_clock = turn_clock;

  // From here on, an empty value means that the work failed.
  std::optional<Value> value;
  if (outcome.is_value()) value = outcome.value;
  // What the committed completion turn reported, if anything.
  std::optional<TurnRefusal> reported;
  bool turn_committed = false;
  // The completion turn, and after its commit the ticket settled, the outcome
  // applied, the work completed, the account value and the kept rows.
  CompletionTurn completion = [&]() -> support::Result<std::vector<std::uint32_t>, TurnRefusal> {
    // Looked up again because run_scheduled is handed this function to call, and the ticket must
    // still be admitted at the moment it runs.
    if (!book->find_admitted_ticket(head.work)) return support::Err{TurnRefusal{0, 2}};
    if (value && !value_has_type_finite(*value, plan, book->answer_type_of(plan, record)))
      return support::Err{TurnRefusal{0, 3}};
    // Asked for before the turn, so that a refusal here comes while no slot has been written;
    // clear_due_entries follows after the commit.
    if (!is_success(book->reserve_due_entry())) return support::Err{TurnRefusal{1, 0}};
    support::expect(s.turns != nullptr && s.records != nullptr, "a turn runner and work records");
    WorkCompletionInput input{kWorkCompletionInput, head.work, value, std::nullopt};
    if (!value) input.failure = failure_message_of(outcome.value);
    // The ticket is settled once the turn commits: a failed turn leaves it in
    // flight and the book as it was.
    std::optional<std::string> failure = input.failure;
    // The failure text was copied out above because input is moved into the body, while
    // settle_ticket needs the text after the turn.
    TurnResult result = s.turns->run(
        *s.core, TurnScope::unscoped(),
        make_turn_body([&, input = std::move(input)](CoreCallContext& context) {
          TurnOutput out;
          std::optional<PlanSlotStore> store;
          // Built on first use and then shared by the steps below, so a turn that touches no slots
          // does not copy them.
          const auto slot_store = [&]() -> const PlanSlotStore& {
            if (!store) store = completion_slot_store(plan, *host);
            return *store;
          };
          // A resource group outside the slots is refused before anything changes.
          if (auto row = resource_row_of(record);
              row && host->data_slots &&
              !resource_slots_fit(*host->data_slots, *book, *row, slot_store())) {
            context.set_trap(CoreStatus::InvalidPlan);
            return out;
          }
          std::unique_ptr<StagedMutations> staged;
          // Comes before the slot writes because the staged mutations may name a result slot to be
          // written below, and prepare_work then takes them over.
          if (is_mutation_ticket(record.kind)) {
            TurnMutations asked;
            asked.completion = DeliveredCompletion{input.work, input.value};
            MutationsAnswer answered = book->apply_turn_mutations(plan, asked);
            if (const auto* status = std::get_if<CoreStatus>(&answered)) {
              context.set_trap(*status);
              return out;
            }
            if (auto* st = std::get_if<std::unique_ptr<StagedMutations>>(&answered))
              staged = std::move(*st);
          }
          CompletionSlotCore slots(context, *host);
          if (auto row = resource_row_of(record); row && host->data_slots) {
            // The resource's slots say what the answer brought: its value, or its
            // failure with the last good value kept.
            CoreStatus written = write_slot_and_notify(
                *host->data_slots, out.slot_writes, slot_store(), slots, book, *row,
                ResourceResult{!input.value, input.value ? *input.value : outcome.value});
            if (!is_success(written)) {
              context.set_trap(written);
              return out;
            }
          }
          if (staged && staged->result_write) {
            // The result slot is written as plan code writes a slot: an equal value
            // changes nothing, a change marks its derives.
            const PlanSlotStore& table = slot_store();
            std::uint32_t slot = staged->result_write->slot;
            if (slot >= table.slots.size()) {
              context.set_trap(CoreStatus::InvalidPlan);
              return out;
            }
            CoreStatus written =
                write_plan_slot(out.slot_writes, table, slots, slot, *staged->result_write->value);
            if (!is_success(written)) {
              context.set_trap(written);
              return out;
            }
          }
          // Only prepared here, where a failure can still trap the turn; complete_work finishes it
          // after the commit.
          auto work = book->prepare_work(plan, *s.records, std::move(staged), {});
          if (!work.ok()) {
            context.set_trap(work.error());
            return out;
          }
          out.prepared_work = std::move(work).value();
          // Runs last in the body, after the slot writes and the prepared work, and its failure
          // traps the turn like the others.
          if (host->plan_settlement) {
            const CoreStatus settled =
                host->plan_settlement->settle_after_body(context, *host, turn_clock);
            if (!is_success(settled)) context.set_trap(settled);
          }
          return out;
        }),
        {});
    if (!result.ok()) return support::Err{turn_refusal_of(result.error())};
    TurnOutput output = std::move(result).value();
    // Set through the captured reference, so the outer function learns of the commit even when
    // run_scheduled made the call.
    turn_committed = true;
    book->settle_ticket(head.work, value, std::move(failure));
    if (output.reported_refusal) reported = turn_refusal_of(*output.reported_refusal);
    if (s.apply_outcome) s.apply_outcome(output);
    // apply_outcome has already seen the whole output; only now is the prepared work moved out of
    // it.
    if (output.prepared_work) book->complete_work(std::move(output.prepared_work), turn_clock);
    book->clear_due_entries();
    if (auto row = resource_row_of(record);
        row && value && *row < plan.resources.size() &&
        plan_string(plan, plan.resources[*row].source) == kAccountSource)
      book->note_account_value(*row, *value);
    // Needs a value, so a failed answer neither stores nor refreshes a kept row.
    if (kept_request && real != nullptr && value)
      keep_answer(plan, *real, kept, delivered.revalidated, *value);
    return output.changed_slots;
  };

  std::optional<TurnRefusal> refusal;
  DeliveryResult result{Status::Delivered, {}, std::nullopt, false};
  if (s.scheduled != nullptr) {
    auto ran = run_scheduled(*s.scheduled, *book, head.ticket, completion, turn_clock);
    if (ran.ok()) {
      result.committed = std::move(ran->changed);
      result.scheduled_failure = ran->first_failure;
      // The completion turn's own report wins; a scheduled failure stands in only when there is
      // none.
      if (!reported && ran->first_failure) reported = ran->first_failure->refusal;
    } else {
      refusal = ran.error();
    }
  } else {
    auto ran = completion();
    if (ran.ok()) {
      result.committed = std::move(ran).value();
    } else {
      refusal = ran.error();
    }
  }

  if (refusal) {
    // If the ticket is no longer admitted, the answer cannot be delivered again, so what is known
    // is reported now: the outcome's message if it has one, otherwise the refusal. A ticket still
    // admitted gets a status and no report.
    if (book->classify_ticket(head.work) != TicketClass::Admitted) {
      if (outcome.message) {
        report(s, head.ticket, 15, *outcome.message, true);
        return refused(Status::MessageReported);
      }
      report(s, head.ticket, 3, refusal_text(*refusal), false);
      return refused(Status::GoneQuietly);
    }
    // Kind 0 with code 1 gives Suspended. The type refusal above, kind 0 with code 3, gives
    // UnknownTicket, and the failed reservation, kind 1, gives TurnFailed.
    if (refusal->kind == 0)
      return refused(refusal->code == 1 ? Status::Suspended : Status::UnknownTicket);
    return refused(Status::TurnFailed);
  }

  result.turn_committed = turn_committed;
  // The outcome's message goes before a reported refusal, and only one of them is reported. Either
  // way the turn stands: the changed slots stay in the result and only the status differs.
  if (outcome.message) {
    report(s, head.ticket, 15, *outcome.message, true);
    result.status = Status::MessageReported;
  } else if (reported) {
    GradedRefusal graded = grade_refusal(*reported);
    report(s, head.ticket, 3, std::move(graded.text), false);
    result.status = graded.grade;
  }
  return result;
}

DeliveryStatus deliver_app_answer(DeliveryHost& host, DeliverySession& s, JournalRecorder& journal,
                                  const AppCallHeader& head, const WorkAnswer& answer) {
  host.apply_app_fence();
  bool clock_was_read = false;
  double reading = 0;
  std::optional<double> checked;
  CoreHost* core_host = s.core != nullptr ? downcast_core_host(*s.core) : nullptr;
  DataBook* book = core_host != nullptr ? core_host->data_book.get() : nullptr;
  // The host clock is read only for an admitted ticket of this session, so an answer for any other
  // ticket does not move time.
  if (head.session == s.session_id && s.core != nullptr && book != nullptr &&
      book->classify_ticket(head.work) == TicketClass::Admitted) {
    if (auto read = host.read_host_clock(); read && usable_clock_reading(*read)) {
      clock_was_read = true;
      reading = *read;
      checked = reading;
      if (host.due_by(reading)) host.run_clock_step(reading);
      // Asked after the clock step, so that only time the step has not covered is added. With a
      // last reading of 100 and a new one of 130, the clock advances by 30; a reading below the
      // last gives 0 and no advance.
      double delta = std::max(0.0, reading - host.last_clock_reading());
      if (delta > 0) host.advance_clock(delta);
      host.set_current_reading(reading);
    }
  }
  // Taken before the delivery; it is the time the journal gets when no usable reading was made.
  double previous = host.last_clock_reading();
  DeliveryResult result = deliver_work_completion(s, head, answer, clock_was_read, reading);
  // Depends on the commit and not on the status, since a delivery that ends in MessageReported may
  // have changed slots too.
  if (result.turn_committed) host.after_completion_turn(result.committed);
  if (s.core != nullptr) host.set_current_reading(std::nullopt);
  JournalInput input;
  input.kind = kJournalDeliveryKind;
  input.ticket = head.ticket;
  std::vector<std::uint64_t> committed(result.committed.begin(), result.committed.end());
  journal.record(host.current_url(), std::move(input), static_cast<SessionStatus>(result.status),
                 std::move(committed), std::nullopt, checked.value_or(previous));
  // A delivered answer may have made something due at this same reading, so the clock step is
  // tried once more, after the journal entry.
  if (result.status == Status::Delivered && clock_was_read && host.due_by(reading))
    host.run_clock_step(reading);
  return result.status;
}

}  // namespace telso
