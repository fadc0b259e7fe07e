// The records of outside work: the work item heading every outgoing record,
// the ticket it carries in its last word, the ticket record the book keeps
// for it in flight, and how a ticket is classified when an answer comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/core-data/work_answer.h"
#include "support/check.h"

namespace telso {

// Ticket numbers are issued from 1 upwards; 0 never names work.
inline constexpr std::uint64_t kNoTicket = 0;

// The head of every outgoing work record, copied unchanged into the head of
// a native call; the ticket is its last word.
struct WorkItem {
  std::uint64_t kind = 0;
  std::uint64_t word_a = 0;  // kind-dependent; compared only when kind is not 0
  std::uint64_t word_b = 0;
  std::uint32_t has_value = 0;
  std::uint64_t value = 0;  // meaningful only while has_value is set
  std::uint64_t serial = 0;
  std::uint32_t record_index = 0;  // the core record that backs the work
  std::uint32_t record_generation = 0;
  std::uint8_t flag_a = 0;
  std::uint8_t flag_b = 0;
  std::uint64_t ticket = kNoTicket;

  // The same work: an answer is admitted only for the item exactly as it was
  // issued. Words a kind does not use, and the value of an absent optional,
  // are not part of the identity, so a copy that left them unset still
  // matches.
  friend constexpr bool operator==(const WorkItem& a, const WorkItem& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != 0 && (a.word_a != b.word_a || a.word_b != b.word_b)) return false;
    if ((a.has_value != 0) != (b.has_value != 0)) return false;
    if (a.has_value != 0 && a.value != b.value) return false;
    return a.serial == b.serial && a.record_index == b.record_index &&
           a.record_generation == b.record_generation && a.flag_a == b.flag_a &&
           a.flag_b == b.flag_b && a.ticket == b.ticket;
  }
};
static_assert(sizeof(WorkItem) == 72);
static_assert(offsetof(WorkItem, kind) == 0);
static_assert(offsetof(WorkItem, word_a) == 8);
static_assert(offsetof(WorkItem, word_b) == 16);
static_assert(offsetof(WorkItem, has_value) == 24);
static_assert(offsetof(WorkItem, value) == 32);
static_assert(offsetof(WorkItem, serial) == 40);
static_assert(offsetof(WorkItem, record_index) == 48);
static_assert(offsetof(WorkItem, record_generation) == 52);
static_assert(offsetof(WorkItem, flag_a) == 56);
static_assert(offsetof(WorkItem, flag_b) == 57);
static_assert(offsetof(WorkItem, ticket) == 64);

constexpr std::uint64_t ticket_of(const WorkItem& work) {
  return work.ticket;
}

// The item as issued under a ticket: the core record's part unchanged, the
// ticket in the last word.
constexpr WorkItem with_ticket(WorkItem work, std::uint64_t ticket) {
  work.ticket = ticket;
  return work;
}

// The book's next-ticket counter. Numbers only grow; a rolled-back turn
// never installs the counter it advanced, so its numbers are issued again.
struct TicketCounter {
  std::uint64_t next = 1;

  std::uint64_t issue() {
    support::expect(next != UINT64_MAX, "ticket numbers left");
    return next++;
  }
  // Issued at some time in the session (in flight or not).
  constexpr bool issued(std::uint64_t ticket) const { return ticket != kNoTicket && ticket < next; }

  friend bool operator==(const TicketCounter&, const TicketCounter&) = default;
};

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
static_assert(sizeof(TicketRecord) == 16);

constexpr bool is_resource_ticket(TicketRecord::Kind kind) {
  return kind == TicketRecord::Kind::Resource || kind == TicketRecord::Kind::ResourceRow;
}
constexpr bool is_mutation_ticket(TicketRecord::Kind kind) {
  return kind == TicketRecord::Kind::AppCallMutation || kind == TicketRecord::Kind::HttpMutation;
}

// The resource row a ticket names, for the delivery's name and kept-row
// steps; mutation tickets name none.
constexpr std::optional<std::uint32_t> resource_row_of(const TicketRecord& ticket) {
  if (!is_resource_ticket(ticket.kind)) return std::nullopt;
  return ticket.resource;
}

// How the book knows a work item an answer came for. The numbers are the
// delivery's contract.
enum class TicketClass : std::uint8_t {
  Admitted = 0,  // in flight, and the answer names the work exactly as issued
  Retired = 1,   // issued earlier, no longer in flight
  Held = 2,      // in the held-ticket set
  Unknown = 3,
};

// The rules in their order of precedence: the in-flight match first, then
// the held set, then whether the counter ever issued the number.
constexpr TicketClass classify_ticket_state(bool in_flight_and_same, bool held,
                                            std::uint64_t ticket, const TicketCounter& counter) {
  if (in_flight_and_same) return TicketClass::Admitted;
  if (held) return TicketClass::Held;
  if (counter.issued(ticket)) return TicketClass::Retired;
  return TicketClass::Unknown;
}

}  // namespace telso
