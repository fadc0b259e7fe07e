// DataBook: the session's record of outside data (resources, mutations,
// polls, facts the host gives, outgoing work and its answers). The table is
// fixed so that a different book can be linked in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-data/facts.h"
#include "engine/core-data/work.h"
#include "engine/core/core_status.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

class Plan;

// Records whose content is the book's own; the other subsystems pass them
// through.
struct ResourceEntry;
struct PreparedRequest;
struct RequestFailure;
struct DueEntry;
struct OutgoingCall;
struct OutgoingFetch;
struct JournalNote;
struct TurnMutations;
struct WorkCompletion;
class SlotReader;

struct ResourcesView {
  std::span<const ResourceEntry* const> resources;
  std::uint32_t member_slot_base = 0;
};

struct DueWork {
  double time = 0;
  std::uint8_t kind = 0;
  std::uint32_t index = 0;
};

struct PollFired {
  bool fired = false;
  std::uint32_t resource = 0;
};

// Operations in table order after the release, numbered from 0 the way the
// session code names them.
class DataBook : public Typed {
 public:
  enum class Op : std::uint8_t {
    TypeIdentity = 0,
    ResourcesView,
    ViewportObservers,
    ViewportFacts,
    TerminalObservers,
    UpdateTerminalFacts,
    HostFactObservers,
    SwapPageFacts,
    HostFacts,
    UpdateHostFacts,
    AccountIdentity,
    AccountIdentityIfCreated,
    NoteAccountValue,
    NextDueDataWork,
    RunPoll,
    ReschedulePoll,
    SetMutationReady,
    HoldDueItem,
    QueuedCount,
    ResourceGeneration,
    SetResourceGeneration,
    MemberSlot,
    RequestIsCurrent,
    RequestIsServed,
    ErrorSlotResources,
    FailureMessage,
    RequestFailure,
    PrepareResourceRequest,
    ClassifyTicket,
    FindAdmittedTicket,
    IsKeptRequest,
    ResourceKey,
    AnswerTypeOf,
    DecodeResponseBody,
    DeliverSelectedMember,
    OptionalHook,
    DecoderOverride1,
    DecoderOverride2,
    DecoderOverride3,
    FallbackDecode,
    TakeOutgoingCalls,
    TakeOutgoingFetches,
    TakeCancelledTickets,
    TakeJournalNotes,
    ReserveDueEntry,
    DueEntries,
    ClearDueEntries,
    SettleTicket,
    ApplyTurnMutations,
    PrepareWork,
    CompleteWork,
    EncodeState,
  };
  static constexpr int kOperationCount = 52;

  // The release is the destructor; operation 0 is Typed::type_tag.
  virtual ResourcesView resources_view() const = 0;
  virtual std::vector<std::uint32_t> viewport_observers() const = 0;
  virtual const ViewportFacts* viewport_facts() const = 0;
  virtual std::vector<std::uint32_t> terminal_observers() const = 0;
  virtual std::optional<TerminalFacts*> update_terminal_facts(const TerminalFacts& facts) = 0;
  virtual std::vector<std::uint32_t> host_fact_observers() const = 0;
  virtual std::optional<PageFacts*> swap_page_facts(const PageFacts& facts) = 0;
  virtual const HostFacts* host_facts() const = 0;
  virtual std::optional<HostFacts*> update_host_facts(const HostFacts& facts) = 0;
  virtual std::string account_identity() = 0;
  virtual std::string account_identity_if_created() const = 0;
  virtual void note_account_value(std::uint32_t resource, const Value& value) = 0;
  virtual std::optional<DueWork> next_due_data_work(double time) = 0;
  virtual PollFired run_poll(std::uint32_t poll, const Plan& plan, bool catch_up, double tick,
                             double start, double now) = 0;
  virtual void reschedule_poll(std::uint32_t poll, double start, double a, double b) = 0;
  virtual void set_mutation_ready(std::uint32_t mutation, bool ready, double now) = 0;
  virtual bool hold_due_item(std::uint32_t mutation, bool hold) = 0;
  virtual std::uint64_t queued_count(std::uint32_t mutation) const = 0;
  virtual std::uint64_t resource_generation(std::uint32_t resource) const = 0;
  virtual void set_resource_generation(std::uint32_t resource, std::uint64_t generation) = 0;
  virtual std::uint32_t member_slot(std::uint32_t resource, std::uint8_t member) const = 0;
  virtual bool request_is_current(std::uint32_t resource) const = 0;
  virtual bool request_is_served(std::uint32_t resource, const PreparedRequest& request) const = 0;
  virtual std::vector<std::uint32_t> error_slot_resources() const = 0;
  virtual std::optional<std::string> failure_message(std::uint32_t resource) const = 0;
  virtual const RequestFailure* request_failure(const PreparedRequest& request) const = 0;
  virtual std::shared_ptr<PreparedRequest> prepare_resource_request(std::uint32_t resource,
                                                                    SlotReader& slots) = 0;
  virtual std::uint8_t classify_ticket(const WorkItem& work) const = 0;
  virtual const TicketRecord* find_admitted_ticket(const WorkItem& work) const = 0;
  virtual bool is_kept_request(const TicketRecord& ticket) const = 0;
  virtual std::optional<std::vector<Value>> resource_key(std::uint32_t resource) const = 0;
  virtual std::uint32_t answer_type_of(const Plan& plan, const TicketRecord& ticket) const = 0;
  virtual support::Result<Value, std::string> decode_response_body(
      const TicketRecord& ticket, std::span<const std::uint8_t> body) = 0;
  [[noreturn]] virtual void deliver_selected_member() = 0;
  virtual const void* optional_hook() const { return nullptr; }
  virtual const void* decoder_override_1() const { return nullptr; }
  virtual const void* decoder_override_2() const { return nullptr; }
  virtual const void* decoder_override_3() const { return nullptr; }
  virtual support::Result<Value, std::string> fallback_decode(
      const TicketRecord& ticket, std::span<const std::uint8_t> body) = 0;
  virtual std::vector<std::shared_ptr<OutgoingCall>> take_outgoing_calls() = 0;
  virtual std::vector<std::shared_ptr<OutgoingFetch>> take_outgoing_fetches() = 0;
  virtual std::vector<std::uint64_t> take_cancelled_tickets() = 0;
  using JournalNotes = std::pair<std::vector<JournalNote*>, std::vector<JournalNote*>>;
  virtual JournalNotes take_journal_notes() = 0;
  virtual CoreStatus reserve_due_entry() = 0;
  virtual std::span<const DueEntry* const> due_entries() const = 0;
  virtual void clear_due_entries() = 0;
  virtual CoreStatus settle_ticket(const WorkItem& work) = 0;
  virtual CoreStatus apply_turn_mutations(TurnMutations& mutations) = 0;
  virtual CoreStatus prepare_work(SlotReader& slots) = 0;
  virtual CoreStatus complete_work(WorkCompletion& completion) = 0;
  virtual void encode_state(bool structure_only, std::vector<std::uint8_t>& out) const = 0;
};
static_assert(static_cast<int>(DataBook::Op::EncodeState) + 1 == DataBook::kOperationCount);

}  // namespace telso
