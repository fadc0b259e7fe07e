// PreparedWork: the outside work a turn asked for, numbered and with every
// buffer reserved inside the turn, installed into the book only after the
// turn committed (and dropped unseen when it rolled back).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "engine/core-data/prepared_request.h"
#include "engine/core-data/staged_mutations.h"
#include "engine/core-data/work.h"
#include "engine/core/type_tag.h"
#include "support/check.h"

namespace telso {

// Shared between the book and prepared work; replaced as a whole, never
// changed in place. None holds no ticket.
using HeldTickets = std::shared_ptr<const std::set<std::uint64_t>>;

struct PreparedResourceRequest {
  std::optional<WorkItem> work;  // new requests only
  std::uint32_t resource = 0;
  PreparedRequest request;
  // Further copies of a new request, one per extra refresh the staged
  // mutations asked for; they are sent but never admitted.
  std::vector<WorkItem> sub_work;
};

struct PreparedAttempt {
  WorkItem work;
  TicketRecord ticket;
  std::variant<AppCallWork, HttpRequest> request;
  std::uint64_t sequence = 0;
};

struct PreparedWork {
  // The book that prepared it; no other book may install it.
  TypeTag book = TypeTag::of<PreparedWork>();
  std::vector<PreparedResourceRequest> resources;  // ascending resource index
  std::vector<PreparedAttempt> attempts;           // staging order
  std::vector<std::uint64_t> cancelled;            // tickets to cancel
  std::map<std::uint32_t, std::shared_ptr<MutationEntry>> due_changes;
  std::map<std::uint32_t, std::uint64_t> counters;  // resource counters to set
  TicketCounter next_ticket;
  std::uint64_t second_counter = 0;
  std::uint64_t high_water = 0;  // the mutations' sequence high-water word
  HeldTickets held;
};

// Installing another book's work would mix two books' tickets.
inline void expect_same_book(const PreparedWork& work, TypeTag book) {
  support::expect(work.book == book, "same source work book");
}

// What installing the work will append, counted while preparing so that
// every list can be reserved before the turn commits.
struct OutgoingCounts {
  std::size_t calls = 0;
  std::size_t fetches = 0;
  std::size_t issued = 0;  // tickets for the journal's issued notes
  std::size_t cancelled = 0;

  friend bool operator==(const OutgoingCounts&, const OutgoingCounts&) = default;
};

inline OutgoingCounts count_outgoing(const PreparedWork& work) {
  OutgoingCounts counts;
  auto add = [&counts](bool http, std::size_t n) {
    (http ? counts.fetches : counts.calls) += n;
    counts.issued += n;
  };
  for (const PreparedResourceRequest& r : work.resources) {
    const auto* request = r.request.get_if<NewRequest>();
    if (request == nullptr) continue;
    add(request->is_http(), r.sub_work.size() + (r.work ? 1 : 0));
  }
  for (const PreparedAttempt& a : work.attempts) {
    add(std::holds_alternative<HttpRequest>(a.request), 1);
  }
  counts.cancelled = work.cancelled.size();
  return counts;
}

}  // namespace telso
