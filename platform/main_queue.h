// The main dispatch queue: functions posted from any thread run one after
// another, in the order posted, on the one main thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/serial_queue.h"

namespace platform {

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Hands `work` (with whatever it owns) to the main thread and returns at
  // once; the poster never waits for it to run.
  virtual void post(std::function<void()> work) = 0;
};

// A main queue served by a thread of its own ("sonvale.main"), standing in
// for the application's main run loop. Its destructor runs what is still
// queued, then stops the thread.
class ThreadMainQueue final : public MainQueue {
 public:
  ThreadMainQueue() : queue_("sonvale.main") {}

  void post(std::function<void()> work) override { queue_.post(std::move(work)); }
  // Waits until everything posted before the call has run (not from the
  // queue's own thread).
  void drain();

 private:
  SerialQueue queue_;
};

// A queue that only collects: the test runs the posted work when it wants,
// on its own thread.
class ManualMainQueue final : public MainQueue {
 public:
  void post(std::function<void()> work) override;
  // Runs everything posted so far (and what that posts), in order; returns
  // how many ran.
  size_t run_pending();
  size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
};

// The process's main queue: a ThreadMainQueue made on first use, unless a
// test put another in place.
MainQueue& main_queue();
// Puts `queue` in place of the current one and returns the one it replaces
// (nullptr for the process's own); nullptr restores the process's own.
MainQueue* set_main_queue(MainQueue* queue);

}  // namespace platform
