/*
 * Finds or makes the first-change entry of an index and leaves the stamping to the caller.
 */
#include "engine/core/slot/node_pages.h"

namespace telso {

FirstChangeAnswer grow_page_table(FirstChangeTable& table, std::uint32_t index, std::uint64_t stamp,
                                  std::uint64_t tag) {
  if (index >= kIndexLimit) return {CoreStatus::AllocationRefused, nullptr};
  const PagePosition at = slot_position(index);
  try {
    grow_page_vector(table, at.page);
  } catch (const std::bad_alloc&) {
    return {CoreStatus::AllocationRefused, nullptr};
  }
  FirstChangeEntry& entry = table[at.page][at.slot];
  if (entry == FirstChangeEntry{stamp, tag}) return {CoreStatus::Success, nullptr};
  // The pages sit in the vector by value, so a later call that grows the table can invalidate this
  // pointer.
  return {CoreStatus::Success, &entry};
}

}  // namespace telso
