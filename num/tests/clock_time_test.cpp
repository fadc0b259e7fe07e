/*
 * Checks twelve-hour clock texts and the local time behind them, with times in milliseconds and
 * offsets in minutes. Input out of range gives an empty text or no value.
 */
#include "num/clock_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace telso {
namespace {

constexpr double kHour = 3600000;
constexpr double kMinute = 60000;

TEST(FormatClockTime, TwelveHourTexts) {
  struct Case {
    bool pad;
    double time;
    double offset;
    const char* text;
  };
  // Offsets are added, so 23:30 with 60 minutes reads 12:30 AM. Seconds are cut, not rounded, and
  // times before zero count back from midnight: minus 30 minutes is 11:30 PM.
  const Case cases[] = {
      {false, 0, 0, "12:00 AM"},
      {false, 13 * kHour + 5 * kMinute, 0, "1:05 PM"},
      {true, 13 * kHour + 5 * kMinute, 0, "01:05 PM"},
      {true, 22 * kHour, 0, "10:00 PM"},
      {false, 12 * kHour + 30 * kMinute, 0, "12:30 PM"},
      {false, 30 * kMinute, 0, "12:30 AM"},
      {false, 23 * kHour + 30 * kMinute, 60, "12:30 AM"},
      {false, 11 * kHour + 59 * kMinute + 59999, 0, "11:59 AM"},
      {false, -30 * kMinute, 0, "11:30 PM"},
      {false, -86400000.0 * 365 * 100 + 9 * kHour, 0, "9:00 AM"},
      {false, 0, 1081, ""},
      {false, 253402300800000.0, 0, ""},
      {false, std::numeric_limits<double>::quiet_NaN(), 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_clock_time(c.pad, c.time, c.offset), c.text) << c.time << " " << c.offset;
  }
}

TEST(LocalTimeMs, TruncatesAndChecksTheRange) {
  // 1.9 is cut to 1 before one minute, 60000, is added.
  EXPECT_EQ(local_time_ms(1.9, 1), 60001.0);
  EXPECT_EQ(local_time_ms(0, -1080), -1080 * kMinute);
  EXPECT_FALSE(local_time_ms(0, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(local_time_ms(-62135596800001.0, 0));
  EXPECT_EQ(local_time_ms(253402300799999.0, 0), 253402300799999.0);
}

}  // namespace
}  // namespace telso
