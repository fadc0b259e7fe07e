// The records of outside work: the work item heading every outgoing record,
// the ticket record the book keeps for it in flight, and the answer a
// completion brings back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plan/value.h"

namespace telso {

// Ticket numbers are issued from 1 upwards; 0 never names work.
inline constexpr std::uint64_t kNoTicket = 0;

// The head of every outgoing work record, copied unchanged into the head of
// a native call; the ticket is its last word. Compared field by field when
// a completion is admitted.
struct WorkItem {
  std::uint64_t kind = 0;
  std::uint64_t word_a = 0;  // kind-dependent; compared only when kind is not 0
  std::uint64_t word_b = 0;
  std::uint32_t has_value = 0;
  std::uint64_t value = 0;
  std::uint64_t serial = 0;
  std::uint32_t record_index = 0;  // the core record that backs the work
  std::uint32_t record_generation = 0;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  std::uint64_t ticket = kNoTicket;

  friend bool operator==(const WorkItem&, const WorkItem&) = default;
};
static_assert(sizeof(WorkItem) == 72);
static_assert(offsetof(WorkItem, ticket) == 64);

// What the book keeps for an admitted ticket.
struct TicketRecord {
  enum class Kind : std::uint8_t {
    AppCallMutation = 0,
    HttpMutation = 1,
    Resource = 2,
    ResourceRow = 3,
  };
  Kind kind = Kind::Resource;
  std::uint32_t resource = 0;  // the resource or fetch index
  std::uint32_t mutation = 0;
  std::uint32_t name = 0;  // the work's name string id (mutation kinds only)

  friend bool operator==(const TicketRecord&, const TicketRecord&) = default;
};

// The failure of a native call.
struct CallFailure {
  enum class Kind : std::uint8_t { UnknownSource = 0, BadArguments = 1, Unavailable = 2 };
  Kind kind = Kind::Unavailable;
  std::string message;
  std::optional<std::string> source_code;

  friend bool operator==(const CallFailure&, const CallFailure&) = default;
};

struct ResponseAnswer {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct FailedAnswer {
  enum class Kind : std::uint8_t { Network = 0, Timeout = 1, Refused = 2, Status = 3, Decode = 4 };
  Kind kind = Kind::Network;
  std::string message;
};

struct CalledAnswer {
  // The result in the value wire form, or the failure.
  std::variant<std::vector<std::uint8_t>, CallFailure> outcome;
};

struct DurableFailure {
  enum class Kind : std::uint8_t {
    Unavailable = 0,
    Refused = 1,
    Aborted = 2,
    RecoveryRequired = 3
  };
  Kind kind = Kind::Unavailable;
  std::string message;
};

struct DurableCompletion {
  enum class Recovery : std::uint8_t { Idempotent = 0, Unknown = 1 };
  std::uint64_t operation = 0;
  std::uint64_t attempt = 0;
  Recovery recovery = Recovery::Unknown;
  std::variant<Value, DurableFailure> outcome;
};

// A canvas draw's answer; the book passes it through to the canvas owner.
struct CanvasAnswer {
  std::uint8_t tag = 0;
  std::vector<std::uint8_t> bytes;
};

// The answer part of a completion; the index is the first byte's tag
// (0 Response, 1 Failed, 2 Called, 3 Durable, any other a canvas answer).
using WorkAnswer =
    std::variant<ResponseAnswer, FailedAnswer, CalledAnswer, DurableCompletion, CanvasAnswer>;

inline constexpr std::uint8_t work_answer_tag(const WorkAnswer& answer) {
  if (const auto* canvas = std::get_if<CanvasAnswer>(&answer)) return canvas->tag;
  return static_cast<std::uint8_t>(answer.index());
}

}  // namespace telso
