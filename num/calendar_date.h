// ISO calendar dates ("2024-02-29") and whole months or years between two of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

// A date of the proleptic Gregorian calendar.
struct CalendarDate {
  int64_t year;
  int64_t month;  // 1-12
  int64_t day;    // 1-31
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

bool is_leap_year(int64_t year);
int64_t days_in_month(int64_t year, int64_t month);

// Exactly "YYYY-MM-DD" with a real month and day; anything else gives nothing.
std::optional<CalendarDate> parse_iso_date(std::string_view text);

// Whole months (or years) from the first date to the second, negative when the second is
// earlier; nothing when either text is no date.
std::optional<int64_t> calendar_difference(std::string_view first, std::string_view second,
                                           bool in_months);

}  // namespace telso
