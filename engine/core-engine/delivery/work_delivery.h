// The delivery of a work result to its session: the identity checks, the
// outcome, the completion turn whose commit settles the ticket, the kept HTTP rows,
// the status and the journal entry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/work_answer.h"
#include "engine/core-data/work_record_pool.h"
#include "engine/core-engine/app_calls.h"
#include "engine/core-engine/delivery/run_scheduled.h"
#include "engine/core-engine/delivery_host.h"
#include "engine/core-engine/delivery_records.h"
#include "engine/core-engine/session_event.h"
#include "engine/core-engine/session_journal.h"
#include "engine/core-plan/run_turn.h"
#include "plan/plan.h"

namespace telso {

// The statuses a delivery answers and files in the journal.
enum class DeliveryStatus : std::uint8_t {
  Delivered = 0,
  RefusalReported = 3,
  OtherSession = 5,
  NoCarrier = 6,
  Suspended = 7,
  CopiesDiffer = 8,
  UnknownTicket = 11,
  Retired = 12,
  Held = 14,
  GoneQuietly = 15,
  TurnFailed = 20,
  MessageReported = 21,
};

// The input kind of a completion turn.
inline constexpr std::uint8_t kWorkCompletionInput = 12;

// The input a completion turn's body carries: the work item and its outcome,
// a value or the failure message its ticket settles with.
struct WorkCompletionInput {
  std::uint8_t kind = kWorkCompletionInput;
  WorkItem work;
  std::optional<Value> value;
  std::optional<std::string> failure;
};

// The session as one delivery reaches it.
struct DeliverySession {
  std::uint64_t session_id = 0;
  std::optional<ShownIdentity> carrier;  // the selected data carrier
  CoreState* core = nullptr;             // none: the session did not boot
  SharedPlan plan;
  TurnRunner* turns = nullptr;
  WorkRecordPool* records = nullptr;
  DeliveryRecords* records_out = nullptr;
  std::uint64_t journal_length = 0;
  // The session's own clock source, read when the caller did not read one.
  std::function<std::optional<double>()> own_clock;
  // Applies a committed turn's commands and slot writes to the session.
  std::function<void(TurnOutput&)> apply_outcome;
  // Present when the engine host runs scheduled work after a completion.
  ScheduledHost* scheduled = nullptr;
};

struct DeliveryResult {
  DeliveryStatus status = DeliveryStatus::Delivered;
  std::vector<std::uint32_t> committed;  // slots the completion turn committed
  // The first scheduled item that failed after the completion, if any.
  std::optional<ScheduledFailure> scheduled_failure;
  // The completion turn committed (the session's after-turn work runs).
  bool turn_committed = false;
};

DeliveryResult deliver_work_completion(DeliverySession& session, const AppCallHeader& head,
                                       const WorkAnswer& answer, bool clock_was_read,
                                       double reading);

// The pump's entry for one completion record: the fence, the host clock,
// the delivery, its journal entry and the clock work that fell due.
DeliveryStatus deliver_app_answer(DeliveryHost& host, DeliverySession& session,
                                  JournalRecorder& journal, const AppCallHeader& head,
                                  const WorkAnswer& answer);

}  // namespace telso
