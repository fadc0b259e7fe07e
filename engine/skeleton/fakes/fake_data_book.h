// FakeDataBook: a book with no resources that records every operation and
// answers due work and prepared work from a script.
#pragma once

#include <deque>
#include <vector>

#include "engine/core-data/data_book.h"

namespace telso::fakes {

class FakeDataBook final : public DataBook {
 public:
  mutable std::vector<Op> calls;
  std::deque<DueWork> due;
  CoreStatus prepare_status = CoreStatus::Success;
  std::vector<std::shared_ptr<OutgoingCall>> outgoing_calls;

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
  std::optional<TerminalFacts*> update_terminal_facts(const TerminalFacts&) override {
    return rec(Op::UpdateTerminalFacts, std::optional<TerminalFacts*>());
  }
  std::vector<std::uint32_t> host_fact_observers() const override {
    return rec(Op::HostFactObservers, std::vector<std::uint32_t>{});
  }
  std::optional<PageFacts*> swap_page_facts(const PageFacts&) override {
    return rec(Op::SwapPageFacts, std::optional<PageFacts*>());
  }
  const HostFacts* host_facts() const override {
    return rec(Op::HostFacts, static_cast<const HostFacts*>(nullptr));
  }
  std::optional<HostFacts*> update_host_facts(const HostFacts&) override {
    return rec(Op::UpdateHostFacts, std::optional<HostFacts*>());
  }
  std::string account_identity() override {
    return rec(Op::AccountIdentity, std::string("account"));
  }
  std::string account_identity_if_created() const override {
    return rec(Op::AccountIdentityIfCreated, std::string());
  }
  void note_account_value(std::uint32_t, const Value&) override { rec(Op::NoteAccountValue); }
  std::optional<DueWork> next_due_data_work(double time) override {
    rec(Op::NextDueDataWork);
    if (due.empty() || due.front().time > time) return std::nullopt;
    DueWork w = due.front();
    due.pop_front();
    return w;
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
  std::uint32_t member_slot(std::uint32_t resource, std::uint8_t member) const override {
    return rec(Op::MemberSlot, 4 * resource + member);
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
  const RequestFailure* request_failure(const PreparedRequest&) const override {
    return rec(Op::RequestFailure, static_cast<const RequestFailure*>(nullptr));
  }
  std::shared_ptr<PreparedRequest> prepare_resource_request(std::uint32_t, SlotReader&) override {
    return rec(Op::PrepareResourceRequest, std::shared_ptr<PreparedRequest>());
  }
  std::uint8_t classify_ticket(const WorkItem&) const override {
    return rec(Op::ClassifyTicket, std::uint8_t{0});
  }
  const TicketRecord* find_admitted_ticket(const WorkItem&) const override {
    return rec(Op::FindAdmittedTicket, static_cast<const TicketRecord*>(nullptr));
  }
  bool is_kept_request(const TicketRecord&) const override { return rec(Op::IsKeptRequest, false); }
  std::optional<std::vector<Value>> resource_key(std::uint32_t) const override {
    return rec(Op::ResourceKey, std::optional<std::vector<Value>>());
  }
  std::uint32_t answer_type_of(const Plan&, const TicketRecord&) const override {
    return rec(Op::AnswerTypeOf, std::uint32_t{0});
  }
  support::Result<Value, std::string> decode_response_body(const TicketRecord&,
                                                           std::span<const std::uint8_t>) override {
    rec(Op::DecodeResponseBody);
    return support::Err{std::string("no resources")};
  }
  [[noreturn]] void deliver_selected_member() override {
    support::fatal("selected member delivery");
  }
  support::Result<Value, std::string> fallback_decode(const TicketRecord&,
                                                      std::span<const std::uint8_t>) override {
    rec(Op::FallbackDecode);
    return support::Err{std::string("no resources")};
  }
  std::vector<std::shared_ptr<OutgoingCall>> take_outgoing_calls() override {
    rec(Op::TakeOutgoingCalls);
    return std::exchange(outgoing_calls, {});
  }
  std::vector<std::shared_ptr<OutgoingFetch>> take_outgoing_fetches() override {
    return rec(Op::TakeOutgoingFetches, std::vector<std::shared_ptr<OutgoingFetch>>{});
  }
  std::vector<std::uint64_t> take_cancelled_tickets() override {
    return rec(Op::TakeCancelledTickets, std::vector<std::uint64_t>{});
  }
  JournalNotes take_journal_notes() override { return rec(Op::TakeJournalNotes, JournalNotes{}); }
  CoreStatus reserve_due_entry() override { return rec(Op::ReserveDueEntry, CoreStatus::Success); }
  std::span<const DueEntry* const> due_entries() const override {
    return rec(Op::DueEntries, std::span<const DueEntry* const>{});
  }
  void clear_due_entries() override { rec(Op::ClearDueEntries); }
  CoreStatus settle_ticket(const WorkItem&) override {
    return rec(Op::SettleTicket, CoreStatus::Success);
  }
  CoreStatus apply_turn_mutations(TurnMutations&) override {
    return rec(Op::ApplyTurnMutations, CoreStatus::Success);
  }
  CoreStatus prepare_work(SlotReader&) override { return rec(Op::PrepareWork, prepare_status); }
  CoreStatus complete_work(WorkCompletion&) override {
    return rec(Op::CompleteWork, CoreStatus::Success);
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
