/*
 * Turns a live time record into its English text, lists the candidate texts layout reserves room
 * for, and computes when the text next changes. format_live_text picks a formatter by kind;
 * relative, timer and countdown texts need only the two instants, while dates and clock times
 * first go through local_date. The reservation and deadline functions call format_live_text on
 * altered copies of the record, so they follow its wording and rounding. No state is kept between
 * calls.
 */
#include "engine/core-plan/live/live_text.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace telso {
namespace {

constexpr double kMinute = 60000;
constexpr double kDay = 86400000;

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

std::string two_digits(std::int64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(n));
  return buffer;
}

// The unit is chosen from the unrounded minutes and the count is rounded afterwards, so 1439
// minutes give "in 24 hr." and not "in 1 day". Minutes round up first: 30 s ahead is "in 1 min.",
// 30 s past is "now".
std::string relative_text(double time, double now) {
  const double minutes = std::ceil((time - now) / kMinute);
  if (!std::isfinite(minutes)) return {};
  const auto j = static_cast<std::int64_t>(minutes);
  const std::int64_t a = j < 0 ? -j : j;
  std::int64_t unit = 1;
  std::string_view word = "min.";
  if (a >= 525600) {
    unit = 525600, word = "yr.";
  } else if (a >= 43200) {
    unit = 43200, word = "mo.";
  } else if (a >= 1440) {
    unit = 1440, word = "day";
  } else if (a >= 60) {
    unit = 60, word = "hr.";
  }
  // Halves away from zero.
  const auto n = static_cast<std::int64_t>(std::round(static_cast<double>(j) / unit));
  if (n == 0) return "now";
  const std::int64_t magnitude = n < 0 ? -n : n;
  std::string text = std::to_string(magnitude) + " " + std::string(word);
  if (word == "day" && magnitude != 1) text += "s";
  return n > 0 ? "in " + text : text + " ago";
}

// 249 s gives "04:09" and 3723 s gives "1:02:03"; the hours have no padding or upper limit.
std::string clock_text(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::string rest = two_digits(seconds / 60 % 60) + ":" + two_digits(seconds % 60);
  if (hours == 0) return rest;
  return std::to_string(hours) + ":" + rest;
}

// The absolute distance, so a time ahead and a time past give the same text. The cast relies on
// the distance limit checked in format_live_text.
std::int64_t timer_seconds(double time, double now) {
  return static_cast<std::int64_t>(std::floor(std::fabs(time - now) / 1000));
}

// Rounds up so that zero appears only once the time is reached: 248001 ms left counts as 249 s.
// Past times stay at 0.
std::int64_t countdown_seconds(double time, double now) {
  const double s = std::ceil((time - now) / 1000);
  return s > 0 ? static_cast<std::int64_t>(s) : 0;
}

struct LocalDate {
  std::int64_t year = 0;
  unsigned month = 1;  // 1..12
  unsigned day = 1;
  unsigned weekday = 0;  // Sunday 0
  std::int64_t second_of_day = 0;
};

// Shifts the instant by the zone and then reads it as if it were UTC. The floor keeps instants
// before 1970 on the right day: 7200000 ms at -300 minutes is -10800000 ms, day -1, so 1969-12-31.
LocalDate local_date(double time, double zone_offset) {
  const double local = time + zone_offset * kMinute;
  const auto day_number = static_cast<std::int64_t>(std::floor(local / kDay));
  const std::chrono::year_month_day ymd{
      std::chrono::sys_days{std::chrono::days{static_cast<int>(day_number)}}};
  LocalDate out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<unsigned>(ymd.month());
  out.day = static_cast<unsigned>(ymd.day());
  // Day 0 was a Thursday, hence the 4; the second modulo brings negative days back into 0..6.
  out.weekday = static_cast<unsigned>(((day_number + 4) % 7 + 7) % 7);
  // fmod keeps the sign of the dividend, so a time before 1970 needs a day added: -10800000
  // becomes 75600000, which is 21:00.
  double in_day = std::fmod(local, kDay);
  if (in_day < 0) in_day += kDay;
  out.second_of_day = static_cast<std::int64_t>(std::floor(in_day / 1000));
  // Adding a day to a tiny negative remainder can round to exactly 86400000 ms, which would read
  // as second 86400.
  if (out.second_of_day > 86399) out.second_of_day = 86399;
  return out;
}

