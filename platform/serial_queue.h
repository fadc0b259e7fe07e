// SerialQueue: a queue of jobs run one at a time, in order, on one thread of
// its own (stands in for an operation queue with one concurrent operation).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class SerialQueue {
 public:
  explicit SerialQueue(std::string thread_name);
  // Runs the jobs already queued, then ends the thread. When the last handle
  // goes away on the queue's own thread (inside a job), the thread finishes
  // its remaining jobs on its own instead of being joined.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> job);
  // True on the queue's own thread.
  bool is_current() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
