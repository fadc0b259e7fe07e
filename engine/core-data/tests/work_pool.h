// A work record pool for the book's tests: records numbered in order, every
// release checked against what was allocated, refusals on request.
#pragma once

#include <cstdint>
#include <set>

#include "engine/core-data/work_record_pool.h"

namespace telso::testing {

class CountingWorkPool final : public WorkRecordPool {
 public:
  CountingWorkPool() = default;
  CountingWorkPool(const CountingWorkPool&) = default;
  CountingWorkPool& operator=(const CountingWorkPool&) = default;

 public:
  support::Result<WorkItem, CoreStatus> allocate_work() override {
    if (refuse_after && live.size() >= *refuse_after)
      return support::Err{CoreStatus::AllocationRefused};
    WorkItem work;
    work.kind = 1;
    work.record_index = next++;
    work.record_generation = 1;
    live.insert(work.record_index);
    return work;
  }
  CoreStatus release_work(const WorkItem& work) override {
    if (live.erase(work.record_index) == 0) return CoreStatus::StaleSlot;
    released.insert(work.record_index);
    return CoreStatus::Success;
  }

  std::uint32_t next = 0;
  std::set<std::uint32_t> live;
  std::set<std::uint32_t> released;
  std::optional<std::size_t> refuse_after;
};

}  // namespace telso::testing
