// The native-call records moved between a session's pump and the
// application worker: one request per call the plan made, one completion per
// request, in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace telso {

// Copied from the data book's outgoing record; the worker never reads it.
struct AppCallWork {
  std::uint64_t work_word = 0;
  std::uint64_t work_key = 0;
  std::uint64_t ticket = 0;
};

inline constexpr std::uint8_t kAppCallReplyKind = 2;

// Moved across unchanged from request to completion. The reply identity,
// session and tag are the session's ShownIdentity.
struct AppCallHeader {
  AppCallWork work;
  std::uint64_t ticket = 0;
  std::uint64_t session = 0;
  std::uint64_t tag = 0;
  std::uint64_t ticket_again = 0;
  std::uint8_t reply_kind = kAppCallReplyKind;
  std::uint64_t reply_identity = 0;
};

struct AppCallRequest {
  AppCallHeader header;
  std::vector<std::uint8_t> attachment;  // the data book's, not read by the worker
  std::string name;                      // e.g. "loadRevision"
  std::vector<std::uint8_t> arguments;   // one List in the value wire form
};

struct CallFailure {
  enum class Kind : std::uint8_t { UnknownSource = 0, BadArguments = 1, Unavailable = 2 };
  Kind kind = Kind::Unavailable;
  std::string message;
  std::optional<std::string> source_code;
};

struct AppCallCompletion {
  AppCallHeader header;
  std::uint8_t completion_kind = kAppCallReplyKind;
  // The result value in the value wire form, or the failure.
  std::variant<std::vector<std::uint8_t>, CallFailure> outcome;
};

}  // namespace telso
