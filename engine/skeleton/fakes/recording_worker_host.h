// RecordingWorkerHost: the host's side of a native-call worker's callbacks,
// as plain C functions over a context: it records each wake (its flag and
// the named thread it ran on) and each release, and lets a test wait for
// them instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/named_thread.h"

namespace telso::fakes {

class RecordingWorkerHost {
 public:
  struct Wake {
    std::uint32_t flag = 0;
    std::optional<std::string> thread;
  };

  static void wake(void* context, std::uint32_t flag) {
    auto* host = static_cast<RecordingWorkerHost*>(context);
    // Notified under the lock, so a waiter that then frees the host never
    // races this call.
    std::lock_guard<std::mutex> hold(host->lock_);
    host->wakes_.push_back(Wake{flag, support::current_thread_name()});
    host->changed_.notify_all();
  }

  static void release(void* context) {
    auto* host = static_cast<RecordingWorkerHost*>(context);
    std::lock_guard<std::mutex> hold(host->lock_);
    ++host->releases_;
    host->changed_.notify_all();
  }

  void* context() { return this; }

  void wait_for_wakes(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return wakes_.size() >= count; });
  }
  void wait_for_release() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return releases_ > 0; });
  }

  std::vector<Wake> wakes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return wakes_;
  }
  int releases() const {
    std::lock_guard<std::mutex> hold(lock_);
    return releases_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Wake> wakes_;
  int releases_ = 0;
};

}  // namespace telso::fakes
