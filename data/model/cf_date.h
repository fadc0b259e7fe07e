// CfDate: points in time as stored (seconds since 2001-01-01T00:00:00Z),
// their JSON forms, and local date-times in the zone in force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace sonvale {

// Unix seconds = CfDate seconds + kCfEpochUnixSeconds.
inline constexpr double kCfEpochUnixSeconds = 978307200.0;

struct CfDate {
  double seconds = 0;

  // The current UTC time, truncated to whole milliseconds.
  static CfDate now();
  // A UTC instant given as Unix milliseconds.
  static CfDate from_unix_millis(int64_t ms);
  // round((seconds + epoch) x 1000), half away from zero, saturating.
  int64_t unix_millis() const;

  // Local ISO 8601 text without a fraction: 2026-03-14T09:30:00-07:00, or
  // 2026-03-14T16:30:00Z where the offset is zero.
  std::string format_iso8601_local() const;

  friend bool operator==(CfDate a, CfDate b) { return a.seconds == b.seconds; }
};

// The platform's distant past (0001-01-01T00:00:00Z): the date of "never",
// before every real date.
inline constexpr CfDate kDistantPast{-63114076800.0};

// A calendar date and a time of day, without a zone.
struct CivilDate {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(CivilDate, CivilDate) = default;
};

struct LocalDateTime {
  int64_t utc_seconds = 0;  // whole seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;
  int32_t offset_seconds = 0;  // of the zone in force at that instant

  // Wall-clock reading: the UTC reading plus the offset.
  int64_t local_seconds() const { return utc_seconds + offset_seconds; }
  CivilDate local_date() const;
  int local_hour() const;
  int local_minute() const;
  int local_second() const;
  // 0 = Monday ... 6 = Sunday.
  int local_weekday() const;
  int64_t unix_millis() const { return utc_seconds * 1000 + nanos / 1000000; }
};

LocalDateTime local_datetime_from_millis(int64_t ms);
// Midnight-style resolution of a wall-clock reading: the one instant, the
// earlier of two (clocks going back), or the reading taken as UTC when the
// hour was skipped.
LocalDateTime local_from_naive(CivilDate date, int hour, int minute, int second);

// Calendar helpers (proleptic Gregorian).
std::optional<CivilDate> civil_date(int64_t year, int64_t month, int64_t day);
int64_t days_from_civil(CivilDate d);
CivilDate civil_from_days(int64_t days);
std::optional<CivilDate> next_day(CivilDate d);

// An RFC 3339 date-time ("2026-03-14T09:30:00.123-07:00"), as Unix
// milliseconds with the sub-millisecond part dropped.
std::optional<int64_t> parse_rfc3339_millis(std::string_view text);

// Stored date fields: a number is the value itself; a string must be an
// RFC 3339 date-time ("invalid date string"); anything else is refused as
// an invalid type.
CfDate read_cf_date(support::JsonReader& r);
// A whole value below 2^63 in magnitude as an integer (600), otherwise the
// shortest round-trip form (600.125). A value that is not finite cannot be
// read back, so it is refused rather than written as null.
support::Status<std::string> write_cf_date(support::JsonWriter& w, CfDate date);

}  // namespace sonvale
