// SessionDataBook: the data book a session links from its plan, with its
// resources, mutations, polls, host facts, tickets and outgoing work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core-data/account_record.h"
#include "engine/core-data/data_book.h"
#include "engine/core-data/http_source_link.h"
#include "engine/core-data/kept_row_store.h"
#include "engine/core-data/src/book_entries.h"
#include "engine/core-data/src/fetch_index.h"
#include "plan/plan.h"

namespace telso {

// What linking gives the book.
struct DataBookParts {
  SharedPlan plan;
  std::vector<ResourceEntry> resources;
  std::vector<std::uint32_t> error_slots;  // sorted
  std::vector<MutationEntry> mutations;
  std::optional<FactsRegistry<ViewportFacts>> viewport;
  std::optional<FactsRegistry<TerminalFacts>> terminal;
  std::optional<FactsRegistry<HostFacts>> host;
  // An absent list and an empty one are different values, so a reader has to test the optional
  // before looking at the size.
  std::optional<std::vector<PollEntry>> polls;
  std::uint32_t member_slot_base = 0;
  // Each result slot leads to one mutation, while the same mutation may stand behind several
  // slots.
  std::map<std::uint32_t, std::uint32_t> result_slots;  // result slot -> mutation
  std::optional<HttpSourceLink> http;
  // Whether any mutation of the plan can become due; without it the book
  // keeps no due tree.
  bool due_tree = true;
  // The last sequence number a mutation attempt took.
  std::uint64_t sequence_high_water = 0;
};

// Tickets come back from outside the session (the worker, the network), so
// the in-flight map hashes them under a key drawn once per process.
struct TicketHash {
  std::size_t operator()(std::uint64_t ticket) const;
};

// The book's own members include no lock, so callers on several threads have to put their calls in
// order themselves. Work for the outside leaves through the take_ methods, which hand over whole
// vectors by value. Prepared work is a round trip: prepare_work gives the caller an object that
// complete_work later takes back.
class SessionDataBook final : public DataBook {
 public:
  explicit SessionDataBook(DataBookParts parts);

  TypeTag type_tag() const override;
  ResourcesView resources_view() const override;
  std::vector<std::uint32_t> viewport_observers() const override;
  const ViewportFacts* viewport_facts() const override;
  std::vector<std::uint32_t> terminal_observers() const override;
  std::optional<TerminalFacts> update_terminal_facts(const TerminalFacts& facts) override;
  std::vector<std::uint32_t> host_fact_observers() const override;
  std::optional<PageFacts> swap_page_facts(const PageFacts& facts) override;
  const HostFacts* host_facts() const override;
  std::optional<HostFacts> update_host_facts(const HostFacts& facts) override;
  std::string account_identity() override;
  // Being const, this cannot fill account_, which the non-const account_identity is free to do.
  // Use it where a mere question must not bring a record into being.
  std::string account_identity_if_created() const override;
  void note_account_value(std::uint32_t resource, const Value& value) override;
  std::optional<DueEntry> next_due_data_work(double time) override;
  PollFired run_poll(std::uint32_t poll, const Plan& plan, bool catch_up, double tick, double start,
                     double now) override;
  void reschedule_poll(std::uint32_t poll, double start, double a, double b) override;
  void set_mutation_ready(std::uint32_t mutation, bool ready, double now) override;
  bool hold_due_item(std::uint32_t mutation, bool hold) override;
  std::uint64_t queued_count(std::uint32_t mutation) const override;
  std::uint64_t resource_generation(std::uint32_t resource) const override;
  void set_resource_generation(std::uint32_t resource, std::uint64_t generation) override;
  std::optional<std::uint32_t> member_slot(std::uint32_t resource,
                                           std::uint8_t member) const override;
  // write_slot_and_notify asks this for error results alone. The answer becomes the third flag of
  // the resource's slot group; a success sets that flag without asking.
  bool request_is_current(std::uint32_t resource) const override;
  bool request_is_served(std::uint32_t resource, const PreparedRequest& request) const override;
  // The list must be ascending and free of duplicates: write_slot_and_notify searches it by
  // bisection and turns the position it finds into a slot number. Adding or removing one resource
  // therefore shifts the slots of others.
  std::vector<std::uint32_t> error_slot_resources() const override;
  std::optional<std::string> failure_message(std::uint32_t resource) const override;
  std::optional<Value> request_failure(const PreparedRequest& request) const override;
  PreparedRequest prepare_resource_request(std::uint32_t resource, RequestEvaluator& evaluator,
                                           std::uint8_t mode,
                                           std::optional<Value> current) override;
  TicketClass classify_ticket(const WorkItem& work) const override;
  std::optional<TicketRecord> find_admitted_ticket(const WorkItem& work) const override;
  bool is_kept_request(const TicketRecord& ticket) const override;
  std::optional<std::vector<Value>> resource_key(std::uint32_t resource) const override;
  std::uint32_t answer_type_of(const Plan& plan, const TicketRecord& ticket) const override;
  // Both sides of the result are a Value, so the compiler will not notice a failure being read as
  // a decoded body. Test which side is set first.
  support::Result<Value, Value> decode_response_body(const Plan& plan, const TicketRecord& ticket,
                                                     std::span<const std::uint8_t> body,
                                                     const ResponseDecoder* decoder) override;
  // Control does not come back from this call, so an implementation has to throw or end the
  // process, and callers may leave out a return after it.
  [[noreturn]] void deliver_selected_member() override;
  Value fallback_decode(const Plan& plan, const TicketRecord& ticket,
                        std::span<const std::uint8_t> body,
                        const ResponseDecoder* decoder) override;
  std::vector<OutgoingCall> take_outgoing_calls() override;
  std::vector<OutgoingFetch> take_outgoing_fetches() override;
  std::vector<std::uint64_t> take_cancelled_tickets() override;
  JournalNotes take_journal_notes() override;
  CoreStatus reserve_due_entry() override;
  // This is a view and not a copy. It dangles once the storage behind it is reallocated, so finish
  // reading before a call that adds or clears entries.
  std::span<const SettledWork> due_entries() const override;
  void clear_due_entries() override;
  void settle_ticket(const WorkItem& work, std::optional<Value> outcome,
                     std::optional<std::string> failure_message) override;
  MutationsAnswer apply_turn_mutations(const Plan& plan, TurnMutations& mutations) override;
  // The staged mutations are passed by unique_ptr, so the caller has given them up even when a
  // CoreStatus comes back. On success the caller owns the prepared work until it moves it into
  // complete_work.
  support::Result<std::unique_ptr<PreparedWork>, CoreStatus> prepare_work(
      const Plan& plan, WorkRecordPool& records, std::unique_ptr<StagedMutations> staged,
      TurnRequests requests) override;
  void complete_work(std::unique_ptr<PreparedWork> work, double now) override;
  void encode_state(bool structure_only, std::vector<std::uint8_t>& out) const override;

