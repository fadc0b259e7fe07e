/*
 * Collects callbacks that arrive on a worker's thread and lets a test thread block until enough of
 * them have come. The static functions get their object back from the opaque pointer that
 * context() hands out, change the record under lock_ and notify changed_. The waiting methods test
 * their condition under the same lock, so a callback that came before the wait counts too.
 */
#include "engine/skeleton/fakes/recording_worker_host.h"

namespace telso::fakes {

void RecordingWorkerHost::wake(void* context, std::uint32_t flag) {
  auto* host = static_cast<RecordingWorkerHost*>(context);
  // Notified under the lock, so a waiter that then frees the host never
  // races this call.
  std::lock_guard<std::mutex> hold(host->lock_);
  host->wakes_.push_back(Wake{flag, support::current_thread_name()});
  host->changed_.notify_all();
}

void RecordingWorkerHost::release(void* context) {
  auto* host = static_cast<RecordingWorkerHost*>(context);
  std::lock_guard<std::mutex> hold(host->lock_);
  ++host->releases_;
  host->changed_.notify_all();
}

void* RecordingWorkerHost::context() {
  return this;
}

void RecordingWorkerHost::wait_for_wakes(std::size_t count) {
  std::unique_lock<std::mutex> hold(lock_);
  // The count is a total since construction, not since the last wait: after 2 wakes, waiting for 3
  // needs one more.
  changed_.wait(hold, [&] { return wakes_.size() >= count; });
}

void RecordingWorkerHost::wait_for_release() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return releases_ > 0; });
}

std::vector<RecordingWorkerHost::Wake> RecordingWorkerHost::wakes() const {
  std::lock_guard<std::mutex> hold(lock_);
  // The caller gets a copy made under the lock, so it can be read while more wakes arrive.
  return wakes_;
}

int RecordingWorkerHost::releases() const {
  std::lock_guard<std::mutex> hold(lock_);
  return releases_;
}

}  // namespace telso::fakes