// Hours 0 and 12 both show as 12; second 43200, noon, is the first PM.
std::string twelve_hour(const LocalDate& d, bool seconds) {
  std::int64_t hour = d.second_of_day / 3600 % 12;
  if (hour == 0) hour = 12;
  std::string text = std::to_string(hour) + ":" + two_digits(d.second_of_day / 60 % 60);
  if (seconds) text += ":" + two_digits(d.second_of_day % 60);
  return text + (d.second_of_day < 43200 ? " AM" : " PM");
}

std::string long_date(const LocalDate& d) {
  return std::string(kMonths[d.month - 1]) + " " + std::to_string(d.day) + ", " +
         std::to_string(d.year);
}

// Every digit of the text replaced by `digit`.
std::string with_digit(std::string_view text, char digit) {
  std::string out(text);
  for (char& c : out)
    if (c >= '0' && c <= '9') c = digit;
  return out;
}

void join(std::string& out, std::string_view text) {
  if (!out.empty()) out += '\n';
  out += text;
}

}  // namespace

bool live_time_in_range(double time) {
  return std::isfinite(time) && time >= kFirstLiveTime && time <= kLastLiveTime;
}

std::optional<std::string> format_live_text(const LiveTextRecord& r) {
  if (!live_time_in_range(r.time) || !std::isfinite(r.now)) return std::nullopt;
  // Whole minutes and seconds between the two must stay countable.
  if (std::fabs(r.time - r.now) >= 1e18) return std::nullopt;
  const std::string_view kind = r.kind;
  if (kind == "relative") return relative_text(r.time, r.now);
  // A fixed text in which only the side of now matters; live_reservation asks for it to hold room
  // for a minutes and seconds wording.
  if (kind == "relative-reservation")
    return std::string(r.time >= r.now ? "in 59 min, 59 sec" : "59 min, 59 sec ago");
  if (kind == "timer") return clock_text(timer_seconds(r.time, r.now));
  if (kind == "countdown") return clock_text(countdown_seconds(r.time, r.now));
  // Zone offsets lie within a day; one that moves the date off the calendar
  // gives no text.
  const double local = r.time + r.zone_offset * kMinute;
  // Written as a negated conjunction so that a NaN offset fails too. The bound also keeps the day
  // number within the int that local_date casts it to.
  if (!(local >= kFirstLiveTime - 366 * kDay && local <= kLastLiveTime + 366 * kDay))
    return std::nullopt;
  const LocalDate d = local_date(r.time, r.zone_offset);
  if (kind == "date-short")
    return std::to_string(d.month) + "/" + std::to_string(d.day) + "/" +
           two_digits((d.year % 100 + 100) % 100);
  if (kind == "date-medium")
    return std::string(kMonths[d.month - 1].substr(0, 3)) + " " + std::to_string(d.day) + ", " +
           std::to_string(d.year);
  if (kind == "date-long") return long_date(d);
  if (kind == "date-full") return std::string(kWeekdays[d.weekday]) + ", " + long_date(d);
  if (kind == "time-short") return twelve_hour(d, false);
  if (kind == "time-medium") return twelve_hour(d, true);
  return std::nullopt;
}

// Formats a real timer text and takes its last byte: 7 s gives "00:07" and so '7'.
int timer_digit_glyph(const LiveTextRecord& record, std::uint32_t seconds) {
  LiveTextRecord timer = record;
  timer.kind = "timer";
  timer.time = 0;
  timer.now = static_cast<double>(seconds) * 1000;
  const auto text = format_live_text(timer);
  if (!text || text->empty()) return -1;
  return static_cast<unsigned char>(text->back());
}

// 3599 s gives 0, 3600 s gives 1 and 36000 s gives 2. Both distances are cast to integers, so the
// instants must already have passed format_live_text's checks.
std::uint32_t live_hour_digits(std::string_view kind, double time, double wall) {
  const std::int64_t seconds =
      kind == "countdown" ? countdown_seconds(time, wall) : timer_seconds(time, wall);
  std::int64_t hours = seconds / 3600;
  std::uint32_t digits = 0;
  for (; hours > 0; hours /= 10) ++digits;
  return digits;
}

