/*
 * Reads fixed-width ISO dates and counts the whole months or years between two of them. The
 * difference is taken from the earlier to the later date, with the sign put back at the end, so
 * swapping the arguments only flips the sign.
 */
#include "num/calendar_date.h"

#include <utility>

namespace telso {
namespace {

// The caller must make sure that pos + count lies within the text.
std::optional<int64_t> digits_at(std::string_view text, size_t pos, size_t count) {
  int64_t value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool is_leap_year(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t days_in_month(int64_t year, int64_t month) {
  static constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // month must be 1 to 12, as it indexes the table.
  return kDays[month - 1];
}

std::optional<CalendarDate> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = digits_at(text, 0, 4);
  auto month = digits_at(text, 5, 2);
  auto day = digits_at(text, 8, 2);
  if (!year || !month || !day) return std::nullopt;
  // Has to come before the day check, which looks the month up.
  if (*month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

std::optional<int64_t> calendar_difference(std::string_view first, std::string_view second,
                                           bool in_months) {
  auto a = parse_iso_date(first);
  auto b = parse_iso_date(second);
  if (!a || !b) return std::nullopt;
  bool backwards = *b < *a;
  CalendarDate later = backwards ? *a : *b;
  CalendarDate earlier = backwards ? *b : *a;
  int64_t result;
  if (in_months) {
    result = (later.year - earlier.year) * 12 + later.month - earlier.month;
    // The last month isn't complete yet: 2024-01-31 to 2024-02-29 is 1 - 1 = 0 months.
    if (later.day < earlier.day) --result;
  } else {
    result = later.year - earlier.year;
    // From 2020-02-29 to 2021-02-28 the day falls short, giving 0 years.
    bool short_of_anniversary =
        later.month == earlier.month ? later.day < earlier.day : later.month < earlier.month;
    if (short_of_anniversary) --result;
  }
  return backwards ? -result : result;
}

}  // namespace telso
