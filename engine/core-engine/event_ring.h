// EventRing: the bounded queue through which everything the host asks of a
// session enters; events leave in the order they were pushed.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "engine/core-engine/session_event.h"
#include "engine/core-engine/session_status.h"

namespace telso {

class EventRing {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Queued, or QueueFull with the event dropped.
  SessionStatus push(SessionEvent event);
  std::optional<SessionEvent> pop();
  void clear() { events_.clear(); }

  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  const SessionEvent& at(std::size_t i) const { return events_.at(i); }
  // The latest input-time reading held by a queued event.
  std::optional<double> latest_reading() const;

 private:
  std::deque<SessionEvent> events_;
};

}  // namespace telso
