/*
 * Makes and releases the record copies held by the undo journal, with a refused allocation turned
 * into a status; the journal entry is built in full before the journal is touched, so a failed
 * copy adds nothing to it.
 */
#include "engine/core/store/style_record.h"

#include <new>
#include <utility>

namespace telso {

support::Result<NodeRecord, CoreStatus> copy_style_record(const NodeRecord& record) {
  // A copy that fails part way destroys the members it has made, which
  // gives back their counts.
  try {
    return NodeRecord(record);
  } catch (const std::bad_alloc&) {
    return support::Err{CoreStatus::AllocationRefused};
  }
}

void drop_style_record(NodeRecord& record) {
  record.text.reset();
  record.style.reset();
  record.computed.reset();
  // Swapping with an empty vector frees the storage, which clear() would keep.
  std::vector<NodeStyleEntry>().swap(record.style_entries);
  std::vector<std::uint32_t>().swap(record.classes);
}

CoreStatus journal_style_record(std::vector<StoreJournalEntry>& journal, std::uint32_t index,
                                std::uint64_t previous_stamp, const NodeRecord* record) {
  JournalNode saved{index, previous_stamp, std::nullopt};
  if (record) {
    auto copy = copy_style_record(*record);
    if (!copy.ok()) return copy.error();
    saved.copy.emplace(std::move(copy).value());
  }
  try {
    journal.push_back(std::move(saved));
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  return CoreStatus::Success;
}

}  // namespace telso
