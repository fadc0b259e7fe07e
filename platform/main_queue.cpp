/*
 * Runs posted work on a dedicated thread or, for the manual queue, inside run_pending. main_queue
 * looks up the replacement on each call, so a swap affects later lookups only.
 */
#include "platform/main_queue.h"

#include <atomic>
#include <future>

namespace platform {

void ThreadMainQueue::drain() {
  std::promise<void> done;
  // The queue is serial, so once this marker runs, all earlier work has finished.
  queue_.post([&done] { done.set_value(); });
  done.get_future().wait();
}

void ManualMainQueue::post(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(std::move(work));
}

size_t ManualMainQueue::run_pending() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) return ran;
      work = std::move(pending_.front());
      pending_.pop_front();
    }
    // Called with the mutex released, because the work may itself post, which locks it.
    work();
    ++ran;
  }
}

size_t ManualMainQueue::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

namespace {
std::atomic<MainQueue*> replacement{nullptr};
}  // namespace

MainQueue& main_queue() {
  if (MainQueue* queue = replacement.load(std::memory_order_acquire)) return *queue;
  static ThreadMainQueue process_queue;
  return process_queue;
}

MainQueue* set_main_queue(MainQueue* queue) {
  return replacement.exchange(queue, std::memory_order_acq_rel);
}

}  // namespace platform
