#include "engine/core-layout/unmount/store_retirement.h"

#include <utility>

#include "layout/tree/layout_pass.h"
#include "layout/tree/session_drains.h"
#include "support/check.h"

namespace telso {

StoreRetirementQueue::~StoreRetirementQueue() {
  drain_all();
}

void StoreRetirementQueue::push(std::unique_ptr<LayoutStore> store) {
  support::expect(store != nullptr, "retired layout store");
  queue_.push_back(std::move(store));
}

bool StoreRetirementQueue::teardown_unit(Teardown& t) {
  LayoutStore& store = *t.store;
  if (!t.prepared) {
    // Suspended and spare passes join the retired ones, whose frames hold
    // spaces and fragments of this store.
    retire_job(store, take_suspended_job(store));
    retire_job(store, std::move(store.spare_pass));
    t.prepared = true;
    return false;
  }
  // The store's retired jobs, then its queued releases, 32 to a unit; a
  // full budget used means work may remain and the next unit continues.
  static_assert(kJobFrames == kEntriesPerUnit);
  return drain_retired_jobs(store, kJobFrames) < kJobFrames;
}

bool StoreRetirementQueue::drain(LayoutBudget& budget) {
  support::expect(!draining_, "retired store drain not re-entered");
  draining_ = true;
  bool done = false;
  while (true) {
    if (!current_ && queue_.empty()) {
      done = true;
      break;
    }
    if (!budget.take()) break;
    if (!current_) {
      current_ = std::make_unique<Teardown>();
      current_->store = std::move(queue_.front());
      queue_.pop_front();
    }
    if (teardown_unit(*current_)) current_.reset();
  }
  draining_ = false;
  return done;
}

void StoreRetirementQueue::drain_all() {
  LayoutBudget unlimited{~std::uint32_t{0}, 0};
  while (!drain(unlimited)) unlimited = {~std::uint32_t{0}, 0};
}

}  // namespace telso
