/*
 * Keeps one process-wide set of services behind a mutex; until the first install both pointers are
 * null.
 */
#include "engine/core-engine/app_call_services.h"

#include <mutex>
#include <utility>

namespace telso {
namespace {

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}

AppCallServices& installed() {
  static AppCallServices services;
  return services;
}

}  // namespace

void install_app_call_services(AppCallServices services) {
  std::lock_guard<std::mutex> hold(services_lock());
  installed() = std::move(services);
}

AppCallServices app_call_services() {
  std::lock_guard<std::mutex> hold(services_lock());
  // The copy is made before the lock is released, so starter and book come from one install.
  return installed();
}

}  // namespace telso
