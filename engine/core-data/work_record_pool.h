// WorkRecordPool: where work preparation takes the core records that back
// outgoing work, and gives back those of superseded work.
#pragma once

#include "engine/core-data/work.h"
#include "engine/core/core_status.h"
#include "support/result.h"

namespace telso {

class WorkRecordPool {
 public:
  virtual ~WorkRecordPool() = default;
  // A work item backed by a new core record, its ticket still unset; the
  // pool's status when it refuses (AllocationRefused when memory is).
  virtual support::Result<WorkItem, CoreStatus> allocate_work() = 0;
  virtual CoreStatus release_work(const WorkItem& work) = 0;
};

}  // namespace telso
