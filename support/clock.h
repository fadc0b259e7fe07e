// The clock seam: code asks a Clock for the time so tests can fix it.
#pragma once

#include <atomic>
#include <cstdint>

namespace support {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC time in milliseconds since 1970-01-01T00:00:00Z.
  virtual std::int64_t now_unix_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_unix_ms() const override;
};

// The process's one system clock.
const Clock& system_clock();

// A clock that reads what the test set; safe to set from one thread while
// others read.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t unix_ms = 0) : now_(unix_ms) {}
  std::int64_t now_unix_ms() const override { return now_.load(std::memory_order_acquire); }
  void set(std::int64_t unix_ms) { now_.store(unix_ms, std::memory_order_release); }
  void advance(std::int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace support
