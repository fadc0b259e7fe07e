// What one turn asks of the plan's mutations (its calls, its slot writes, a
// due mutation to run, a delivered completion) and what the book stages for
// it, to be issued by work preparation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core-data/due_entry.h"
#include "engine/core-data/prepared_request.h"
#include "engine/core-data/work.h"
#include "engine/core/core_status.h"
#include "plan/value.h"

namespace telso {

// The book's record of one plan mutation; its content is the book's own.
struct MutationEntry;

struct MutationCall {
  std::uint32_t mutation = 0;
  std::vector<Value> arguments;
  std::string source;  // the source name the call was made with
};

struct SlotWrite {
  std::uint32_t slot = 0;
  Value value;
};

// The answer of one mutation ticket, delivered in this turn.
struct DeliveredCompletion {
  WorkItem work;
  std::optional<Value> value;  // none when the work failed
};

struct TurnMutations {
  std::vector<MutationCall> calls;
  std::vector<SlotWrite> slot_writes;
  std::optional<std::uint32_t> due_mutation;  // the due mutation this turn runs
  std::optional<DeliveredCompletion> completion;
};

// One attempt of a mutation: an application call, an HTTP request, or the
// failure value of a request builder that refused (never issued).
struct MutationAttempt {
  std::variant<AppCallWork, HttpRequest, Value> request;
  std::uint64_t sequence = 0;
  std::uint32_t fetch = 0;  // the fetch row an HTTP attempt was built from

  bool is_http() const { return !std::holds_alternative<AppCallWork>(request); }
  const Value* build_failure() const { return std::get_if<Value>(&request); }
};

struct StagedAttempt {
  std::uint32_t mutation = 0;
  MutationAttempt attempt;
};

// The completed attempt's value for the mutation's result slot, shared with
// the write the turn makes of it.
struct ResultSlotWrite {
  static constexpr std::uint8_t kWriteKind = 5;
  std::uint32_t mutation = 0;
  std::uint32_t slot = 0;
  std::shared_ptr<const Value> value;
};

// The book's staging for one turn. Nothing of it reaches the book until work
// preparation and the commit after the turn, so a failed turn leaves the book
// as it was.
struct StagedMutations {
  std::map<std::uint32_t, std::shared_ptr<MutationEntry>> entries;  // updated, by index
  std::vector<StagedAttempt> attempts;                              // to issue, in order
  std::vector<WorkItem> works_to_release;                           // cancelled staged changes
  std::vector<std::uint32_t> refresh;                               // resources to request again
  std::map<std::uint32_t, std::uint64_t> counters;                  // changed resource counters
  std::map<std::uint32_t, DueEntry> due_keys;                       // changed due keys, by mutation
  std::optional<ResultSlotWrite> result_write;
};

// What `apply_turn_mutations` answers: nothing to do, a refusal, or the
// staging.
using MutationsAnswer = std::variant<std::monostate, CoreStatus, std::unique_ptr<StagedMutations>>;

}  // namespace telso
