// FakeDataBook: a book with no resources that records every operation and
// answers due work, ticket lookups, prepared work and the take operations
// from a script.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "engine/core-data/data_book.h"

namespace telso::fakes {

// The public fields are both script and record: a test fills them before a turn and reads them
// after it. Nothing here is locked, so use it from one thread at a time.
class FakeDataBook final : public DataBook {
 public:
  // One ticket in flight. The work decides whether an answer matches, and the record is what a
  // match returns.
  struct Admitted {
    WorkItem work;
    TicketRecord record;
  };
  // The arguments of one settle_ticket call, kept whether or not the ticket was known.
  struct Settlement {
    WorkItem work;
    std::optional<Value> outcome;
    std::optional<std::string> failure_message;
  };

  // Mutable because const queries are logged too. type_tag and deliver_selected_member leave no
  // entry.
  mutable std::vector<Op> calls;
  // Read from the front and never popped by this class, so the same entry is answered until the
  // test removes it.
  std::deque<DueEntry> due;
  std::uint32_t member_slot_base = 0;
  // Tickets in flight; an answer whose work matches is admitted and
  // settling removes it.
  std::map<std::uint64_t, Admitted> in_flight;
  // Feeds ticket classification and new prepared work. Set it to agree with the numbers used in
  // in_flight.
  TicketCounter tickets;
  std::vector<Settlement> settlements;
  // Rows behind due_entries. They come from settling with an outcome or straight from the test,
  // and stay until clear_due_entries.
  std::vector<SettledWork> settled;
  // Answered by reserve_due_entry as it stands. A failure here does not stop settle_ticket from
  // filing a row.
  CoreStatus reserve_status = CoreStatus::Success;
  std::function<MutationsAnswer()> mutations_answer;  // empty: nothing to do
  // Any status that is not a success makes prepare_work refuse, on every call until it is changed.
  CoreStatus prepare_status = CoreStatus::Success;
  // The requests of each work complete_work installed, in order.
  std::vector<TurnRequests> completed_requests;
  // This list and the three fields after it are each emptied by their take operation.
  std::vector<OutgoingCall> outgoing_calls;
  std::vector<OutgoingFetch> outgoing_fetches;
  std::vector<std::uint64_t> cancelled_tickets;
  JournalNotes journal_notes;

  TypeTag type_tag() const override;
  ResourcesView resources_view() const override;
  std::vector<std::uint32_t> viewport_observers() const override;
  const ViewportFacts* viewport_facts() const override;
  std::vector<std::uint32_t> terminal_observers() const override;
  std::optional<TerminalFacts> update_terminal_facts(const TerminalFacts&) override;
  std::vector<std::uint32_t> host_fact_observers() const override;
  std::optional<PageFacts> swap_page_facts(const PageFacts&) override;
  const HostFacts* host_facts() const override;
  std::optional<HostFacts> update_host_facts(const HostFacts&) override;
  std::string account_identity() override;
  std::string account_identity_if_created() const override;
  void note_account_value(std::uint32_t, const Value&) override;
  // Takes the current time and answers an entry whose time is at or before it.
  std::optional<DueEntry> next_due_data_work(double time) override;
  PollFired run_poll(std::uint32_t, const Plan&, bool, double, double, double) override;
  void reschedule_poll(std::uint32_t, double, double, double) override;
  void set_mutation_ready(std::uint32_t, bool, double) override;
  bool hold_due_item(std::uint32_t, bool) override;
  std::uint64_t queued_count(std::uint32_t) const override;
  std::uint64_t resource_generation(std::uint32_t) const override;
  void set_resource_generation(std::uint32_t, std::uint64_t) override;
  std::optional<std::uint32_t> member_slot(std::uint32_t resource,
                                           std::uint8_t member) const override;
  bool request_is_current(std::uint32_t) const override;
  bool request_is_served(std::uint32_t, const PreparedRequest&) const override;
  std::vector<std::uint32_t> error_slot_resources() const override;
  std::optional<std::string> failure_message(std::uint32_t) const override;
  std::optional<Value> request_failure(const PreparedRequest& request) const override;
  PreparedRequest prepare_resource_request(std::uint32_t, RequestEvaluator&, std::uint8_t,
                                           std::optional<Value>) override;
  // Depends on in_flight and tickets together, so a test must set both to get a chosen class.
  TicketClass classify_ticket(const WorkItem& work) const override;
  std::optional<TicketRecord> find_admitted_ticket(const WorkItem& work) const override;
  bool is_kept_request(const TicketRecord&) const override;
  std::optional<std::vector<Value>> resource_key(std::uint32_t) const override;
  std::uint32_t answer_type_of(const Plan&, const TicketRecord&) const override;
  support::Result<Value, Value> decode_response_body(const Plan&, const TicketRecord&,
                                                     std::span<const std::uint8_t>,
                                                     const ResponseDecoder*) override;
  // Reaching this in a test is a fatal error, because this book has no members to deliver.
  [[noreturn]] void deliver_selected_member() override;
  Value fallback_decode(const Plan&, const TicketRecord&, std::span<const std::uint8_t>,
                        const ResponseDecoder*) override;
  std::vector<OutgoingCall> take_outgoing_calls() override;
  std::vector<OutgoingFetch> take_outgoing_fetches() override;
  std::vector<std::uint64_t> take_cancelled_tickets() override;
  JournalNotes take_journal_notes() override;
  CoreStatus reserve_due_entry() override;
  // Take what is needed from the span before calling clear_due_entries or settling again.
  std::span<const SettledWork> due_entries() const override;
  void clear_due_entries() override;
  // Settling an admitted ticket files it in the due list, the way the book
  // does for resource rows.
  void settle_ticket(const WorkItem& work, std::optional<Value> outcome,
                     std::optional<std::string> failure_message) override;
  MutationsAnswer apply_turn_mutations(const Plan&, TurnMutations&) override;
  // Answers the scripted refusal, or an empty work of this book that keeps
  // the requests it was given.
  support::Result<std::unique_ptr<PreparedWork>, CoreStatus> prepare_work(
      const Plan&, WorkRecordPool&, std::unique_ptr<StagedMutations>,
      TurnRequests requests) override;
  // Accepts only work stamped with this type's tag. The tag names the type, so it does not tell
  // two FakeDataBook instances apart.
  void complete_work(std::unique_ptr<PreparedWork> work, double) override;
  void encode_state(bool, std::vector<std::uint8_t>&) const override;

 private:
  // Const so that queries can call it. It writes only to calls.
  void rec(Op op) const;
  // Logs and answers in one expression. The answer is evaluated before the entry is added, so it
  // must not depend on that entry. T comes from the argument, which is why callers pass typed
  // empties such as std::uint64_t{0}.
  template <typename T>
  T rec(Op op, T answer) const {
    rec(op);
    return answer;
  }
};

}  // namespace telso::fakes
