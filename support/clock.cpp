#include "support/clock.h"

#include <chrono>

namespace support {

std::int64_t SystemClock::now_unix_ms() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Floor, so an instant just before 1970 is not rounded up to the epoch.
  return std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace support
