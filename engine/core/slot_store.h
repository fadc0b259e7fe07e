// SlotStore<T>: the paged slot store (64 slots a page) behind node slots and
// keyed nodes, with the liveness rules for CoreIds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

template <typename T>
class SlotStore {
 public:
  struct Slot {
    std::uint32_t generation = 0;
    std::optional<T> record;
  };
  using Page = std::array<Slot, kSlotPageSize>;

  // Liveness, each failing test answering StaleSlot: the page lies within
  // the page array, the page exists, the slot is occupied, the generation
  // matches.
  CoreStatus check(CoreId id) const {
    return locate(id) != nullptr ? CoreStatus::Success : CoreStatus::StaleSlot;
  }

  const T* find(CoreId id) const {
    const Slot* s = locate(id);
    return s == nullptr ? nullptr : &*s->record;
  }
  T* find(CoreId id) {
    const Slot* s = locate(id);
    return s == nullptr ? nullptr : const_cast<T*>(&*s->record);
  }

  // Places a record at a vacant slot, allocating its page on first use.
  CoreStatus occupy(CoreId id, T record) {
    if (id.index >= kIndexLimit) return CoreStatus::AllocationRefused;
    const PagePosition at = slot_position(id.index);
    try {
      if (at.page >= pages_.size()) pages_.resize(at.page + 1);
      if (!pages_[at.page]) pages_[at.page] = std::make_unique<Page>();
    } catch (const std::bad_alloc&) {
      return CoreStatus::AllocationRefused;
    }
    Slot& slot = (*pages_[at.page])[at.slot];
    if (slot.record.has_value()) return CoreStatus::StaleBase;
    slot.generation = id.generation;
    slot.record.emplace(std::move(record));
    return CoreStatus::Success;
  }

  // Takes the record of a live id out, leaving its slot vacant.
  support::Result<T, CoreStatus> vacate(CoreId id) {
    const Slot* found = locate(id);
    if (found == nullptr) return support::Err{CoreStatus::StaleSlot};
    Slot& slot = const_cast<Slot&>(*found);
    T out = std::move(*slot.record);
    slot.record.reset();
    return out;
  }

  std::size_t page_count() const { return pages_.size(); }
  bool has_page(std::uint32_t page) const {
    return page < pages_.size() && pages_[page] != nullptr;
  }

 private:
  const Slot* locate(CoreId id) const {
    const PagePosition at = slot_position(id.index);
    if (at.page >= pages_.size()) return nullptr;
    if (!pages_[at.page]) return nullptr;
    const Slot& slot = (*pages_[at.page])[at.slot];
    if (!slot.record.has_value()) return nullptr;
    if (slot.generation != id.generation) return nullptr;
    return &slot;
  }

  std::vector<std::unique_ptr<Page>> pages_;
};

}  // namespace telso
