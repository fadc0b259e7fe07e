/*
 * Pins the date builtins to exact texts: clock times, calendar dates, days relative to a given
 * now, and differences between dates. Cases run through the handler table, mostly as rows of id,
 * arguments and expected answer, while the last test calls the day and date conversions directly.
 * Two kinds of bad input are kept apart throughout: a value out of range gives an empty text or
 * none, whereas a wrong kind or unknown style fails with TypeMismatch.
 */
#include <gtest/gtest.h>

#include "engine/stdlib/date_format.h"
#include "engine/stdlib/tests/builtin_fixture.h"

namespace telso {
namespace {

using namespace stdlib_testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kMismatch = "TypeMismatch { pc: 7, op: 33 }";
// One day in milliseconds, the unit of the instants: 24 * 60 * 60 * 1000.
constexpr double kDay = 86'400'000;
constexpr double kJan5Noon = 1'704'456'000'000;  // 2024-01-05T12:00Z, a Friday
// The last accepted instant; one millisecond more gives the empty text in the tests below.
constexpr double kLatest = 253'402'300'799'999;  // 9999-12-31T23:59:59.999

// The arguments are an instant, an offset in minutes, a style and a text that must be empty.
// Offsets reach 1080 minutes (18 hours) either way, so 1081 gives the empty text while -1080 moves
// midnight back to 6:00 AM. Instants before 1970 wrap to the previous day: -1 ms reads 11:59 PM.
TEST(DateBuiltins, FormatTimeOnTheLocalClock) {
  run_cases({
      {1, {num(0), num(0), txt("short"), txt("")}, "= \"12:00 AM\""},
      {1, {num(43'200'000), num(0), txt("short"), txt("")}, "= \"12:00 PM\""},
      {1, {num(46'800'000), num(0), txt("2-digit"), txt("")}, "= \"01:00 PM\""},
      {1, {num(0), num(60), txt("short"), txt("")}, "= \"1:00 AM\""},
      {1, {num(0), num(1081), txt("short"), txt("")}, "= \"\""},
      {1, {num(0), num(-1080), txt("short"), txt("")}, "= \"6:00 AM\""},
      {1, {num(-1), num(0), txt("short"), txt("")}, "= \"11:59 PM\""},
      {1, {num(kNaN), num(0), txt("short"), txt("")}, "= \"\""},
      {1, {num(kLatest + 1), num(0), txt("short"), txt("")}, "= \"\""},
      {1, {num(0), num(0), txt("long"), txt("")}, kMismatch},
      {1, {num(0), txt("0"), txt("short"), txt("")}, kMismatch},
      {1, {num(0), num(0), txt("short"), num(0)}, kMismatch},
  });
}

// A date may be an instant or a "YYYY-MM-DD" text. The offset shifts an instant, so 23:30 on Jan 5
// plus 60 minutes lands on Jan 6, but a date text keeps its day: 2024-02-29 at -600 is still Feb
// 29. Impossible dates and year 0000 give the empty text, as does a Bool in the date's place.
TEST(DateBuiltins, FormatDateStylesTextsAndRange) {
  run_cases({
      {29, {num(kJan5Noon), num(0), txt("medium"), txt("")}, "= \"Jan 5, 2024\""},
      {29, {num(kJan5Noon), num(0), txt("month-year"), txt("")}, "= \"January 2024\""},
      {29, {num(kJan5Noon), num(0), txt("month-day"), txt("")}, "= \"Jan 5\""},
      {29, {num(kJan5Noon), num(0), txt("iso"), txt("")}, "= \"2024-01-05\""},
      {29, {num(kJan5Noon + 11.5 * 3'600'000), num(60), txt("iso"), txt("")}, "= \"2024-01-06\""},
      {29, {num(kJan5Noon), num(kNaN), txt("iso"), txt("")}, "= \"\""},
      {29, {num(kJan5Noon), num(1080.5), txt("iso"), txt("")}, "= \"\""},
      {29, {txt("2024-02-30"), num(0), txt("iso"), txt("")}, "= \"\""},
      {29, {txt("0000-01-01"), num(0), txt("iso"), txt("")}, "= \"\""},
      {29, {txt("2024-02-29"), num(-600), txt("medium"), txt("")}, "= \"Feb 29, 2024\""},
      {29, {txt("2023-02-29"), num(0), txt("iso"), txt("")}, "= \"\""},
      {29, {txt("0005-05-01"), num(0), txt("iso"), txt("")}, "= \"0005-05-01\""},
      {29, {txt("0005-05-01"), num(0), txt("month-day"), txt("")}, "= \"May 1\""},
      {29, {txt("9999-12-31"), num(0), txt("medium"), txt("")}, "= \"Dec 31, 9999\""},
      {29, {txt("0001-01-01"), num(0), txt("iso"), txt("")}, "= \"0001-01-01\""},
      {29, {num(kLatest), num(0), txt("iso"), txt("")}, "= \"9999-12-31\""},
      {29, {num(kLatest + 1), num(0), txt("iso"), txt("")}, "= \"\""},
      {29, {Value::boolean(true), num(0), txt("iso"), txt("")}, "= \"\""},
      {29, {num(0), num(0), txt("short"), txt("")}, kMismatch},
      {29, {num(0), num(0), txt("iso"), txt(" ")}, kMismatch},
  });
}

// Distance is counted in calendar days after the offset is applied, not in spans of 24 hours. Now
// is Friday, Jan 5: "list" names the weekday six days back (Saturday) but writes 12/29/23 at
// seven, and writes tomorrow as a date. "section" names a weekday six days ahead, and adds the
// year to Dec 28, 2023 because it differs from now's.
TEST(DateBuiltins, FormatDayRelativeToNow) {
  const double now = kJan5Noon;
  run_cases({
      {51, {num(now - kDay), num(now), num(0), txt("day"), txt("")}, "= \"Yesterday\""},
      {51, {num(now), num(now), num(0), txt("day"), txt("")}, "= \"Today\""},
      {51, {num(now + kDay), num(now), num(0), txt("day"), txt("")}, "= \"Tomorrow\""},
      {51, {num(now + 2 * kDay), num(now), num(0), txt("day"), txt("")}, "= \"Jan 7, 2024\""},
      {51,
       {num(now - kDay), num(now), num(0), txt("day-time"), txt("")},
       "= \"Yesterday at 12:00 PM\""},
      {51, {num(now), num(now), num(0), txt("list"), txt("")}, "= \"12:00 PM\""},
      {51, {num(now - 6 * kDay), num(now), num(0), txt("list"), txt("")}, "= \"Saturday\""},
      {51, {num(now - 7 * kDay), num(now), num(0), txt("list"), txt("")}, "= \"12/29/23\""},
      {51, {num(now + kDay), num(now), num(0), txt("list"), txt("")}, "= \"1/6/24\""},
      {51, {num(now + 6 * kDay), num(now), num(0), txt("section"), txt("")}, "= \"Thursday\""},
      {51, {num(now + 8 * kDay), num(now), num(0), txt("section"), txt("")}, "= \"Sat, Jan 13\""},
      {51,
       {num(now - 8 * kDay), num(now), num(0), txt("section"), txt("")},
       "= \"Thu, Dec 28, 2023\""},
      // 23:30Z is already the next day one hour east.
      {51, {num(now + 11.5 * 3'600'000), num(now), num(60), txt("day"), txt("")}, "= \"Tomorrow\""},
      {51, {num(now), num(now), num(1080), txt("day"), txt("")}, "= \"Today\""},
      {51, {num(now), num(now), num(1080.5), txt("day"), txt("")}, "= \"\""},
      {51, {num(now), num(kNaN), num(0), txt("day"), txt("")}, "= \"\""},
      {51, {num(kLatest + 1), num(now), num(0), txt("day"), txt("")}, "= \"\""},
      {51, {num(now), num(now), num(0), txt("week"), txt("")}, kMismatch},
      {51, {num(now), txt("now"), num(0), txt("day"), txt("")}, kMismatch},
      {51, {num(now), num(now), num(0), txt("day"), txt("x")}, kMismatch},
  });
}

// A month or year counts once its day of the month is reached: Jan 31 to Feb 29 is 0 months, and
// Feb 29, 2020 becomes a full year on Mar 1, 2021, not on Feb 28. Swapping the dates flips the
// sign. An invalid date answers none, an unknown unit fails.
TEST(DateBuiltins, CalendarDiffInWholeMonthsAndYears) {
  run_cases({
      {48, {txt("2024-01-31"), txt("2024-02-29"), txt("months")}, "= some 0"},
      {48, {txt("2024-01-31"), txt("2024-03-31"), txt("months")}, "= some 2"},
      {48, {txt("2024-03-31"), txt("2024-01-31"), txt("months")}, "= some -2"},
      {48, {txt("2020-02-29"), txt("2021-02-28"), txt("years")}, "= some 0"},
      {48, {txt("2020-02-29"), txt("2021-03-01"), txt("years")}, "= some 1"},
      {48, {txt("2024-05-05"), txt("2024-05-05"), txt("years")}, "= some 0"},
      {48, {txt("2023-12-31"), txt("2024-01-01"), txt("months")}, "= some 0"},
      {48, {txt("2024-13-01"), txt("2024-01-01"), txt("months")}, "= none"},
      {48, {txt("2024-01-01"), txt("2024-01-01"), txt("days")}, kMismatch},
      {48, {num(0), txt("2024-01-01"), txt("months")}, kMismatch},
  });
}

TEST(DateFormat, CivilDaysRoundTripOverTheWholeRange) {
  // The bounds are the day numbers of 0001-01-01 and 9999-12-31, counted from 1970-01-01. Stepping
  // by 97 keeps the loop to about 37,650 days while still landing on varied months and days.
  for (std::int64_t day = -719'162; day <= 2'932'896; day += 97) {
    const CalendarDate d = stdlib::civil_from_days(day);
    ASSERT_EQ(stdlib::days_from_civil(d), day);
    ASSERT_GE(d.day, 1);
    ASSERT_LE(d.day, days_in_month(d.year, d.month));
  }
  // The round trip would also hold if both conversions were off by the same shift, so these fixed
  // dates anchor them.
  EXPECT_EQ(stdlib::civil_from_days(0), (CalendarDate{1970, 1, 1}));
  EXPECT_EQ(stdlib::civil_from_days(-719'162), (CalendarDate{1, 1, 1}));
  EXPECT_EQ(stdlib::days_from_civil({2024, 2, 29}), 19'782);
  // 2000 is divisible by 400 and has a Feb 29, so Mar 1 is two days after Feb 28; 1900 is
  // divisible by 100 but not by 400, so it is one.
  EXPECT_EQ(stdlib::days_from_civil({2000, 3, 1}) - stdlib::days_from_civil({2000, 2, 28}), 2);
  EXPECT_EQ(stdlib::days_from_civil({1900, 3, 1}) - stdlib::days_from_civil({1900, 2, 28}), 1);
}

}  // namespace
}  // namespace telso
