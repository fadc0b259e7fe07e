/*
 * Checks time zone offsets in both directions, from an instant to its offset and from a local
 * reading to the offsets that can produce it, and the process-wide zone override. Expected
 * instants come from a separate calendar calculation, seconds_of, so the tests do not lean on the
 * library they check. Instants go in as milliseconds and local readings as seconds. The last tests
 * cover nested overrides and use from several threads.
 */
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace support {
namespace {

// Seconds since 1970-01-01T00:00:00 of a proleptic Gregorian reading.
constexpr std::int64_t seconds_of(int y, int m, int d, int hh = 0, int mm = 0) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0: 1 March gives 0 and 1 January gives 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the era is 4 and doe is 135080, so 4 * 146097 + 135080 = 719468 and the result
  // is day 0.
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hh * 3600 + mm * 60;
}

TimeZone zone(const char* id) {
  auto z = TimeZone::from_id(id);
  EXPECT_TRUE(z.ok()) << id;
  return *z;
}

TEST(TimeZone, OffsetsAcrossDaylightSavingChanges) {
  struct Case {
    const char* zone;
    std::int64_t utc_seconds;
    std::int32_t offset;
  };
  const Case cases[] = {
      // Los Angeles goes forward at 10:00Z on 2026-03-08 and back at 09:00Z on 2026-11-01.
      {"America/Los_Angeles", seconds_of(2026, 3, 8, 10) - 1, -8 * 3600},
      {"America/Los_Angeles", seconds_of(2026, 3, 8, 10), -7 * 3600},
      {"America/Los_Angeles", seconds_of(2026, 11, 1, 9) - 1, -7 * 3600},
      {"America/Los_Angeles", seconds_of(2026, 11, 1, 9), -8 * 3600},
      // London goes forward at 01:00Z on 2026-03-29 and back at 01:00Z on 2026-10-25.
      {"Europe/London", seconds_of(2026, 3, 29, 1) - 1, 0},
      {"Europe/London", seconds_of(2026, 3, 29, 1), 3600},
      {"Europe/London", seconds_of(2026, 10, 25, 1) - 1, 3600},
      {"Europe/London", seconds_of(2026, 10, 25, 1), 0},
      {"UTC", seconds_of(2026, 7, 1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zone(c.zone).offset_at(c.utc_seconds * 1000), c.offset)
        << c.zone << " " << c.utc_seconds;
  }
  // A millisecond before the change still has the old offset.
  EXPECT_EQ(zone("America/Los_Angeles").offset_at(seconds_of(2026, 3, 8, 10) * 1000 - 1),
            -8 * 3600);
}

// A skipped reading has no offset and a repeated one has two, earlier instant first: 01:30 on 1
// November in Los Angeles is 08:30Z at -7 hours, then 09:30Z at -8.
TEST(TimeZone, OffsetsForLocalReadings) {
  struct Case {
    const char* zone;
    std::int64_t local;
    std::vector<std::int32_t> offsets;
  };
  const Case cases[] = {
      {"America/Los_Angeles", seconds_of(2026, 3, 8, 1, 30), {-8 * 3600}},
      {"America/Los_Angeles", seconds_of(2026, 3, 8, 2, 30), {}},  // skipped
      {"America/Los_Angeles", seconds_of(2026, 3, 8, 3, 0), {-7 * 3600}},
      {"America/Los_Angeles", seconds_of(2026, 11, 1, 1, 30), {-7 * 3600, -8 * 3600}},  // repeated
      {"America/Los_Angeles", seconds_of(2026, 11, 1, 2, 0), {-8 * 3600}},
      {"Europe/London", seconds_of(2026, 3, 29, 1, 0), {}},
      {"Europe/London", seconds_of(2026, 3, 29, 0, 59), {0}},
      {"Europe/London", seconds_of(2026, 10, 25, 1, 0), {3600, 0}},
      {"Europe/London", seconds_of(2026, 10, 25, 2, 0), {0}},
      {"UTC", seconds_of(2026, 3, 8, 2, 30), {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.local));
    const LocalOffsets got = zone(c.zone).offsets_for_local(c.local);
    // Stops here on a mismatch, since the loop below indexes both lists by got.count.
    ASSERT_EQ(got.count, static_cast<int>(c.offsets.size()));
    for (int i = 0; i < got.count; ++i) EXPECT_EQ(got.seconds[i], c.offsets[i]);
  }
}

TEST(TimeZone, FarInstantsGiveTheRulesAnswer) {
  const TimeZone la = zone("America/Los_Angeles");
  // Such instants are moved back by whole 400-year cycles; year 30000 is looked up as year 9600,
  // which has the same calendar.
  EXPECT_EQ(la.offset_at(seconds_of(30000, 7, 1) * 1000), -7 * 3600);
  EXPECT_EQ(la.offset_at(seconds_of(30000, 1, 1) * 1000), -8 * 3600);
  EXPECT_EQ(la.offsets_for_local(seconds_of(30000, 7, 1)).count, 1);
  // Without clamping the seconds first, the window arithmetic and the conversion to milliseconds
  // would overflow at these limits. Only the bounds of the answers are checked.
  for (std::int64_t extreme :
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const std::int32_t offset = la.offset_at(extreme);
    EXPECT_LE(std::abs(offset), 24 * 3600);
    EXPECT_LE(la.offsets_for_local(extreme).count, 2);
  }
}

TEST(TimeZone, UnknownIdIsRefused) {
  auto z = TimeZone::from_id("Mars/Olympus_Mons");
  ASSERT_FALSE(z.ok());
  EXPECT_EQ(z.error(), "unknown time zone 'Mars/Olympus_Mons'");
  EXPECT_EQ(zone("Europe/London").id(), "Europe/London");
}

TEST(TimeZone, OverridesPinTheZoneInForceForEveryThread) {
  const std::string before = zone_in_force().id();
  {
    ScopedZoneOverride la(zone("America/Los_Angeles"));
    EXPECT_EQ(zone_in_force().id(), "America/Los_Angeles");
    {
      ScopedZoneOverride london(zone("Europe/London"));
      std::string seen;
      // A new thread sees the override because it is held in one global, not per thread.
      std::thread([&] { seen = zone_in_force().id(); }).join();
      EXPECT_EQ(seen, "Europe/London");
    }
    EXPECT_EQ(zone_in_force().id(), "America/Los_Angeles");
  }
  EXPECT_EQ(zone_in_force().id(), before);
  // Holds only if no override is in force when the test starts.
  EXPECT_EQ(before, TimeZone::system().id());
}

TEST(TimeZone, ConcurrentReadersAndOverrides) {
  const TimeZone la = zone("America/Los_Angeles");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // All threads share one zone object, whose ICU rules are filled in on first use, so its
        // lock is needed here. The answer does not depend on the override changing meanwhile.
        EXPECT_EQ(la.offsets_for_local(seconds_of(2026, 11, 1, 1, 30)).count, 2);
        (void)zone_in_force().offset_at(0);
      }
    });
  }
  // Each pin ends with its loop pass, so the override is set and restored 50 times while the
  // readers run.
  for (int i = 0; i < 50; ++i) ScopedZoneOverride pin(TimeZone::utc());
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace support
