// SpeechClock: the monotonic and calendar time a speech session runs on, so
// that retry and roll-over timing can be driven by hand in tests.
#pragma once

#include <chrono>
#include <memory>

namespace sonvale {

class SpeechClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~SpeechClock() = default;
  virtual Instant now() = 0;
  // `CfDate` seconds: since 2001-01-01 00:00:00 UTC.
  virtual double cf_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;

  static std::shared_ptr<SpeechClock> system();
};

}  // namespace sonvale
