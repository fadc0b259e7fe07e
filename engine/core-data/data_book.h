// DataBook: the session's record of outside data (resources, mutations,
// polls, facts the host gives, outgoing work and its answers). The table is
// fixed so that a different book can be linked in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-data/due_entry.h"
#include "engine/core-data/facts.h"
#include "engine/core-data/outgoing_work.h"
#include "engine/core-data/prepared_request.h"
#include "engine/core-data/prepared_work.h"
#include "engine/core-data/request_evaluator.h"
#include "engine/core-data/settled_work.h"
#include "engine/core-data/staged_mutations.h"
#include "engine/core-data/work.h"
#include "engine/core-data/work_record_pool.h"
#include "engine/core/core_status.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

class Plan;

// The book's own record of a resource; the other subsystems pass it through.
struct ResourceEntry;
// A body decoder a delivery chooses (one of the book's overrides, or the plan
// host's default for a resource); the book hands it to the HTTP link.
class ResponseDecoder;

struct ResourcesView {
  std::span<const ResourceEntry* const> resources;
  std::uint32_t member_slot_base = 0;
  std::uint32_t reserved = 0;  // always 0
};

struct PollFired {
  bool fired = false;
  std::uint32_t resource = 0;
};

// Resource r owns four plan slots after the plan's own: member slot base +
// 4 r + m for m = 0 (value), 1 (loading), 2 (failed), 3 (served). None when
// the slot id does not fit in 32 bits.
constexpr std::optional<std::uint32_t> member_slot_of(std::uint32_t base, std::uint64_t resource,
                                                      std::uint8_t member) {
  constexpr std::uint64_t kLimit = UINT32_MAX;
  if (resource > (kLimit - base) / 4) return std::nullopt;
  std::uint64_t slot = std::uint64_t{base} + 4 * resource + member;
  if (slot > kLimit) return std::nullopt;
  return static_cast<std::uint32_t>(slot);
}

// A turn's resource requests, by resource index.
using TurnRequests = std::map<std::uint32_t, PreparedRequest>;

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
  // The previous facts when the new ones differ and were stored; none when
  // unchanged.
  virtual std::optional<TerminalFacts> update_terminal_facts(const TerminalFacts& facts) = 0;
  virtual std::vector<std::uint32_t> host_fact_observers() const = 0;
  virtual std::optional<PageFacts> swap_page_facts(const PageFacts& facts) = 0;
  virtual const HostFacts* host_facts() const = 0;
  virtual std::optional<HostFacts> update_host_facts(const HostFacts& facts) = 0;
  virtual std::string account_identity() = 0;
  virtual std::string account_identity_if_created() const = 0;
  virtual void note_account_value(std::uint32_t resource, const Value& value) = 0;
  virtual std::optional<DueEntry> next_due_data_work(double time) = 0;
  virtual PollFired run_poll(std::uint32_t poll, const Plan& plan, bool catch_up, double tick,
                             double start, double now) = 0;
  virtual void reschedule_poll(std::uint32_t poll, double start, double a, double b) = 0;
  virtual void set_mutation_ready(std::uint32_t mutation, bool ready, double now) = 0;
  virtual bool hold_due_item(std::uint32_t mutation, bool hold) = 0;
  virtual std::uint64_t queued_count(std::uint32_t mutation) const = 0;
  virtual std::uint64_t resource_generation(std::uint32_t resource) const = 0;
  virtual void set_resource_generation(std::uint32_t resource, std::uint64_t generation) = 0;
  virtual std::optional<std::uint32_t> member_slot(std::uint32_t resource,
                                                   std::uint8_t member) const = 0;
  virtual bool request_is_current(std::uint32_t resource) const = 0;
  virtual bool request_is_served(std::uint32_t resource, const PreparedRequest& request) const = 0;
  virtual std::vector<std::uint32_t> error_slot_resources() const = 0;
  virtual std::optional<std::string> failure_message(std::uint32_t resource) const = 0;
  // The failure value a failed build carries.
  virtual std::optional<Value> request_failure(const PreparedRequest& request) const = 0;
  // `current` is the host's current value of the resource, when it has one;
  // in kRefreshMode a request is built whatever the resource's key says.
  virtual PreparedRequest prepare_resource_request(std::uint32_t resource,
                                                   RequestEvaluator& evaluator, std::uint8_t mode,
                                                   std::optional<Value> current) = 0;
  virtual TicketClass classify_ticket(const WorkItem& work) const = 0;
  virtual std::optional<TicketRecord> find_admitted_ticket(const WorkItem& work) const = 0;
  virtual bool is_kept_request(const TicketRecord& ticket) const = 0;
  virtual std::optional<std::vector<Value>> resource_key(std::uint32_t resource) const = 0;
  virtual std::uint32_t answer_type_of(const Plan& plan, const TicketRecord& ticket) const = 0;
  // Decoding never fails as an operation: the answer is the value, or the
  // failure value plan code receives instead.
  virtual support::Result<Value, Value> decode_response_body(const Plan& plan,
                                                             const TicketRecord& ticket,
                                                             std::span<const std::uint8_t> body,
                                                             const ResponseDecoder* decoder) = 0;
  [[noreturn]] virtual void deliver_selected_member() = 0;
  virtual const void* optional_hook() const { return nullptr; }
  virtual const ResponseDecoder* decoder_override_1() const { return nullptr; }
  virtual const ResponseDecoder* decoder_override_2() const { return nullptr; }
  virtual const ResponseDecoder* decoder_override_3() const { return nullptr; }
  // A failure value, always.
  virtual Value fallback_decode(const Plan& plan, const TicketRecord& ticket,
                                std::span<const std::uint8_t> body,
                                const ResponseDecoder* decoder) = 0;
  // Each take moves its list out and leaves it empty.
  virtual std::vector<OutgoingCall> take_outgoing_calls() = 0;
  virtual std::vector<OutgoingFetch> take_outgoing_fetches() = 0;
  virtual std::vector<std::uint64_t> take_cancelled_tickets() = 0;
  virtual JournalNotes take_journal_notes() = 0;
  // Room for one more settled ticket: Success or AllocationRefused.
  virtual CoreStatus reserve_due_entry() = 0;
  virtual std::span<const SettledWork> due_entries() const = 0;
  virtual void clear_due_entries() = 0;
  // `outcome` none: settled without an outcome; `failure_message` is the
  // failure's message when the work failed with one.
  virtual void settle_ticket(const WorkItem& work, std::optional<Value> outcome,
                             std::optional<std::string> failure_message) = 0;
  virtual MutationsAnswer apply_turn_mutations(const Plan& plan, TurnMutations& mutations) = 0;
  // Called last in the turn body; nothing of the answer reaches the book
  // until `complete_work`.
  virtual support::Result<std::unique_ptr<PreparedWork>, CoreStatus> prepare_work(
      const Plan& plan, WorkRecordPool& records, std::unique_ptr<StagedMutations> staged,
      TurnRequests requests) = 0;
  // After the turn committed; cannot fail. Another book's work stops with
  // "same source work book".
  virtual void complete_work(std::unique_ptr<PreparedWork> work, double now) = 0;
  virtual void encode_state(bool structure_only, std::vector<std::uint8_t>& out) const = 0;
};
static_assert(static_cast<int>(DataBook::Op::EncodeState) + 1 == DataBook::kOperationCount);

}  // namespace telso
