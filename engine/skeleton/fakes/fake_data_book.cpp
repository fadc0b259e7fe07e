/*
 * Plays a data book whose operations log themselves and mostly answer empty. Tickets are the part
 * with real state: a test places them in flight, lookups compare the work, and settling removes
 * them and may file a settled row. Prepared work carries requests and a ticket counter from
 * prepare_work to complete_work, which installs both. The take operations hand over scripted lists
 * once.
 */
#include "engine/skeleton/fakes/fake_data_book.h"

namespace telso::fakes {

// Identifies this book type. prepare_work stamps it on the work and complete_work checks it.
// Asking for it is not logged.
TypeTag FakeDataBook::type_tag() const {
  return TypeTag::of<FakeDataBook>();
}

ResourcesView FakeDataBook::resources_view() const {
  return rec(Op::ResourcesView, ResourcesView{});
}

std::vector<std::uint32_t> FakeDataBook::viewport_observers() const {
  return rec(Op::ViewportObservers, std::vector<std::uint32_t>{});
}

const ViewportFacts* FakeDataBook::viewport_facts() const {
  return rec(Op::ViewportFacts, static_cast<const ViewportFacts*>(nullptr));
}

std::vector<std::uint32_t> FakeDataBook::terminal_observers() const {
  return rec(Op::TerminalObservers, std::vector<std::uint32_t>{});
}

// The new facts are not stored, so there are never previous facts to give back. The page and host
// updates below behave the same way.
std::optional<TerminalFacts> FakeDataBook::update_terminal_facts(const TerminalFacts&) {
  return rec(Op::UpdateTerminalFacts, std::optional<TerminalFacts>());
}

std::vector<std::uint32_t> FakeDataBook::host_fact_observers() const {
  return rec(Op::HostFactObservers, std::vector<std::uint32_t>{});
}

std::optional<PageFacts> FakeDataBook::swap_page_facts(const PageFacts&) {
  return rec(Op::SwapPageFacts, std::optional<PageFacts>());
}

const HostFacts* FakeDataBook::host_facts() const {
  return rec(Op::HostFacts, static_cast<const HostFacts*>(nullptr));
}

std::optional<HostFacts> FakeDataBook::update_host_facts(const HostFacts&) {
  return rec(Op::UpdateHostFacts, std::optional<HostFacts>());
}

std::string FakeDataBook::account_identity() {
  return rec(Op::AccountIdentity, std::string("account"));
}

// Stays empty even after account_identity has answered "account", since no identity is kept.
std::string FakeDataBook::account_identity_if_created() const {
  return rec(Op::AccountIdentityIfCreated, std::string());
}

void FakeDataBook::note_account_value(std::uint32_t, const Value&) {
  rec(Op::NoteAccountValue);
}

std::optional<DueEntry> FakeDataBook::next_due_data_work(double time) {
  rec(Op::NextDueDataWork);
  // Asking names the head of the due list; running its work takes it.
  if (due.empty() || due.front().time > time) return std::nullopt;
  return due.front();
}

PollFired FakeDataBook::run_poll(std::uint32_t, const Plan&, bool, double, double, double) {
  return rec(Op::RunPoll, PollFired{});
}

void FakeDataBook::reschedule_poll(std::uint32_t, double, double, double) {
  rec(Op::ReschedulePoll);
}

void FakeDataBook::set_mutation_ready(std::uint32_t, bool, double) {
  rec(Op::SetMutationReady);
}

bool FakeDataBook::hold_due_item(std::uint32_t, bool) {
  return rec(Op::HoldDueItem, false);
}

std::uint64_t FakeDataBook::queued_count(std::uint32_t) const {
  return rec(Op::QueuedCount, std::uint64_t{0});
}

std::uint64_t FakeDataBook::resource_generation(std::uint32_t) const {
  return rec(Op::ResourceGeneration, std::uint64_t{0});
}

void FakeDataBook::set_resource_generation(std::uint32_t, std::uint64_t) {
  rec(Op::SetResourceGeneration);
}

std::optional<std::uint32_t> FakeDataBook::member_slot(std::uint32_t resource,
                                                       std::uint8_t member) const {
  // The one slot lookup with a computed answer: member_slot_of derives it from the scripted base,
  // the resource and the member.
  return rec(Op::MemberSlot, member_slot_of(member_slot_base, resource, member));
}

bool FakeDataBook::request_is_current(std::uint32_t) const {
  return rec(Op::RequestIsCurrent, false);
}

bool FakeDataBook::request_is_served(std::uint32_t, const PreparedRequest&) const {
  return rec(Op::RequestIsServed, false);
}

std::vector<std::uint32_t> FakeDataBook::error_slot_resources() const {
  return rec(Op::ErrorSlotResources, std::vector<std::uint32_t>{});
}

std::optional<std::string> FakeDataBook::failure_message(std::uint32_t) const {
  return rec(Op::FailureMessage, std::optional<std::string>());
}

std::optional<Value> FakeDataBook::request_failure(const PreparedRequest& request) const {
  rec(Op::RequestFailure);
  // Copies the failure out, so the answer does not depend on the request staying alive.
  if (const Value* failure = request.failure()) return *failure;
  return std::nullopt;
}

PreparedRequest FakeDataBook::prepare_resource_request(std::uint32_t, RequestEvaluator&,
                                                       std::uint8_t, std::optional<Value>) {
  return rec(Op::PrepareResourceRequest, PreparedRequest{});
}

TicketClass FakeDataBook::classify_ticket(const WorkItem& work) const {
  rec(Op::ClassifyTicket);
  auto it = in_flight.find(work.ticket);
  // The ticket number alone is not enough. If ticket 7 is in flight for other work, this is false
  // and the shared classifier decides from the counter.
  bool same = it != in_flight.end() && it->second.work == work;
  return classify_ticket_state(same, false, work.ticket, tickets);
}

std::optional<TicketRecord> FakeDataBook::find_admitted_ticket(const WorkItem& work) const {
  rec(Op::FindAdmittedTicket);
  auto it = in_flight.find(work.ticket);
  // Uses the same match as classify_ticket but returns a copy of the record. The ticket stays in
  // flight until settle_ticket.
  if (it == in_flight.end() || !(it->second.work == work)) return std::nullopt;
  return it->second.record;
}

bool FakeDataBook::is_kept_request(const TicketRecord&) const {
  return rec(Op::IsKeptRequest, false);
}

std::optional<std::vector<Value>> FakeDataBook::resource_key(std::uint32_t) const {
  return rec(Op::ResourceKey, std::optional<std::vector<Value>>());
}

std::uint32_t FakeDataBook::answer_type_of(const Plan&, const TicketRecord&) const {
  return rec(Op::AnswerTypeOf, std::uint32_t{0});
}

// Decoding fails every time, with Unit as the error value, so callers reach their failure path.
// The body and decoder are never read.
support::Result<Value, Value> FakeDataBook::decode_response_body(const Plan&, const TicketRecord&,
                                                                 std::span<const std::uint8_t>,
                                                                 const ResponseDecoder*) {
  rec(Op::DecodeResponseBody);
  return support::Err{Value::unit()};
}

// Ends the process instead of logging, as the function may not return.
void FakeDataBook::deliver_selected_member() {
  support::fatal("selected member delivery");
}

Value FakeDataBook::fallback_decode(const Plan&, const TicketRecord&, std::span<const std::uint8_t>,
                                    const ResponseDecoder*) {
  return rec(Op::FallbackDecode, Value::unit());
}

std::vector<OutgoingCall> FakeDataBook::take_outgoing_calls() {
  rec(Op::TakeOutgoingCalls);
  // The exchange leaves an empty list behind, so a second take answers nothing until the test
  // refills it. The three takes below work the same way.
  return std::exchange(outgoing_calls, {});
}

std::vector<OutgoingFetch> FakeDataBook::take_outgoing_fetches() {
  rec(Op::TakeOutgoingFetches);
  return std::exchange(outgoing_fetches, {});
}

std::vector<std::uint64_t> FakeDataBook::take_cancelled_tickets() {
  rec(Op::TakeCancelledTickets);
  return std::exchange(cancelled_tickets, {});
}

JournalNotes FakeDataBook::take_journal_notes() {
  rec(Op::TakeJournalNotes);
  return std::exchange(journal_notes, {});
}

CoreStatus FakeDataBook::reserve_due_entry() {
  return rec(Op::ReserveDueEntry, reserve_status);
}

std::span<const SettledWork> FakeDataBook::due_entries() const {
  // A view into settled, not a copy. Filing another row or clearing the list invalidates it.
  return rec(Op::DueEntries, std::span<const SettledWork>(settled));
}

void FakeDataBook::clear_due_entries() {
  rec(Op::ClearDueEntries);
  settled.clear();
}

void FakeDataBook::settle_ticket(const WorkItem& work, std::optional<Value> outcome,
                                 std::optional<std::string> failure_message) {
  rec(Op::SettleTicket);
  // Recorded before the lookup, so settling an unknown ticket still shows up here. The outcome is
  // copied because it may be moved into settled below.
  settlements.push_back(Settlement{work, outcome, failure_message});
  auto it = in_flight.find(work.ticket);
  if (it == in_flight.end()) return;
  // Copied out first, since erasing the entry destroys the record.
  TicketRecord record = it->second.record;
  in_flight.erase(it);
  // Without an outcome the ticket leaves flight but no row is filed. FakeAppCallBook settles this
  // way.
  if (outcome) settled.push_back(SettledWork{record, std::nullopt, std::move(outcome)});
}

MutationsAnswer FakeDataBook::apply_turn_mutations(const Plan&, TurnMutations&) {
  rec(Op::ApplyTurnMutations);
  // Checked because calling an empty std::function throws.
  if (mutations_answer == nullptr) return std::monostate{};
  return mutations_answer();
}

support::Result<std::unique_ptr<PreparedWork>, CoreStatus> FakeDataBook::prepare_work(
    const Plan&, WorkRecordPool&, std::unique_ptr<StagedMutations>, TurnRequests requests) {
  rec(Op::PrepareWork);
  // A refusal returns before any work is built, and the requests passed in are dropped with the
  // parameter.
  if (!is_success(prepare_status)) return support::Err{prepare_status};
  auto work = std::make_unique<PreparedWork>();
  work->book = type_tag();
  // A snapshot of the counter. The book's own counter changes only in complete_work, so discarding
  // prepared work costs no tickets.
  work->next_ticket = tickets;
  for (auto& [resource, request] : requests) {
    // Requests are moved, not copied, which is possible because the parameter is owned by this
    // call.
    work->resources.push_back(
        PreparedResourceRequest{std::nullopt, resource, std::move(request), {}});
  }
  return work;
}

void FakeDataBook::complete_work(std::unique_ptr<PreparedWork> work, double) {
  rec(Op::CompleteWork);
  // Must come before the fields are used: work prepared by another book type would carry a foreign
  // counter.
  expect_same_book(*work, type_tag());
  // Overwrites the counter, so any change made to it since prepare_work is lost.
  tickets = work->next_ticket;
  TurnRequests requests;
  // Turns the list back into the form prepare_work was given, so a test can compare the two
  // directly.
  for (PreparedResourceRequest& r : work->resources)
    requests.emplace(r.resource, std::move(r.request));
  completed_requests.push_back(std::move(requests));
}

// Leaves the output buffer as it was, so this book adds no bytes to an encoded state.
void FakeDataBook::encode_state(bool, std::vector<std::uint8_t>&) const {
  rec(Op::EncodeState);
}

void FakeDataBook::rec(Op op) const {
  calls.push_back(op);
}

}  // namespace telso::fakes
