/*
 * Keeps one process-wide services record behind a mutex: installing moves a new record in and
 * reading copies it out, both under the lock, so a reader gets a whole record.
 */
#include "engine/core-engine/session_services.h"

#include <mutex>
#include <utility>

namespace telso {
namespace {

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}

SessionServices& installed() {
  static SessionServices services;
  return services;
}

}  // namespace

void install_session_services(SessionServices services) {
  std::lock_guard<std::mutex> hold(services_lock());
  installed() = std::move(services);
}

SessionServices session_services() {
  std::lock_guard<std::mutex> hold(services_lock());
  return installed();
}

}  // namespace telso