// Relative texts get one fixed list for both directions, timers and countdowns one line per digit,
// and other kinds just the current text.
std::string live_reservation(const LiveTextRecord& record, std::string_view current_text,
                             std::uint32_t hour_digits) {
  std::string out;
  if (record.kind == "relative") {
    LiveTextRecord around = record;
    around.time = 0;
    around.kind = "relative-reservation";
    // Time is 0 here, so a negative now puts it ahead and gives the "in" form first. The
    // dereference holds because time 0 is in range and now is finite.
    for (const double now : {-3599000.0, 3599000.0}) {
      around.now = now;
      join(out, *format_live_text(around));
    }
    around.kind = "relative";
    // In minutes: 59 min, 23 hr, 29 days, 11 months of 43200 and 9998 years of 525600, a long text
    // for each unit.
    for (const double minutes : {59.0, 1380.0, 41760.0, 475200.0, 5254948800.0}) {
      for (const double sign : {-1.0, 1.0}) {
        around.now = sign * kMinute * minutes;
        join(out, *format_live_text(around));
      }
    }
    return out;
  }
  if (record.kind != "timer" && record.kind != "countdown") return std::string(current_text);

  std::string base(current_text);
  if (record.kind == "timer") {
    // Ten to the power of hour_digits has one digit more than the count, so 0 digits reserve
    // "0:00:00" and 1 digit "00:00:00". This leaves room before the timer reaches the next digit.
    double hours = 1;
    for (std::uint32_t i = 0; i < hour_digits; ++i) hours *= 10;
    LiveTextRecord timer = record;
    timer.time = 0;
    timer.now = hours * 3600000;
    // From 12 hour digits on, the distance passes format_live_text's limit and the current text
    // stands in.
    base = format_live_text(timer).value_or(base);
  }
  std::array<int, 10> glyphs{};
  // Ten different digits are needed for the per-digit lines; otherwise the base text alone is
  // reserved.
  bool distinct = true;
  for (std::uint32_t n = 0; n < 10; ++n) {
    glyphs[n] = timer_digit_glyph(record, n);
    if (glyphs[n] < 0) distinct = false;
    for (std::uint32_t m = 0; m < n; ++m)
      if (glyphs[m] == glyphs[n]) distinct = false;
  }
  if (!distinct) return base;
  for (int glyph : glyphs) join(out, with_digit(base, static_cast<char>(glyph)));
  return out;
}

// Makes time minus now a whole number of minutes, the same number relative_text would round up to.
double relative_grid_now(double time, double wall) {
  return time - std::ceil((time - wall) / kMinute) * kMinute;
}

std::optional<double> live_deadline(const LiveTextRecord& record, double clock, double wall) {
  const double t = record.time;
  std::optional<double> deadline;
  // A countdown that has reached its time stays at zero and has no further change; a timer keeps
  // running.
  if (record.kind == "timer" || (record.kind == "countdown" && wall < t)) {
    // Milliseconds past the last whole second on the time's own grid. With a countdown 2500 ms
    // before its time, r is 500, so the deadline comes 500 ms later, when 2 s remain.
    double r = std::fmod(wall - t, 1000.0);
    if (r < 0) r += 1000;
    deadline = clock + 1000 - r;
  } else if (record.kind == "relative") {
    LiveTextRecord later = record;
    later.now = relative_grid_now(t, wall);
    const auto current = format_live_text(later);
    // Whether the text k minutes from now is unlike the current one.
    const auto differs = [&](std::int64_t k) {
      later.now = relative_grid_now(t, wall + static_cast<double>(k) * kMinute);
      return format_live_text(later) != current;
    };
    // The texts only move one way with time, so the first change is found by halving.
    std::int64_t low = 1;
    // One year in minutes, the largest unit, bounds the search.
    std::int64_t high = 525600;
    if (!differs(high)) return std::nullopt;
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (differs(mid))
        high = mid;
      else
        low = mid + 1;
    }
    // The first step is only the rest of the current minute, and low - 1 whole minutes follow. For
    // time 30000 and clock and wall 17, r is 30017 and low is 1, giving 30000, where "in 1 min."
    // becomes "now".
    double r = std::fmod(wall - t, kMinute);
    if (r < 0) r += kMinute;
    deadline = clock + (kMinute - r) + kMinute * static_cast<double>(low - 1);
  }
  // Far out on the clock a step below one ms can vanish in the sum; a
  // deadline must still lie after the clock it was computed at.
  if (deadline && !(*deadline > clock)) deadline = std::nextafter(clock, INFINITY);
  return deadline;
}

}  // namespace telso
