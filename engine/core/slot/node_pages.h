// Paged per-node tables (64 records a page, indices below 65,536) and the
// first-change table that says whether a record was already saved this turn.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"

namespace telso {

// Grows a page vector to hold page `page`, doubling and to at least 4
// entries, the new entries empty. bad_alloc is the caller's to catch.
template <typename Page>
void grow_page_vector(std::vector<Page>& pages, std::size_t page) {
  if (page < pages.size()) return;
  if (page >= pages.capacity()) {
    pages.reserve(std::max<std::size_t>({pages.capacity() * 2, page + 1, std::size_t{4}}));
  }
  pages.resize(page + 1);
}

template <typename R>
struct NodePages {
  using Page = std::array<R, kSlotPageSize>;
  std::vector<std::unique_ptr<Page>> pages;

  R* find(std::uint32_t index) {
    const PagePosition at = slot_position(index);
    if (index >= kIndexLimit || at.page >= pages.size() || !pages[at.page]) return nullptr;
    return &(*pages[at.page])[at.slot];
  }
  const R* find(std::uint32_t index) const { return const_cast<NodePages*>(this)->find(index); }
};

// Makes the page of `index` exist, holding 64 empty records when new: 25 for
// an index of 65,536 or more or when memory is refused.
template <typename R>
[[nodiscard]] CoreStatus ensure_style_page(NodePages<R>& table, std::uint32_t index) {
  if (index >= kIndexLimit) return CoreStatus::AllocationRefused;
  const PagePosition at = slot_position(index);
  try {
    grow_page_vector(table.pages, at.page);
    if (!table.pages[at.page])
      table.pages[at.page] = std::make_unique<typename NodePages<R>::Page>();
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  return CoreStatus::Success;
}

// One entry of a first-change table: the (stamp, tag) of the turn that
// last saved the record.
using FirstChangeEntry = std::array<std::uint64_t, 2>;
using FirstChangeTable = std::vector<std::array<FirstChangeEntry, kSlotPageSize>>;

// The entry of `index` for the caller to stamp, or null when it already
// holds (stamp, tag); the page is made on first use. 25 for an index of
// 65,536 or more or when memory is refused.
struct FirstChangeAnswer {
  CoreStatus status = CoreStatus::Success;
  FirstChangeEntry* entry = nullptr;
};
FirstChangeAnswer grow_page_table(FirstChangeTable& table, std::uint32_t index, std::uint64_t stamp,
                                  std::uint64_t tag);

}  // namespace telso
