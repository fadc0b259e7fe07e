// The outgoing work the book hands out after a committed turn: application
// calls for the native-call queue, fetches for the host, and the ticket
// notes every session journal entry keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core-data/prepared_request.h"
#include "engine/core-data/work.h"

namespace telso {

// Becomes one native-call request: the item is the request's work record,
// the call's source its attachment, name and arguments the call's own.
struct OutgoingCall {
  WorkItem work;
  AppCallWork call;

  friend bool operator==(const OutgoingCall&, const OutgoingCall&) = default;
};

struct OutgoingFetch {
  WorkItem work;
  HttpRequest request;

  friend bool operator==(const OutgoingFetch&, const OutgoingFetch&) = default;
};

// Tickets issued and tickets cancelled since the last journal entry, in the
// order it happened; the journal entry keeps them as its two lists.
struct JournalNotes {
  std::vector<std::uint64_t> issued;
  std::vector<std::uint64_t> cancelled;

  bool empty() const { return issued.empty() && cancelled.empty(); }
  friend bool operator==(const JournalNotes&, const JournalNotes&) = default;
};

}  // namespace telso
