/*
 * Turns local times into date text by way of whole day numbers counted from 1970-01-01. A time is
 * floored to its day, civil_from_days splits that into year, month and day, and the style picks
 * the layout. Styles relative to now compare two day numbers first and fall back to a date when
 * the days are too far apart. days_from_civil is the reverse conversion, for callers that start
 * from a calendar date.
 */
#include "engine/stdlib/date_format.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "num/clock_time.h"
#include "num/integer_text.h"

namespace telso::stdlib {
namespace {

constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
constexpr std::string_view kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

constexpr double kMsPerDay = 86'400'000;

// Floor, not truncation, keeps times before 1970 on the right day: -1 ms gives day -1, where
// truncation would give day 0.
std::int64_t day_number(double local_ms) {
  return static_cast<std::int64_t>(std::floor(local_ms / kMsPerDay));
}

// Day 0 is a Thursday.
std::size_t weekday(std::int64_t day) {
  // The second `+ 7` and `% 7` are for negative days, whose remainder can be negative: day -5
  // gives -1, then 6, Saturday.
  return static_cast<std::size_t>(((day + 4) % 7 + 7) % 7);
}

// The sign does not count toward the width, so -5 at width 4 is "-0005". Longer numbers are never
// cut, and width 0 means no padding.
void pad_number(std::string& out, std::int64_t value, std::size_t width) {
  DigitBuffer buffer;
  if (value < 0) out += '-';
  const std::string_view digits =
      write_u64_digits(static_cast<std::uint64_t>(value < 0 ? -value : value), buffer);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

void append_comma_space(std::string& out) {
  out += ", ";
}

std::string_view abbreviation(std::string_view name) {
  return name.substr(0, 3);
}

void append_medium(std::string& out, const CalendarDate& d) {
  out += abbreviation(kMonths[d.month - 1]);
  out += ' ';
  pad_number(out, d.day, 0);
  append_comma_space(out);
  pad_number(out, d.year, 0);
}

}  // namespace

// Counts years from March so that a leap day falls at the end of its year; January and February
// belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is
// 135080 and the result 0.
std::int64_t days_from_civil(const CalendarDate& date) {
  const std::int64_t y = date.month <= 2 ? date.year - 1 : date.year;
  // Subtracting 399 makes the division round down for negative years: y = -1 gives era -1 and yoe
  // 399, keeping yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (date.month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing. On the last day of an era, doe 146096,
  // they leave 145999 and so year 399; a plain division by 365 would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return CalendarDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string format_date_text(DateStyle style, double local_ms) {
  const CalendarDate d = civil_from_days(day_number(local_ms));
  std::string out;
  switch (style) {
    case DateStyle::Medium:
      append_medium(out, d);
      break;
    case DateStyle::MonthYear:
      out += kMonths[d.month - 1];
      out += ' ';
      pad_number(out, d.year, 0);
      break;
    case DateStyle::MonthDay:
      out += abbreviation(kMonths[d.month - 1]);
      out += ' ';
      pad_number(out, d.day, 0);
      break;
    case DateStyle::Iso:
      pad_number(out, d.year, 4);
      out += '-';
      pad_number(out, d.month, 2);
      out += '-';
      pad_number(out, d.day, 2);
      break;
  }
  return out;
}

// Both times are shifted by the same offset before flooring, so `diff` counts local midnights
// crossed, not 24-hour spans: 23:59 and 00:01 two minutes later are one day apart.
std::string format_day_text(DayStyle style, double t, double now, double offset_minutes) {
  const std::optional<double> local = local_time_ms(t, offset_minutes);
  const std::optional<double> local_now = local_time_ms(now, offset_minutes);
  if (!local || !local_now) return {};
  const std::int64_t day = day_number(*local);
  const std::int64_t now_day = day_number(*local_now);
  const std::int64_t diff = day - now_day;
  const CalendarDate d = civil_from_days(day);
  std::string out;
  // Returns false with `out` untouched when no word fits, so the caller can append its own form.
  const auto relative = [&out](std::int64_t diff_days) {
    if (diff_days == -1)
      out += "Yesterday";
    else if (diff_days == 0)
      out += "Today";
    else if (diff_days == 1)
      out += "Tomorrow";
    else
      return false;
    return true;
  };
  switch (style) {
    case DayStyle::Day:
    case DayStyle::DayTime:
      if (!relative(diff)) append_medium(out, d);
      if (style == DayStyle::DayTime) {
        out += " at ";
        // Takes the unshifted `t`, because the offset is passed along with it; passing `*local`
        // would apply it twice.
        out += format_clock_time(false, t, offset_minutes);
      }
      break;
    case DayStyle::List:
      if (diff == 0) {
        out += format_clock_time(false, t, offset_minutes);
      } else if (diff == -1) {
        out += "Yesterday";
      } else if (diff >= -6 && diff <= -2) {
        out += kWeekdays[weekday(day)];
      } else {
        pad_number(out, d.month, 0);
        out += '/';
        pad_number(out, d.day, 0);
        out += '/';
        // Keeps the last two digits non-negative: 2005 gives "05" and year -1 gives "99".
        pad_number(out, ((d.year % 100) + 100) % 100, 2);
      }
      break;
    case DayStyle::Section:
      if (relative(diff)) break;
      // Unlike the list style, this names weekdays ahead as well as behind.
      if (diff >= -6 && diff <= 6) {
        out += kWeekdays[weekday(day)];
        break;
      }
      out += abbreviation(kWeekdays[weekday(day)]);
      append_comma_space(out);
      out += abbreviation(kMonths[d.month - 1]);
      out += ' ';
      pad_number(out, d.day, 0);
      // Compares with the local year of now, so the year is shown only when it differs.
      if (d.year != civil_from_days(now_day).year) {
        append_comma_space(out);
        pad_number(out, d.year, 0);
      }
      break;
  }
  return out;
}

}  // namespace telso::stdlib
