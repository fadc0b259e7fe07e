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

class FakeDataBook final : public DataBook {
 public:
  struct Admitted {
    WorkItem work;
    TicketRecord record;
  };
  struct Settlement {
    WorkItem work;
    std::optional<Value> outcome;
    std::optional<std::string> failure_message;
  };

  mutable std::vector<Op> calls;
  std::deque<DueEntry> due;
  std::uint32_t member_slot_base = 0;
  // Tickets in flight; an answer whose work matches is admitted and
  // settling removes it.
  std::map<std::uint64_t, Admitted> in_flight;
  TicketCounter tickets;
  std::vector<Settlement> settlements;
  std::vector<SettledWork> settled;
  CoreStatus reserve_status = CoreStatus::Success;
  std::function<MutationsAnswer()> mutations_answer;  // empty: nothing to do
  CoreStatus prepare_status = CoreStatus::Success;
  // The requests of each work complete_work installed, in order.
  std::vector<TurnRequests> completed_requests;
  std::vector<OutgoingCall> outgoing_calls;
  std::vector<OutgoingFetch> outgoing_fetches;
  std::vector<std::uint64_t> cancelled_tickets;
  JournalNotes journal_notes;

  TypeTag type_tag() const override { return TypeTag::of<FakeDataBook>(); }
  ResourcesView resources_view() const override { return rec(Op::ResourcesView, ResourcesView{}); }
  std::vector<std::uint32_t> viewport_observers() const override {
    return rec(Op::ViewportObservers, std::vector<std::uint32_t>{});
  }
  const ViewportFacts* viewport_facts() const override {
    return rec(Op::ViewportFacts, static_cast<const ViewportFacts*>(nullptr));
  }
  std::vector<std::uint32_t> terminal_observers() const override {
    return rec(Op::TerminalObservers, std::vector<std::uint32_t>{});
  }
  std::optional<TerminalFacts> update_terminal_facts(const TerminalFacts&) override {
    return rec(Op::UpdateTerminalFacts, std::optional<TerminalFacts>());
  }
  std::vector<std::uint32_t> host_fact_observers() const override {
    return rec(Op::HostFactObservers, std::vector<std::uint32_t>{});
  }
  std::optional<PageFacts> swap_page_facts(const PageFacts&) override {
    return rec(Op::SwapPageFacts, std::optional<PageFacts>());
  }
  const HostFacts* host_facts() const override {
    return rec(Op::HostFacts, static_cast<const HostFacts*>(nullptr));
  }
  std::optional<HostFacts> update_host_facts(const HostFacts&) override {
    return rec(Op::UpdateHostFacts, std::optional<HostFacts>());
  }
  std::string account_identity() override {
    return rec(Op::AccountIdentity, std::string("account"));
  }
  std::string account_identity_if_created() const override {
    return rec(Op::AccountIdentityIfCreated, std::string());
  }
  void note_account_value(std::uint32_t, const Value&) override { rec(Op::NoteAccountValue); }
  std::optional<DueEntry> next_due_data_work(double time) override {
    rec(Op::NextDueDataWork);
    // Asking names the head of the due list; running its work takes it.
    if (due.empty() || due.front().time > time) return std::nullopt;
    return due.front();
  }
  PollFired run_poll(std::uint32_t, const Plan&, bool, double, double, double) override {
    return rec(Op::RunPoll, PollFired{});
  }
  void reschedule_poll(std::uint32_t, double, double, double) override { rec(Op::ReschedulePoll); }
  void set_mutation_ready(std::uint32_t, bool, double) override { rec(Op::SetMutationReady); }
  bool hold_due_item(std::uint32_t, bool) override { return rec(Op::HoldDueItem, false); }
  std::uint64_t queued_count(std::uint32_t) const override {
    return rec(Op::QueuedCount, std::uint64_t{0});
  }
  std::uint64_t resource_generation(std::uint32_t) const override {
    return rec(Op::ResourceGeneration, std::uint64_t{0});
  }
  void set_resource_generation(std::uint32_t, std::uint64_t) override {
    rec(Op::SetResourceGeneration);
  }
  std::optional<std::uint32_t> member_slot(std::uint32_t resource,
                                           std::uint8_t member) const override {
    return rec(Op::MemberSlot, member_slot_of(member_slot_base, resource, member));
  }
  bool request_is_current(std::uint32_t) const override { return rec(Op::RequestIsCurrent, false); }
  bool request_is_served(std::uint32_t, const PreparedRequest&) const override {
    return rec(Op::RequestIsServed, false);
  }
  std::vector<std::uint32_t> error_slot_resources() const override {
    return rec(Op::ErrorSlotResources, std::vector<std::uint32_t>{});
  }
  std::optional<std::string> failure_message(std::uint32_t) const override {
    return rec(Op::FailureMessage, std::optional<std::string>());
  }
  std::optional<Value> request_failure(const PreparedRequest& request) const override {
    rec(Op::RequestFailure);
    if (const Value* failure = request.failure()) return *failure;
    return std::nullopt;
  }
  PreparedRequest prepare_resource_request(std::uint32_t, RequestEvaluator&, std::uint8_t,
                                           std::optional<Value>) override {
    return rec(Op::PrepareResourceRequest, PreparedRequest{});
  }
  TicketClass classify_ticket(const WorkItem& work) const override {
    rec(Op::ClassifyTicket);
    auto it = in_flight.find(work.ticket);
    bool same = it != in_flight.end() && it->second.work == work;
    return classify_ticket_state(same, false, work.ticket, tickets);
  }
  std::optional<TicketRecord> find_admitted_ticket(const WorkItem& work) const override {
    rec(Op::FindAdmittedTicket);
    auto it = in_flight.find(work.ticket);
    if (it == in_flight.end() || !(it->second.work == work)) return std::nullopt;
    return it->second.record;
  }
  bool is_kept_request(const TicketRecord&) const override { return rec(Op::IsKeptRequest, false); }
  std::optional<std::vector<Value>> resource_key(std::uint32_t) const override {
    return rec(Op::ResourceKey, std::optional<std::vector<Value>>());
  }
  std::uint32_t answer_type_of(const Plan&, const TicketRecord&) const override {
    return rec(Op::AnswerTypeOf, std::uint32_t{0});
  }
  support::Result<Value, Value> decode_response_body(const Plan&, const TicketRecord&,
                                                     std::span<const std::uint8_t>,
                                                     const ResponseDecoder*) override {
    rec(Op::DecodeResponseBody);
    return support::Err{Value::unit()};
  }
  [[noreturn]] void deliver_selected_member() override {
    support::fatal("selected member delivery");
  }
  Value fallback_decode(const Plan&, const TicketRecord&, std::span<const std::uint8_t>,
                        const ResponseDecoder*) override {
    return rec(Op::FallbackDecode, Value::unit());
  }
  std::vector<OutgoingCall> take_outgoing_calls() override {
    rec(Op::TakeOutgoingCalls);
    return std::exchange(outgoing_calls, {});
  }
  std::vector<OutgoingFetch> take_outgoing_fetches() override {
    rec(Op::TakeOutgoingFetches);
    return std::exchange(outgoing_fetches, {});
  }
  std::vector<std::uint64_t> take_cancelled_tickets() override {
    rec(Op::TakeCancelledTickets);
    return std::exchange(cancelled_tickets, {});
  }
  JournalNotes take_journal_notes() override {
    rec(Op::TakeJournalNotes);
    return std::exchange(journal_notes, {});
  }
  CoreStatus reserve_due_entry() override { return rec(Op::ReserveDueEntry, reserve_status); }
  std::span<const SettledWork> due_entries() const override {
    return rec(Op::DueEntries, std::span<const SettledWork>(settled));
  }
  void clear_due_entries() override {
    rec(Op::ClearDueEntries);
    settled.clear();
  }
  // Settling an admitted ticket files it in the due list, the way the book
  // does for resource rows.
  void settle_ticket(const WorkItem& work, std::optional<Value> outcome,
                     std::optional<std::string> failure_message) override {
    rec(Op::SettleTicket);
    settlements.push_back(Settlement{work, outcome, failure_message});
    auto it = in_flight.find(work.ticket);
    if (it == in_flight.end()) return;
    TicketRecord record = it->second.record;
    in_flight.erase(it);
    if (outcome) settled.push_back(SettledWork{record, std::nullopt, std::move(outcome)});
  }
  MutationsAnswer apply_turn_mutations(const Plan&, TurnMutations&) override {
    rec(Op::ApplyTurnMutations);
    if (mutations_answer == nullptr) return std::monostate{};
    return mutations_answer();
  }
  // Answers the scripted refusal, or an empty work of this book that keeps
  // the requests it was given.
  support::Result<std::unique_ptr<PreparedWork>, CoreStatus> prepare_work(
      const Plan&, WorkRecordPool&, std::unique_ptr<StagedMutations>,
      TurnRequests requests) override {
    rec(Op::PrepareWork);
    if (!is_success(prepare_status)) return support::Err{prepare_status};
    auto work = std::make_unique<PreparedWork>();
    work->book = type_tag();
    work->next_ticket = tickets;
    for (auto& [resource, request] : requests) {
      work->resources.push_back(
          PreparedResourceRequest{std::nullopt, resource, std::move(request), {}});
    }
    return work;
  }
  void complete_work(std::unique_ptr<PreparedWork> work, double) override {
    rec(Op::CompleteWork);
    expect_same_book(*work, type_tag());
    tickets = work->next_ticket;
    TurnRequests requests;
    for (PreparedResourceRequest& r : work->resources)
      requests.emplace(r.resource, std::move(r.request));
    completed_requests.push_back(std::move(requests));
  }
  void encode_state(bool, std::vector<std::uint8_t>&) const override { rec(Op::EncodeState); }

 private:
  void rec(Op op) const { calls.push_back(op); }
  template <typename T>
  T rec(Op op, T answer) const {
    rec(op);
    return answer;
  }
};

}  // namespace telso::fakes
