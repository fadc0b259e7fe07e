/*
 * Checks CfDate, a count of seconds from 2001-01-01T00:00:00Z, which is 978307200 seconds after
 * the Unix epoch. The tests cover its JSON form, rounding to milliseconds, local text and the
 * calendar helpers below it. Tests that depend on local time hold a testing_zone::Pin while they
 * run, so the expected values do not vary with the machine's zone.
 */
#include "data/model/cf_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/testing/zone.h"

namespace sonvale {
namespace {

// Returns "ok" on success, so a text that is wrongly accepted shows up as a plain mismatch in the
// comparison.
std::string read_error(std::string_view text) {
  support::JsonReader r(text);
  read_cf_date(r);
  r.finish();
  return r.failed() ? r.error().to_string() : "ok";
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one.
double read_ok(std::string_view text) {
  support::JsonReader r(text);
  CfDate d = read_cf_date(r);
  r.finish();
  EXPECT_FALSE(r.failed()) << r.error().to_string();
  return d.seconds;
}

std::string write(double v) {
  support::JsonWriter w;
  EXPECT_TRUE(write_cf_date(w, CfDate{v}).ok());
  return w.text();
}

TEST(CfDate, ReadsNumbersAndRfc3339Texts) {
  EXPECT_EQ(read_ok("600"), 600.0);
  EXPECT_EQ(read_ok("-12.5"), -12.5);
  // Microseconds are dropped: the instant is 16:30:00.123Z.
  EXPECT_EQ(read_ok(R"("2026-03-14T09:30:00.123456-07:00")"), 1773505800123 / 1000.0 - 978307200.0);
  // A space in place of the T and a lower-case z are accepted. The instant is Unix second
  // 1773505800, and taking off 978307200 gives 795198600.
  EXPECT_EQ(read_ok(R"("2026-03-14 16:30:00z")"), 795198600.0);
}

TEST(CfDate, RefusesOtherValues) {
  const std::string expected = "a CFAbsoluteTime number or ISO-8601 string";
  EXPECT_EQ(read_error(R"("2026-03-14")"), "invalid date string at line 1 column 12");
  // Well formed, but February has no 30th day. The column is that of the closing quote, the 22nd
  // character.
  EXPECT_EQ(read_error(R"("2026-02-30T00:00:00Z")"), "invalid date string at line 1 column 22");
  EXPECT_EQ(read_error("true"),
            "invalid type: boolean `true`, expected " + expected + " at line 1 column 4");
  EXPECT_EQ(read_error("null"), "invalid type: null, expected " + expected + " at line 1 column 4");
  EXPECT_EQ(read_error("[600]"),
            "invalid type: sequence, expected " + expected + " at line 1 column 1");
  EXPECT_EQ(read_error("{}"), "invalid type: map, expected " + expected + " at line 1 column 2");
}

TEST(CfDate, WritesWholeValuesAsIntegers) {
  EXPECT_EQ(write(600), "600");
  EXPECT_EQ(write(600.25), "600.25");
  // The sign of negative zero is lost.
  EXPECT_EQ(write(-0.0), "0");
  EXPECT_EQ(write(1e19), "1e19");  // whole but beyond 2^63: the float form
  // One writer takes both refused values, so the empty text at the end shows that a refusal writes
  // nothing.
  support::JsonWriter w;
  EXPECT_FALSE(write_cf_date(w, CfDate{std::numeric_limits<double>::quiet_NaN()}).ok());
  EXPECT_FALSE(write_cf_date(w, CfDate{std::numeric_limits<double>::infinity()}).ok());
  EXPECT_EQ(w.text(), "");
}

TEST(CfDate, MillisecondsRoundHalfAwayFromZero) {
  EXPECT_EQ(CfDate{0.0005}.unix_millis(), 978307200001);
  // This is 0.0625 s before the Unix epoch, or -62.5 ms, which rounds away from zero to -63.
  EXPECT_EQ(CfDate{-978307200.0625}.unix_millis(), -63);
  EXPECT_EQ(CfDate{std::numeric_limits<double>::quiet_NaN()}.unix_millis(), 0);
}

TEST(CfDate, FormatsLocalIso8601) {
  const CfDate instant{795198600.0};  // 2026-03-14T16:30:00Z
  {
    testing_zone::Pin pin("America/Los_Angeles");
    EXPECT_EQ(instant.format_iso8601_local(), "2026-03-14T09:30:00-07:00");
  }
  {
    testing_zone::Pin pin("UTC");
    EXPECT_EQ(instant.format_iso8601_local(), "2026-03-14T16:30:00Z");
    // The fraction rounds to 1000 ms and carries into the next second.
    EXPECT_EQ(CfDate{795198600.9996}.format_iso8601_local(), "2026-03-14T16:30:01Z");
  }
  {
    testing_zone::Pin pin("Asia/Kolkata");
    EXPECT_EQ(instant.format_iso8601_local(), "2026-03-14T22:00:00+05:30");
  }
}

TEST(CfDate, LocalFromNaiveResolvesGapsAndRepeats) {
  testing_zone::Pin pin("America/Havana");
  // Midnight of 2026-03-08 is skipped there: the reading is taken as UTC.
  LocalDateTime skipped = local_from_naive({2026, 3, 8}, 0, 0, 0);
  EXPECT_EQ(skipped.utc_seconds, 1772928000);
  EXPECT_EQ(skipped.offset_seconds, 0);
  // Midnight of 2026-11-01 happens twice: the earlier instant wins.
  LocalDateTime repeated = local_from_naive({2026, 11, 1}, 0, 0, 0);
  EXPECT_EQ(repeated.utc_seconds, 1793505600);
  // Daylight time, four hours behind UTC, is still in force at the first midnight; the second
  // comes an hour later.
  EXPECT_EQ(repeated.offset_seconds, -4 * 3600);
}

TEST(CfDate, CalendarRoundTrips) {
  // Counted from 1970-01-01, day 59 is 1 March 1970 and day 20526 is 2026-03-14; the negative days
  // lie before that date.
  for (int64_t days : {-800000LL, -719468LL, -1LL, 0LL, 59LL, 20526LL, 2932896LL}) {
    EXPECT_EQ(days_from_civil(civil_from_days(days)), days);
  }
  EXPECT_FALSE(civil_date(2025, 2, 29).has_value());
  EXPECT_TRUE(civil_date(2024, 2, 29).has_value());
}

}  // namespace
}  // namespace sonvale
