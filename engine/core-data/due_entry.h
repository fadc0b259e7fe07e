// DueEntry: one due key {time, kind, id}, as the mutations' due tree keeps
// them and as the book answers its earliest due work; with their order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace telso {

// Kinds of due work. Mutations use 0 and 1 (ready now, queued items
// waiting); the book's polls are kind 3.
inline constexpr std::int64_t kDueNone = -1;
inline constexpr std::int64_t kDueReady = 0;
inline constexpr std::int64_t kDueQueued = 1;
inline constexpr std::int64_t kDuePoll = 3;
inline constexpr std::int64_t kDueUnordered = 4;  // equal whatever their ids

struct DueEntry {
  double time = 0;  // never negative where the book stores it
  std::int64_t kind = kDueNone;
  std::uint64_t id = 0;  // the mutation or poll index

  bool empty() const { return kind == kDueNone; }
  friend bool operator==(const DueEntry&, const DueEntry&) = default;
};
static_assert(sizeof(DueEntry) == 24);
static_assert(offsetof(DueEntry, kind) == 8);
static_assert(offsetof(DueEntry, id) == 16);

// -1, 0 or 1. The smaller kind comes first; within kinds 0 to 3 the smaller
// id; kind 4 keys are equal.
constexpr int compare_due_keys(std::int64_t kind_a, std::uint64_t id_a, std::int64_t kind_b,
                               std::uint64_t id_b) {
  if (kind_a != kind_b) return kind_a < kind_b ? -1 : 1;
  if (kind_a == kDueUnordered || id_a == id_b) return 0;
  return id_a < id_b ? -1 : 1;
}

// The total order of times as an unsigned key: negative times before
// positive ones, and not-a-number at the ends, so no two times are
// unordered. For the non-negative times the tree stores this is the order
// of their bit patterns.
constexpr std::uint64_t due_time_key(double time) {
  auto bits = std::bit_cast<std::uint64_t>(time);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

// Whether `a` is due before `b`: the earlier time, then the smaller key.
constexpr bool due_before(const DueEntry& a, const DueEntry& b) {
  std::uint64_t ta = due_time_key(a.time);
  std::uint64_t tb = due_time_key(b.time);
  if (ta != tb) return ta < tb;
  return compare_due_keys(a.kind, a.id, b.kind, b.id) < 0;
}

// The earlier of two candidates; `a` when they tie.
constexpr std::optional<DueEntry> earlier_due(const std::optional<DueEntry>& a,
                                              const std::optional<DueEntry>& b) {
  if (!a) return b;
  if (!b) return a;
  return due_before(*b, *a) ? b : a;
}

}  // namespace telso
