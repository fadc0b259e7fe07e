// The store shapes through which compiled styles write a node's computed
// record: one setter is chosen per property when the styles are compiled
// and called later with the record and a payload. Each performs one store
// into its own field, named by a member pointer.
#pragma once

#include <cstdint>

namespace telso {

struct Wide16 {
  std::uint64_t words[2] = {0, 0};
  friend bool operator==(const Wide16&, const Wide16&) = default;
};
struct OptionalU32 {
  std::uint32_t present = 0;
  std::uint32_t value = 0;
  friend bool operator==(const OptionalU32&, const OptionalU32&) = default;
};
// An optional 64-bit field whose presence marker is a word.
struct OptionalU64 {
  std::uint64_t present = 0;
  std::uint64_t value = 0;
  friend bool operator==(const OptionalU64&, const OptionalU64&) = default;
};
// An optional 64-bit field whose presence marker is a byte; it can be cleared.
struct OptionalU64Flag {
  std::uint8_t present = 0;
  std::uint64_t value = 0;
  friend bool operator==(const OptionalU64Flag&, const OptionalU64Flag&) = default;
};
// A tagged field: tag 2 holds a 64-bit value, tag 0 is clear.
struct Tagged64 {
  std::uint64_t tag = 0;
  std::uint64_t value = 0;
  friend bool operator==(const Tagged64&, const Tagged64&) = default;
};

// The one setter that takes its payload first: two words copied in.
template <class Record, Wide16 Record::*Field>
void copy_wide(const Wide16& payload, Record& record) {
  record.*Field = payload;
}

// Present when the payload's high half is not zero; the low half is stored.
template <class Record, OptionalU32 Record::*Field>
void set_packed_u32(Record& record, std::uint64_t payload) {
  record.*Field = {(payload >> 32) != 0 ? 1u : 0u, static_cast<std::uint32_t>(payload)};
}

template <class Record, OptionalU32 Record::*Field>
void set_optional_u32(Record& record, std::uint32_t payload) {
  record.*Field = {1, payload};
}

template <class Record, OptionalU64 Record::*Field>
void set_optional_u64(Record& record, std::uint64_t payload) {
  record.*Field = {1, payload};
}

template <class Record, OptionalU64Flag Record::*Field>
void set_flagged_u64(Record& record, std::uint64_t payload) {
  record.*Field = {1, payload};
}

template <class Record, Tagged64 Record::*Field>
void set_tagged_u64(Record& record, std::uint64_t payload) {
  record.*Field = {2, payload};
}

template <class Record, class Plain, Plain Record::*Field>
void set_plain(Record& record, std::uint64_t payload) {
  static_assert(sizeof(Plain) == 1 || sizeof(Plain) == 2 || sizeof(Plain) == 8,
                "a plain setter stores a byte, a u16 or a 64-bit word");
  record.*Field = static_cast<Plain>(payload);
}

// Clears only the marker: the stale value stays, unread.
template <class Record, Tagged64 Record::*Field>
void clear_tagged(Record& record, std::uint64_t) {
  (record.*Field).tag = 0;
}

template <class Record, OptionalU64Flag Record::*Field>
void clear_flagged(Record& record, std::uint64_t) {
  (record.*Field).present = 0;
}

}  // namespace telso