  // The session's kept answers, for the delivery of answers: absent until a
  // request of a keepable resource is sent or an answer is kept.
  std::optional<KeptRowStore>& kept_rows() { return kept_; }
  const FetchIndex& fetch_index() const { return fetches_; }
  // The counter is returned by value, so this is a look at the next ticket and takes none.
  TicketCounter next_ticket() const { return next_ticket_; }
  std::size_t in_flight_count() const { return in_flight_.size(); }
  // Empty until an account record exists. Unlike kept_rows, which returns a mutable reference,
  // this gives callers no way to set or reset the optional.
  const std::optional<AccountRecord>& account() const { return account_; }

 private:
  struct InFlight {
    WorkItem work;
    TicketRecord record;
  };

  // The index is taken at 64 bits so that a wide number is not cut down on the way in: 4294967297
  // would otherwise arrive as 1 and name a real resource.
  const ResourceEntry* resource(std::uint64_t r) const;
  // A reference cannot say "no such mutation", so m has to name an existing entry.
  MutationEntry& mutation_at(std::uint32_t m);
  void refresh_due_key(std::uint32_t m, double now);
  // No time is passed in, so this can work only from what the book already stores. A change that
  // depends on the current time belongs in refresh_due_key.
  void write_due_leaf(std::uint32_t m);
  void note_pending_kept(std::uint64_t ticket, std::uint32_t resource,
                         const std::vector<Value>& arguments);
  void drop_pending_kept(std::uint64_t ticket);
  void send(const WorkItem& work, const HttpRequest& request);
  void send(const WorkItem& work, const AppCallWork& call);
  std::optional<Value> value_at_hand(std::uint32_t r, std::optional<Value> current) const;
  bool builds_requests() const;
  const FetchRow* fetch_row(std::uint32_t fetch) const;

  SharedPlan plan_;
  // Members are built in declaration order and destroyed in reverse. Standing after plan_, the
  // index can be built from the plan and is gone before the book lets go of it.
  FetchIndex fetches_;
  std::vector<ResourceEntry> resources_;
  // These pointers own nothing. Any that point into resources_ would dangle if that vector grew or
  // were reordered.
  std::vector<const ResourceEntry*> resource_view_;
  std::vector<std::uint32_t> error_slots_;
  std::vector<OutgoingCall> outgoing_calls_;
  std::vector<OutgoingFetch> outgoing_fetches_;
  std::vector<std::uint64_t> cancelled_;
  std::vector<SettledWork> due_entries_;
  JournalNotes journal_;
  std::vector<MutationEntry> mutations_;
  std::vector<std::uint64_t> resource_counters_;
  // Iteration order depends on the hash key and so differs between processes. Output that has to
  // be repeatable must not follow it.
  std::unordered_map<std::uint64_t, InFlight, TicketHash> in_flight_;
  std::vector<DueEntry> due_tree_;
  std::optional<FactsRegistry<ViewportFacts>> viewport_;
  std::optional<FactsRegistry<TerminalFacts>> terminal_;
  std::optional<FactsRegistry<HostFacts>> host_;
  std::optional<std::vector<PollEntry>> polls_;
  std::uint32_t member_slot_base_ = 0;
  std::map<std::uint32_t, std::uint32_t> result_slots_;
  TicketCounter next_ticket_;
  std::uint64_t second_counter_ = 0;
  std::uint64_t high_water_ = 0;
  // Starts as an empty set, not as null. The set is const, so a change means building a new one
  // and swapping the pointer, and whoever shares the old one keeps seeing its contents.
  HeldTickets held_ = std::make_shared<const std::set<std::uint64_t>>();
  std::optional<AccountRecord> account_;
  std::optional<KeptRowStore> kept_;
  std::optional<HttpSourceLink> http_;
};

}  // namespace telso
