/*
 * Checks which date texts are accepted and how whole months and years between two dates are
 * counted, including month ends and leap days.
 */
#include "num/calendar_date.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

// 2000 is a leap year because 400 divides it, while 1900 is not. Single-digit months, slashes and
// a leading sign are refused.
TEST(ParseIsoDate, ValidatesMonthsAndLeapDays) {
  EXPECT_EQ(parse_iso_date("2024-02-29"), (CalendarDate{2024, 2, 29}));
  EXPECT_TRUE(parse_iso_date("2000-02-29"));
  EXPECT_TRUE(parse_iso_date("0000-12-31"));
  for (const char* text : {"2023-02-29", "1900-02-29", "2024-1-05", "2024/01/05", "2024-00-10",
                           "2024-13-01", "+024-01-01", "2024-04-31", "2024-01-00", ""}) {
    EXPECT_FALSE(parse_iso_date(text)) << text;
  }
}

TEST(CalendarDifference, WholeMonthsAndYears) {
  struct Case {
    const char* first;
    const char* second;
    bool months;
    int64_t expected;
  };
  // A month counts only once its day is reached: from January 31, February 29 gives 0 and March 1
  // gives 1. Swapping the dates negates the count.
  const Case cases[] = {
      {"2024-01-31", "2024-02-29", true, 0},  {"2024-01-31", "2024-03-01", true, 1},
      {"2024-03-01", "2024-01-31", true, -1}, {"2020-02-29", "2021-02-28", false, 0},
      {"2020-02-29", "2021-03-01", false, 1}, {"2021-03-01", "2020-02-29", false, -1},
      {"2024-05-05", "2024-05-05", true, 0},  {"1999-12-31", "2024-01-01", false, 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calendar_difference(c.first, c.second, c.months), c.expected)
        << c.first << " " << c.second;
  }
  EXPECT_FALSE(calendar_difference("2024-01-01", "x", true));
}

}  // namespace
}  // namespace telso
