// ManualClock: a speech clock that moves only when a test (or a wait inside
// the code under test) moves it.
#pragma once

#include <mutex>
#include <thread>

#include "data/speech/speech_clock.h"

namespace sonvale {

class ManualClock : public SpeechClock {
 public:
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  double cf_now() override {
    std::lock_guard lock(mutex_);
    return cf_;
  }
  // A wait of the code under test passes at once in test time, but still
  // lets the other threads run.
  void sleep_for(std::chrono::nanoseconds d) override {
    advance(d);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
    cf_ += std::chrono::duration<double>(d).count();
  }

 private:
  std::mutex mutex_;
  Instant now_{std::chrono::hours(1)};
  double cf_ = 788000000.0;
};

}  // namespace sonvale
