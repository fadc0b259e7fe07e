// The native-call records moved between a session's pump and the
// application worker: one request per call the plan made, one completion per
// request, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core-data/work.h"

namespace telso {

inline constexpr std::uint8_t kAppCallReplyKind = 2;

// Moved across unchanged from request to completion. The reply identity,
// session and tag are the session's ShownIdentity.
struct AppCallHeader {
  WorkItem work;  // the data book's, copied unchanged; the worker never reads it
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
  std::vector<std::uint8_t> name;        // UTF-8, e.g. "loadRevision"
  std::vector<std::uint8_t> arguments;   // one List in the value wire form
};

static_assert(sizeof(AppCallHeader) == 120);
static_assert(sizeof(AppCallRequest) == 192);

// The answer of one call: the result value in the value wire form, or the
// failure.
using AppCallOutcome = std::variant<std::vector<std::uint8_t>, CallFailure>;

struct AppCallCompletion {
  AppCallHeader header;
  std::uint8_t completion_kind = kAppCallReplyKind;
  AppCallOutcome outcome;
};
// The completion begins with the request's header, unchanged. Its answer is
// wider than the worker's own record because C++ texts are.
static_assert(offsetof(AppCallCompletion, completion_kind) == sizeof(AppCallHeader));

// A batch moves whole between the pump and the worker. A completion batch
// answers one request batch, in the same length and order; it has no
// terminating record.
using AppCallRequestBatch = std::vector<AppCallRequest>;
using AppCallCompletionBatch = std::vector<AppCallCompletion>;

}  // namespace telso
