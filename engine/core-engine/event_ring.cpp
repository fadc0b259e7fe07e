/*
 * Keeps waiting events in arrival order and refuses a new one at capacity, leaving those already
 * queued untouched.
 */
#include "engine/core-engine/event_ring.h"

#include <algorithm>

namespace telso {

SessionStatus EventRing::push(SessionEvent event) {
  if (events_.size() >= kCapacity) return SessionStatus::QueueFull;
  events_.push_back(std::move(event));
  return SessionStatus::Queued;
}

std::optional<SessionEvent> EventRing::pop() {
  if (events_.empty()) return std::nullopt;
  SessionEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::optional<double> EventRing::latest_reading() const {
  std::optional<double> latest;
  for (const SessionEvent& e : events_) {
    // Events without an input time are skipped; readings 3, 5, 4 give 5, whatever their order.
    if (e.input_time && (!latest || *e.input_time > *latest)) latest = e.input_time;
  }
  return latest;
}

}  // namespace telso
