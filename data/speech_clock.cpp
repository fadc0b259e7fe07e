/*
 * Gives the speech code its time through one shared instance: a steady clock for spans, seconds
 * since 2001 for dates, and a blocking sleep.
 */
#include "data/speech_clock.h"

#include <thread>

namespace sonvale {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double kCfEpochOffset = 978307200.0;

class SystemClock : public SpeechClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  double cf_now() override {
    auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_1970).count() - kCfEpochOffset;
  }
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

// Built on the first call; the initialisation of a local static is thread-safe.
std::shared_ptr<SpeechClock> SpeechClock::system() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace sonvale
