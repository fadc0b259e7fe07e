/*
 * Holds one callback behind a mutex, both built on first use, and calls a copy, so that a callback
 * may itself set a new notifier without deadlocking.
 */
#include "data/remote/status_notifier.h"

#include <mutex>

namespace sonvale {

namespace {
std::mutex& notifier_mutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& notifier() {
  static std::function<void()> f;
  return f;
}
}  // namespace

void set_status_notifier(std::function<void()> notify) {
  std::lock_guard<std::mutex> lock(notifier_mutex());
  notifier() = std::move(notify);
}

void notify_status_changed() {
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> lock(notifier_mutex());
    f = notifier();
  }
  if (f) f();
}

}  // namespace sonvale
