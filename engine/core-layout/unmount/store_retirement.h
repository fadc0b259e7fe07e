// StoreRetirementQueue: layout stores the driver no longer uses, torn down
// oldest first a bounded amount per budget unit so that freeing a large
// store never stalls the session's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "layout/tree/layout_store.h"

namespace telso {

// {remaining, used}: the allowance of resumable layout work.
struct LayoutBudget {
  std::uint32_t remaining = 0;
  std::uint32_t used = 0;
  bool take() {
    if (remaining == 0) return false;
    --remaining;
    ++used;
    return true;
  }
};

class StoreRetirementQueue {
 public:
  static constexpr std::uint32_t kJobFrames = 32;
  static constexpr std::uint32_t kEntriesPerUnit = 32;

  StoreRetirementQueue() = default;
  StoreRetirementQueue(const StoreRetirementQueue&) = delete;
  StoreRetirementQueue& operator=(const StoreRetirementQueue&) = delete;
  ~StoreRetirementQueue();

  void push(std::unique_ptr<LayoutStore> store);
  // Both the queue and the store in teardown.
  std::size_t size() const { return queue_.size() + (current_ ? 1 : 0); }
  bool empty() const { return size() == 0; }

  // One prepared store, 32 job frames or 32 released entries per budget
  // unit; true once nothing is left.
  bool drain(LayoutBudget& budget);
  // Drains without limit.
  void drain_all();

 private:
  struct Teardown {
    std::unique_ptr<LayoutStore> store;
    bool prepared = false;
  };
  // One unit of the store in teardown; true when it is gone.
  bool teardown_unit(Teardown& t);

  std::deque<std::unique_ptr<LayoutStore>> queue_;
  std::unique_ptr<Teardown> current_;
  bool draining_ = false;
};

}  // namespace telso
