/*
 * Hands out work items that name a record by index and generation, and takes them back. A freed
 * index goes on a stack and is reused before the table grows, so a row serves many items over
 * time, up to a limit on live ones. The generation tells those items apart.
 */
#include "engine/core-data/work_record_table.h"

namespace telso {

support::Result<WorkItem, CoreStatus> WorkRecordTable::allocate_work() {
  if (live_ >= limit_) return support::Err{CoreStatus::AllocationRefused};
  std::uint32_t index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(records_.size());
    records_.push_back(Record{});
  }
  Record& record = records_[index];
  // Generations start at 1 and skip 0 when they wrap, so a zeroed item
  // never names a live record.
  if (++record.generation == 0) record.generation = 1;
  record.live = true;
  ++live_;
  WorkItem work;
  work.kind = 1;
  work.record_index = index;
  work.record_generation = record.generation;
  return work;
}

CoreStatus WorkRecordTable::release_work(const WorkItem& work) {
  if (work.record_index >= records_.size()) return CoreStatus::StaleSlot;
  Record& record = records_[work.record_index];
  // After index 0 is released and allocated again, its generation goes from 1 to 2, so the older
  // item is refused as stale.
  if (!record.live || record.generation != work.record_generation) return CoreStatus::StaleSlot;
  record.live = false;
  --live_;
  free_.push_back(work.record_index);
  return CoreStatus::Success;
}

}  // namespace telso
