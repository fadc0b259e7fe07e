/*
 * Renders instants as short English texts in local time and reads the date filters of queries.
 * local() turns a CfDate into wall-clock fields, month_day_text and clock_text format them, and
 * the relative forms choose among the texts by elapsed time and local calendar day.
 * parse_filter_date goes the other way, from text to an instant, trying a full date-time before a
 * plain date.
 */
#include "data/model/date_text.h"

#include <cmath>
#include <optional>
#include <vector>

#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday comes first to match local_weekday, which indexes this table.
constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

LocalDateTime local(CfDate date) {
  return local_datetime_from_millis(date.unix_millis());
}

// Rounds half away from zero.
long long round_away(double v) {
  return static_cast<long long>(std::round(v));
}

// A decimal number as a Rust-style integer parse reads it: an optional sign
// ('+' always, '-' only when allowed), then at least one digit, in range.
std::optional<long long> parse_whole(std::string_view s, bool allow_minus, long long max) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || (allow_minus && s[i] == '-'))) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    // Testing after each digit keeps v far from overflow for the limits used here. A negative
    // number may go one further, as in -2147483648.
    if (v > max + (negative ? 1 : 0)) return std::nullopt;
  }
  return negative ? -v : v;
}

}  // namespace

bool same_local_day(CfDate a, CfDate b) {
  return local(a).local_date() == local(b).local_date();
}

std::string month_day_text(CfDate date) {
  CivilDate d = local(date).local_date();
  return std::string(kMonths[d.month - 1]) + " " + std::to_string(d.day);
}

std::string clock_text(CfDate date) {
  LocalDateTime t = local(date);
  int hour = t.local_hour();
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", h12, t.local_minute(), hour < 12 ? "AM" : "PM");
  return buf;
}

std::string date_time_text(CfDate date) {
  return month_day_text(date) + ", " + clock_text(date);
}

std::string relative_age_text(CfDate date, CfDate now) {
  double elapsed = now.seconds - date.seconds;
  // The negated test sends future dates and NaN to 0, hence "just now".
  if (!(elapsed > 0)) elapsed = 0;
  if (elapsed < 45) return "just now";
  if (elapsed < 3600) {
    return std::to_string(std::max(round_away(elapsed / 60), 1LL)) + " min ago";
  }
  // Under a day old but on an earlier date falls through to the day count: 23:00 seen at 01:00 is
  // "yesterday", not "2 hr ago".
  if (elapsed < 86400 && same_local_day(date, now)) {
    return std::to_string(std::max(round_away(elapsed / 3600), 1LL)) + " hr ago";
  }
  // Counts calendar dates, not spans of 24 hours, so the time of day has no influence.
  int64_t days =
      days_from_civil(local(now).local_date()) - days_from_civil(local(date).local_date());
  if (days == 1) return "yesterday";
  if (days >= 2 && days <= 13) return std::to_string(days) + " days ago";
  return month_day_text(date);
}

std::string recent_time_text(CfDate date, CfDate now) {
  if (same_local_day(date, now)) return clock_text(date);
  double f = (now.seconds - date.seconds) / 86400;
  // A future date makes f negative and gets the full date text instead of a weekday.
  if (f >= 0 && f < 6.5) {
    return std::string(kWeekdays[local(date).local_weekday()]) + " " + clock_text(date);
  }
  return date_time_text(date);
}

support::Result<CfDate, std::string> parse_filter_date(std::string_view text, std::string_view name,
                                                       bool end_of_day) {
  std::string_view trimmed = support::trim_white_space(text);
  // A full date-time is an exact instant, so end_of_day has no effect on it.
  if (auto ms = parse_rfc3339_millis(trimmed)) return CfDate::from_unix_millis(*ms);
  if (trimmed.size() == 10) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
      size_t dash = trimmed.find('-', start);
      // At the last part the count is npos, which takes the rest of the text.
      parts.push_back(trimmed.substr(start, dash == std::string_view::npos ? dash : dash - start));
      if (dash == std::string_view::npos) break;
      start = dash + 1;
    }
    if (parts.size() == 3) {
      auto year = parse_whole(parts[0], true, 2147483647LL);
      auto month = parse_whole(parts[1], false, 4294967295LL);
      auto day = parse_whole(parts[2], false, 4294967295LL);
      if (year && month && day) {
        if (auto date = civil_date(*year, *month, *day)) {
          CivilDate d = *date;
          if (end_of_day) {
            // Steps by calendar date before resolving midnight, so a day of 23 or 25 hours is
            // still covered whole: 2026-03-31 gives local midnight of 2026-04-01.
            if (auto n = next_day(d)) d = *n;
          }
          LocalDateTime t = local_from_naive(d, 0, 0, 0);
          return CfDate::from_unix_millis(t.unix_millis());
        }
      }
    }
  }
  return support::Err{"`" + std::string(name) +
                      "` must be a date like 2026-03-14 or 2026-03-14T09:30:00-07:00, not '" +
                      std::string(trimmed) + "'."};
}

}  // namespace sonvale
