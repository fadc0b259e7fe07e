// AppCore: the application's own code, which answers the plan's native calls
// on a window's native-call worker, and AppCoreStarter, which starts it once
// per worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plan/value.h"
#include "support/result.h"

namespace telso {

class AppCore {
 public:
  virtual ~AppCore() = default;
  // One call's answer, or the display text of its failure. Runs on the
  // worker thread, one call at a time.
  virtual support::Result<Value, std::string> handle_host_call(
      std::string_view name, std::span<const Value> arguments) = 0;
};

// What a started core hands the worker: the core, and the revision counter
// its own threads advance after their changes (read with acquire order).
struct AppCoreHandle {
  std::shared_ptr<AppCore> core;
  std::shared_ptr<std::atomic<std::uint64_t>> revision;
};

class AppCoreStarter {
 public:
  virtual ~AppCoreStarter() = default;
  // Starts a core over the application's data directory, on the worker
  // thread; the error is the failure text every call is then answered with.
  virtual support::Result<AppCoreHandle, std::string> start(const std::string& data_directory) = 0;
};

}  // namespace telso
