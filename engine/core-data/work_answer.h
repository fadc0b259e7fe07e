// The answer part of a completion, and the outcome a delivery makes of it
// for the plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plan/value.h"

namespace telso {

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

  friend bool operator==(const ResponseAnswer&, const ResponseAnswer&) = default;
};

struct FailedAnswer {
  enum class Kind : std::uint8_t { Network = 0, Timeout = 1, Refused = 2, Status = 3, Decode = 4 };
  Kind kind = Kind::Network;
  std::string message;

  friend bool operator==(const FailedAnswer&, const FailedAnswer&) = default;
};

struct CalledAnswer {
  // The result in the value wire form, or the failure.
  std::variant<std::vector<std::uint8_t>, CallFailure> outcome;

  friend bool operator==(const CalledAnswer&, const CalledAnswer&) = default;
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

  friend bool operator==(const DurableFailure&, const DurableFailure&) = default;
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

  friend bool operator==(const CanvasAnswer&, const CanvasAnswer&) = default;
};

// The answer part of a completion; the index is the first byte's tag
// (0 Response, 1 Failed, 2 Called, 3 Durable, any other a canvas answer).
using WorkAnswer =
    std::variant<ResponseAnswer, FailedAnswer, CalledAnswer, DurableCompletion, CanvasAnswer>;

inline constexpr std::uint8_t work_answer_tag(const WorkAnswer& answer) {
  if (const auto* canvas = std::get_if<CanvasAnswer>(&answer)) return canvas->tag;
  return static_cast<std::uint8_t>(answer.index());
}

// The failure code plan code sees for a transport failure.
constexpr std::string_view failed_answer_code(FailedAnswer::Kind kind) {
  switch (kind) {
    case FailedAnswer::Kind::Network:
      return "offline";
    case FailedAnswer::Kind::Timeout:
      return "timeout";
    case FailedAnswer::Kind::Refused:
      return "refused";
    case FailedAnswer::Kind::Status:
    case FailedAnswer::Kind::Decode:
      break;
  }
  return "error";
}

inline constexpr std::size_t kMaxCallFailureCode = 64;

// A native call's own source code reaches plan code only when it reads as a
// code: 1 to 64 printable ASCII bytes without space. Anything else could be
// free text that plan code would match on, so it becomes the generic code.
// The answer views the failure's own text.
inline std::string_view call_failure_code(const CallFailure& failure) {
  if (!failure.source_code) return "error";
  std::string_view code = *failure.source_code;
  if (code.empty() || code.size() > kMaxCallFailureCode) return "error";
  for (char c : code) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return "error";
  }
  return code;
}

// What a delivery made of an answer: the value plan code receives, or a
// failure value (a record of code, message and an empty text). A delivery
// may also carry a message to report when its ticket is gone after the turn.
struct WorkOutcome {
  enum class Kind : std::uint8_t { Value = 0, Failure = 1 };
  Kind kind = Kind::Value;
  Value value;
  std::optional<std::string> message;

  static WorkOutcome ok(Value value) { return WorkOutcome{Kind::Value, std::move(value), {}}; }
  static WorkOutcome failed(Value failure) {
    WorkOutcome outcome;
    outcome.kind = Kind::Failure;
    outcome.value = std::move(failure);
    return outcome;
  }
  static WorkOutcome failed(Value failure, std::string message) {
    WorkOutcome outcome = failed(std::move(failure));
    outcome.message = std::move(message);
    return outcome;
  }
  bool is_value() const { return kind == Kind::Value; }
};

}  // namespace telso
