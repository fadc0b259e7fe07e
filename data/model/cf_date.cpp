/*
 * Converts instants between three forms: stored seconds since 2001, Unix milliseconds and local
 * calendar fields. Calendar work goes through a day count from 1970-01-01, so days_from_civil and
 * civil_from_days must stay exact inverses for valid dates. Formatting runs from CfDate to
 * milliseconds, then to a LocalDateTime carrying the offset the zone in force gives for that
 * instant; parsing comes back through parse_rfc3339_millis. The JSON pair at the end reads a
 * number or a string but writes numbers only.
 */
#include "data/model/cf_date.h"

#include <cmath>
#include <limits>

#include "support/clock.h"
#include "support/json_writer.h"
#include "support/time_zone.h"

namespace sonvale {

namespace {

// Corrects C++ division, which truncates towards zero, to round down, so instants before 1970 fall
// on the right day: -1 / 86400 is 0, but floor_div(-1, 86400) is -1.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result is in 0..b-1, also for negative a: floor_mod(-1, 86400) is 86399,
// which reads as 23:59:59.
int64_t floor_mod(int64_t a, int64_t b) {
  return a - floor_div(a, b) * b;
}

// Dates the calendar arithmetic represents (about +-262,000 years).
constexpr int64_t kMaxYear = 262143;
constexpr int64_t kMinYear = -262144;

bool leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Requires m in 1..12, as it indexes the table unchecked; civil_date tests the month before
// calling.
int days_in_month(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

CfDate from_unix_millis_f(int64_t ms) {
  return CfDate{static_cast<double>(ms) / 1000.0 - kCfEpochUnixSeconds};
}

}  // namespace

std::optional<CivilDate> civil_date(int64_t year, int64_t month, int64_t day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) {
    return std::nullopt;
  }
  if (day > days_in_month(year, static_cast<int>(month))) return std::nullopt;
  return CivilDate{year, static_cast<int>(month), static_cast<int>(day)};
}

// Days since 1970-01-01 (after H. Hinnant's civil algorithms).
int64_t days_from_civil(CivilDate d) {
  // Years are counted from March, so a leap day is the last day of its year and shifts no later
  // month; January and February belong to the year before.
  int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  int64_t era = floor_div(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = (d.month + 9) % 12;
  // mp is 0 for March up to 11 for February, and (153 * mp + 2) / 5 is the number of days before
  // that month: April has mp 1, giving 155 / 5 = 31.
  int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, which
  // therefore yields 0.
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719468;
  int64_t era = floor_div(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096 gives
  // (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{y + (m <= 2 ? 1 : 0), m, d};
}

// Stepping through the day count carries month and year ends: 2026-12-31 becomes 2027-01-01.
std::optional<CivilDate> next_day(CivilDate d) {
  CivilDate n = civil_from_days(days_from_civil(d) + 1);
  if (n.year > kMaxYear) return std::nullopt;
  return n;
}

CfDate CfDate::now() {
  return from_unix_millis_f(support::system_clock().now_unix_ms());
}

CfDate CfDate::from_unix_millis(int64_t ms) {
  return from_unix_millis_f(ms);
}

int64_t CfDate::unix_millis() const {
  double v = std::round((seconds + kCfEpochUnixSeconds) * 1000.0);
  // NaN fails both range tests below, and casting it to an integer is undefined, so it is caught
  // first.
  if (std::isnan(v)) return 0;
  // As a double this literal is 2^63, one past the largest int64_t, hence >= and not >.
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

CivilDate LocalDateTime::local_date() const {
  return civil_from_days(floor_div(local_seconds(), 86400));
}
int LocalDateTime::local_hour() const {
  return static_cast<int>(floor_mod(local_seconds(), 86400) / 3600);
}
int LocalDateTime::local_minute() const {
  return static_cast<int>(floor_mod(local_seconds(), 3600) / 60);
}
int LocalDateTime::local_second() const {
  return static_cast<int>(floor_mod(local_seconds(), 60));
}
int LocalDateTime::local_weekday() const {
  // 1970-01-01 was a Thursday (3 counting from Monday = 0).
  return static_cast<int>(floor_mod(floor_div(local_seconds(), 86400) + 3, 7));
}

LocalDateTime local_datetime_from_millis(int64_t ms) {
  int64_t secs = floor_div(ms, 1000);
  // Rounding down keeps the fraction positive: -1 ms becomes second -1 plus 999 ms.
  int32_t millis = static_cast<int32_t>(floor_mod(ms, 1000));
  int64_t days = floor_div(secs, 86400);
  CivilDate date = civil_from_days(days);
  LocalDateTime out;
  // Outside the supported years the result is the default, 1970-01-01 in UTC, not an error.
  if (date.year < kMinYear || date.year > kMaxYear) return out;
  out.utc_seconds = secs;
  out.nanos = millis * 1000000;
  out.offset_seconds = support::zone_in_force().offset_at(secs * 1000);
  return out;
}

LocalDateTime local_from_naive(CivilDate date, int hour, int minute, int second) {
  // Counts the reading as if it were UTC; subtracting the zone's offset below turns it into the
  // instant.
  int64_t local = days_from_civil(date) * 86400 + hour * 3600 + minute * 60 + second;
  support::LocalOffsets offsets = support::zone_in_force().offsets_for_local(local);
  LocalDateTime out;
  if (offsets.count >= 1) {
    // With two offsets the first is the earlier instant.
    out.utc_seconds = local - offsets.seconds[0];
    out.offset_seconds = offsets.seconds[0];
    return out;
  }
  out.utc_seconds = local;
  out.offset_seconds = 0;
  return out;
}

std::string CfDate::format_iso8601_local() const {
  LocalDateTime t = local_datetime_from_millis(unix_millis());
  CivilDate d = t.local_date();
  // Every field in its usual range: the digits written directly, as the
  // formats below would write them.
  {
    const int32_t off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    const int fields[] = {d.month, d.day, t.local_hour(), t.local_minute(), t.local_second()};
    // Guards the direct path, because two() can write only values from 0 to 99; other years or
    // offsets take the snprintf path.
    bool usual = d.year >= 0 && d.year <= 9999 && off < 100 * 3600;
    for (int field : fields) usual = usual && field >= 0 && field <= 99;
    if (usual) {
      // The longest text written here is 25 characters: 19 for date and time, 6 for the offset.
      char out[32];
      size_t at = 0;
      const auto two = [&](int value) {
        out[at++] = static_cast<char>('0' + value / 10);
        out[at++] = static_cast<char>('0' + value % 10);
      };
      const int year = static_cast<int>(d.year);
      two(year / 100);
      two(year % 100);
      const char separators[] = {'-', '-', 'T', ':', ':'};
      for (size_t i = 0; i < 5; ++i) {
        out[at++] = separators[i];
        two(fields[i]);
      }
      if (t.offset_seconds == 0) {
        out[at++] = 'Z';
      } else {
        out[at++] = t.offset_seconds < 0 ? '-' : '+';
        two(off / 3600);
        out[at++] = ':';
        two((off % 3600) / 60);
      }
      return std::string(out, at);
    }
  }
  char buf[64];
  std::string year;
  if (d.year >= 0 && d.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(d.year));
  } else if (d.year > 9999) {
    // Years past 9999 get a plus sign (+12000), and negative years a minus and at least four
    // digits (-0005).
    std::snprintf(buf, sizeof buf, "+%lld", static_cast<long long>(d.year));
  } else {
    std::snprintf(buf, sizeof buf, "-%04lld", static_cast<long long>(-d.year));
  }
  year = buf;
  std::snprintf(buf, sizeof buf, "-%02d-%02dT%02d:%02d:%02d", d.month, d.day, t.local_hour(),
                t.local_minute(), t.local_second());
  std::string out = year + buf;
  if (t.offset_seconds == 0) return out + "Z";
  int32_t off = t.offset_seconds;
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, (off % 3600) / 60);
  return out + buf;
}

std::optional<int64_t> parse_rfc3339_millis(std::string_view s) {
  size_t i = 0;
  // Reads exactly n digits at the cursor i, which moves only on success; lit does the same for one
  // character.
  auto digits = [&](size_t n, int64_t& v) -> bool {
    if (i + n > s.size()) return false;
    v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += n;
    return true;
  };
  auto lit = [&](char c) -> bool {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int64_t year, month, day, hour, minute, second;
  if (!digits(4, year) || !lit('-') || !digits(2, month) || !lit('-') || !digits(2, day)) {
    return std::nullopt;
  }
  if (!(lit('T') || lit('t') || lit(' '))) return std::nullopt;
  if (!digits(2, hour) || !lit(':') || !digits(2, minute) || !lit(':') || !digits(2, second)) {
    return std::nullopt;
  }
  int64_t nanos = 0;
  if (lit('.')) {
    size_t start = i;
    // Weight of the first fraction digit in nanoseconds. It reaches 0 after nine digits, so
    // further digits are accepted but add nothing; ".123" gives 123000000.
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int64_t offset = 0;
  if (lit('Z') || lit('z')) {
    offset = 0;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    bool neg = s[i] == '-';
    ++i;
    int64_t oh, om;
    if (!digits(2, oh) || !lit(':') || !digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // Text left over after the offset makes the whole string invalid.
  if (i != s.size()) return std::nullopt;
  auto date = civil_date(year, month, day);
  if (!date || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // A leap second reads as the last second of its minute, one second long.
  if (second == 60) {
    second = 59;
    // Carries the leap second as extra nanoseconds: 23:59:60.5 becomes 23:59:59 plus 1.5 seconds.
    nanos += 1000000000;
  }
  // The offset is subtracted to reach UTC: 09:30 at -07:00 is 16:30.
  int64_t secs = days_from_civil(*date) * 86400 + hour * 3600 + minute * 60 + second - offset;
  return secs * 1000 + nanos / 1000000;
}

// On failure the returned date is zero, which is also a valid date (2001-01-01), so callers must
// look at r.failed().
CfDate read_cf_date(support::JsonReader& r) {
  auto v = r.read_number_or_string("a CFAbsoluteTime number or ISO-8601 string");
  if (r.failed()) return {};
  if (v.is_number) return CfDate{v.number};
  auto ms = parse_rfc3339_millis(v.text);
  if (!ms) {
    r.fail("invalid date string");
    return {};
  }
  return CfDate::from_unix_millis(*ms);
}

support::Status<std::string> write_cf_date(support::JsonWriter& w, CfDate date) {
  double v = date.seconds;
  if (!std::isfinite(v)) {
    return support::Err{std::string("a date that is not a finite number cannot be stored")};
  }
  // The magnitude test must precede the cast, which is undefined for values outside int64_t.
  if (v == std::trunc(v) && std::fabs(v) < 9223372036854775808.0) {
    w.i64(static_cast<int64_t>(v));
  } else {
    w.f64(v);
  }
  return support::Unit{};
}

}  // namespace sonvale
