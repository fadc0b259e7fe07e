#include "platform/main_queue.h"

#include <atomic>
#include <utility>

#include "support/check.h"
#include "support/named_thread.h"

namespace platform {

ThreadMainQueue::ThreadMainQueue() {
  auto started = support::start_named_thread("sonvale.main", [this] { serve(); });
  support::expect(started.ok(), "main queue thread started");
  thread_ = std::move(started).value();
}

ThreadMainQueue::~ThreadMainQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ThreadMainQueue::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void ThreadMainQueue::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return pending_.empty() && !running_work_; });
}

void ThreadMainQueue::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and nothing left to run
    auto work = std::move(pending_.front());
    pending_.pop_front();
    running_work_ = true;
    lock.unlock();
    work();
    work = nullptr;  // what the work owned goes on this thread, too
    lock.lock();
    running_work_ = false;
    if (pending_.empty()) idle_.notify_all();
  }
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
