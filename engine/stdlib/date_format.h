// Date texts of the builtin library: calendar dates in four styles and days
// relative to a reference time.
#pragma once

#include <cstdint>
#include <string>

#include "num/calendar_date.h"

namespace telso::stdlib {

enum class DateStyle : std::uint8_t { Medium = 0, MonthYear = 1, MonthDay = 2, Iso = 3 };
enum class DayStyle : std::uint8_t { Day = 0, DayTime = 1, List = 2, Section = 3 };

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(const CalendarDate& date);
CalendarDate civil_from_days(std::int64_t days);

// A local time (already shifted and range-checked) as a date text.
std::string format_date_text(DateStyle style, double local_ms);

// "Yesterday", "Today", a weekday or a date for t seen from `now`, both in
// UTC milliseconds, in the zone `offset_minutes` east of UTC; the empty text
// when either time or the offset is out of range.
std::string format_day_text(DayStyle style, double t, double now, double offset_minutes);

}  // namespace telso::stdlib
