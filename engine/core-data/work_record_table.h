// WorkRecordTable: the session's records that back outgoing work, a table
// of generation-counted records with a free list. A released record is
// reused with its generation raised, so a work item that outlived its
// record is told from the record's next owner.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core-data/work_record_pool.h"

namespace telso {

class WorkRecordTable final : public WorkRecordPool {
 public:
  static constexpr std::uint32_t kDefaultLimit = 65'536;

  explicit WorkRecordTable(std::uint32_t limit = kDefaultLimit) : limit_(limit) {}

  // AllocationRefused once `limit` records are live.
  support::Result<WorkItem, CoreStatus> allocate_work() override;
  // StaleSlot for a record not live under the item's generation (released
  // already, reused since, or never handed out).
  CoreStatus release_work(const WorkItem& work) override;

  std::uint32_t live() const { return live_; }

 private:
  struct Record {
    std::uint32_t generation = 0;
    bool live = false;
  };
  std::vector<Record> records_;
  std::vector<std::uint32_t> free_;
  std::uint32_t live_ = 0;
  std::uint32_t limit_;
};

}  // namespace telso
