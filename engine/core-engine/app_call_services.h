// AppCallServices: the parts native-call workers are built from. The
// program that links the engine installs them once, before the first worker
// starts; tests install fakes. A worker keeps the services in force when it
// started.
#pragma once

#include <memory>

#include "engine/core-engine/app_call_book.h"
#include "engine/core-engine/app_core.h"

namespace telso {

struct AppCallServices {
  // Starts the application core on each worker.
  std::shared_ptr<AppCoreStarter> core_starter;
  // Takes a session's calls and delivers their answers.
  std::shared_ptr<AppCallBook> book;
};

// The start failure a worker answers every call with when no core is
// installed.
inline constexpr const char* kNoAppCore =
    "application core not installed; link the application's core before starting workers";

// Replaces the process-wide services (thread-safe).
void install_app_call_services(AppCallServices services);

// A copy of the services in force.
AppCallServices app_call_services();

}  // namespace telso
