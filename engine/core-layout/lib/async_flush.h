// The flush as the driver runs it in budgeted steps, and the asynchronous
// flush object that lets the engine poll one, a budget unit per poll.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core-layout/layout_driver.h"
#include "engine/core-layout/unmount/store_retirement.h"

namespace telso {

class CoreLayoutDriver;

// One flush of the driver, resumable: `CoreLayoutDriver::start_flush`
// makes it from the flush's arguments, and each `resume` runs it until the
// budget is used up (nothing answered yet) or it is done (its result).
class FlushRun {
 public:
  virtual ~FlushRun() = default;
  virtual std::optional<FlushResult> resume(LayoutBudget& budget) = 0;
};

// The object `flush_async` answers. The first poll starts the flush; every
// poll gives it one budget unit. A pending flush wakes the poll's waker at
// once and is suspended (the engine polls again after other work); a
// finished one drops its run, and polling it again is a broken invariant.
class AsyncFlush final : public FlushTask {
 public:
  enum class State : std::uint8_t { NotStarted = 0, Finished = 1, Suspended = 3 };

  AsyncFlush(CoreLayoutDriver& driver, TypographyCell& typography, LayoutSink& sink)
      : driver_(driver), typography_(typography), sink_(sink) {}
  std::optional<FlushResult> poll(FlushWaker& waker) override;
  State state() const { return state_; }

 private:
  CoreLayoutDriver& driver_;
  TypographyCell& typography_;
  LayoutSink& sink_;
  std::unique_ptr<FlushRun> run_;
  LayoutBudget budget_{0, 0};
  State state_ = State::NotStarted;
};

}  // namespace telso
