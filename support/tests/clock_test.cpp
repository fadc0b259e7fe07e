/*
 * Checks the system clock against std::chrono and the settable clock through the Clock interface
 * it is handed out as.
 */
#include "support/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace support {
namespace {

TEST(Clock, SystemClockReadsUnixMilliseconds) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::int64_t now = system_clock().now_unix_ms();
  // The lower bound holds because before was read first; a minute of slack lets a stalled machine
  // pass.
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 60'000);
}

TEST(Clock, FakeClockReadsWhatWasSet) {
  FakeClock clock(1'773'505'800'000);
  const Clock& seam = clock;
  EXPECT_EQ(seam.now_unix_ms(), 1'773'505'800'000);
  clock.advance(-1'773'505'800'001);
  EXPECT_EQ(seam.now_unix_ms(), -1);
  clock.set(42);
  EXPECT_EQ(seam.now_unix_ms(), 42);
}

}  // namespace
}  // namespace support
