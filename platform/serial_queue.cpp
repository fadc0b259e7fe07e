/*
 * One worker thread sleeps on a condition variable, takes jobs from the front of a deque and runs
 * them without holding the mutex, so a job may post more. Handle and thread share one state, and
 * the mutex guards its deque and closing flag. Destruction sets that flag and wakes the thread,
 * which leaves once the deque is empty.
 */
#include "platform/serial_queue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

struct SerialQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool closing = false;
  std::thread thread;
};

SerialQueue::SerialQueue(std::string thread_name) : state_(std::make_shared<State>()) {
  // The thread keeps the state alive, so it may outlive this handle.
  state_->thread = std::thread([state = state_, name = std::move(thread_name)] {
    // Linux takes at most 15 characters plus the terminator and refuses a longer name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    std::unique_lock lock(state->mutex);
    while (true) {
      state->wake.wait(lock, [&] { return state->closing || !state->jobs.empty(); });
      if (state->jobs.empty()) return;
      auto job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // captured values are released outside the lock too
      lock.lock();
    }
  });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
  // A thread cannot join itself, so here it is detached and goes on with its own reference to the
  // state.
  if (is_current()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

bool SerialQueue::is_current() const {
  return state_->thread.get_id() == std::this_thread::get_id();
}

}  // namespace platform
