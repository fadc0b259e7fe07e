// The slot table of plan-state slots: pages of 64 records, each with its
// value bytes and a counted reference to a pooled value, read by copy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/core/shared_pool.h"
#include "engine/core/slot/node_pages.h"

namespace telso {

// One slot; the value bytes and the context words belong to the slot owners.
template <typename V>
struct SlotRecord {
  static constexpr std::uint32_t kEmpty = 2;
  std::uint32_t state = kEmpty;
  std::array<std::uint8_t, 56> value = {};
  std::optional<std::uint32_t> extra;
  std::uint32_t count = 0;
  std::optional<PoolHandle<V>> pooled;
};

template <typename V>
struct SlotTable {
  NodePages<SlotRecord<V>> pages;
  std::array<std::uint64_t, 2> context = {};
};

template <typename V>
struct SlotCopy {
  SlotRecord<V> record;  // its pooled reference counted once more
  std::array<std::uint64_t, 2> context = {};
  std::uint32_t index = 0;
};

// A copy of the slot at `index` with the table's context words; a missing
// page or slot reads as an empty record.
template <typename V>
SlotCopy<V> read_slot(const SlotTable<V>& table, std::uint32_t index) {
  SlotCopy<V> out;
  if (const SlotRecord<V>* at = table.pages.find(index)) out.record = *at;
  out.context = table.context;
  out.index = index;
  return out;
}

// Drops one count of a pooled value (a count at its maximum stays there);
// the last frees the entry, and the last pool reference the pool.
template <typename V>
void release_slot_value(PoolHandle<V>&& value) {
  release(std::move(value));
}

}  // namespace telso
