// TelsoApp: the one application record every window of a process shares:
// the plan, the published fence and the registry of windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plan/plan.h"
#include "support/poison_mutex.h"

namespace telso {

// How the engine asks the host to pump a session. `release` runs exactly
// once, when the last holder lets go; either function may be null.
class WakeTarget {
 public:
  using Callback = void (*)(void* context);
  WakeTarget(void* context, Callback wake, Callback release)
      : context_(context), wake_(wake), release_(release) {}
  WakeTarget(const WakeTarget&) = delete;
  WakeTarget& operator=(const WakeTarget&) = delete;
  ~WakeTarget() {
    if (release_) release_(context_);
  }
  void wake() const {
    if (wake_ && !closed_.load(std::memory_order_acquire)) wake_(context_);
  }
  void close() { closed_.store(true, std::memory_order_release); }
  bool closed() const { return closed_.load(std::memory_order_acquire); }

 private:
  void* context_;
  Callback wake_;
  Callback release_;
  std::atomic<bool> closed_{false};
};

struct AppFence {
  std::string location = "/";
  std::uint64_t counter = 0;
};

struct WindowEntry {
  std::optional<std::string> location_identity;
  std::shared_ptr<WakeTarget> wake;
};

// The fence and window locks are never held together, and wake callbacks
// run outside both.
struct TelsoApp {
  explicit TelsoApp(SharedPlan plan) : plan(std::move(plan)) {}

  SharedPlan plan;
  // The published fence epoch; raised by the registry.
  std::atomic<std::uint64_t> auth_epoch{0};
  support::PoisonMutex<AppFence> fence;
  support::PoisonMutex<std::map<std::uint64_t, WindowEntry>> windows;
  std::atomic<std::uint8_t> colour_scheme{0};
};

inline constexpr const char* kFenceLockPoisoned = "TelsoApp fence lock poisoned";
inline constexpr const char* kWindowsLockPoisoned = "TelsoApp windows lock poisoned";

}  // namespace telso
