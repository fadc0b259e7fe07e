/*
 * Gives sessions the real time: a steady clock for intervals, the calendar for time stamps and a
 * real sleep. One shared instance, made on the first call, serves the callers of `system`.
 */
#include "data/speech/speech_clock.h"

#include <thread>

#include "data/model/cf_date.h"

namespace sonvale {

namespace {

class SystemClock : public SpeechClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  double cf_now() override { return CfDate::now().seconds; }
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

std::shared_ptr<SpeechClock> SpeechClock::system() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace sonvale
