/*
 * Checks the short texts shown for dates and the parsing of dates typed as filters. Each test runs
 * in the Los Angeles zone through its fixture, and most instants are written as offsets in seconds
 * from one Tuesday morning. Clocks there went forward on 8 March 2026, so offsets reaching back
 * past that day land an hour earlier on the clock.
 */
#include "data/model/date_text.h"

#include <gtest/gtest.h>

#include "support/testing/zone.h"

namespace sonvale {
namespace {

// 2026-03-10T10:05:00-07:00, a Tuesday morning in Los Angeles.
constexpr double kTuesday = 794855100.0;

// GoogleTest builds a new fixture object for each test, so the zone is pinned before the body
// starts and until it ends.
class DateTextTest : public testing::Test {
  testing_zone::Pin pin_{"America/Los_Angeles"};
};

TEST_F(DateTextTest, ClockAndMonthTexts) {
  EXPECT_EQ(clock_text(CfDate{kTuesday}), "10:05 AM");
  // Ten hours and five minutes before 10:05 is midnight, which reads as 12, not 0.
  EXPECT_EQ(clock_text(CfDate{kTuesday - 10 * 3600 - 300}), "12:00 AM");
  EXPECT_EQ(clock_text(CfDate{kTuesday + 2 * 3600 - 300}), "12:00 PM");
  EXPECT_EQ(clock_text(CfDate{kTuesday - 3600}), "9:05 AM");
  EXPECT_EQ(month_day_text(CfDate{kTuesday}), "Mar 10");
  EXPECT_EQ(date_time_text(CfDate{kTuesday}), "Mar 10, 10:05 AM");
}

TEST_F(DateTextTest, RelativeAge) {
  const CfDate now{kTuesday};
  struct Case {
    double ago;
    const char* text;
  };
  // Minutes are rounded to the nearest: 45 s gives 1 and 59 min 40 s gives 60, still in minutes. A
  // time 30 s ahead reads as "just now", and from 14 days on the date is shown.
  for (auto c : {Case{-30, "just now"}, Case{44.9, "just now"}, Case{45, "1 min ago"},
                 Case{59 * 60 + 40, "60 min ago"}, Case{2 * 3600, "2 hr ago"},
                 Case{13 * 86400, "13 days ago"}, Case{14 * 86400, "Feb 24"},
                 Case{86400, "yesterday"}, Case{2 * 86400, "2 days ago"}}) {
    EXPECT_EQ(relative_age_text(CfDate{kTuesday - c.ago}, now), c.text) << c.ago;
  }
  // 22:50 yesterday seen at 00:10: less than a day, but another day.
  const CfDate midnight{kTuesday - 10 * 3600 - 5 * 60};
  EXPECT_EQ(relative_age_text(CfDate{midnight.seconds - 4200}, CfDate{midnight.seconds + 600}),
            "yesterday");
  // Also crosses midnight, but at 20 minutes the age stays in minutes; the pair above is 80
  // minutes apart.
  EXPECT_EQ(relative_age_text(CfDate{midnight.seconds - 600}, CfDate{midnight.seconds + 600}),
            "20 min ago");
}

TEST_F(DateTextTest, RecentTime) {
  const CfDate now{kTuesday};
  EXPECT_EQ(recent_time_text(CfDate{kTuesday - 3600}, now), "9:05 AM");
  EXPECT_EQ(recent_time_text(CfDate{kTuesday - 3 * 86400}, now), "Sat 9:05 AM");
  // Less than seven times 24 hours ago, yet 3 March is seven calendar days back, so the date
  // replaces the weekday.
  EXPECT_EQ(recent_time_text(CfDate{kTuesday - 6.5 * 86400}, now), "Mar 3, 9:05 PM");
  EXPECT_EQ(recent_time_text(CfDate{kTuesday + 2 * 86400}, now), "Mar 12, 10:05 AM");
}

TEST_F(DateTextTest, FilterDates) {
  // With the last argument true, a bare date means the end of that day, which is the next local
  // midnight. With false it means the day's first instant, 86400 s earlier here.
  auto before = parse_filter_date("  2026-03-14 ", "before", true);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before->seconds, 795250800.0);  // 2026-03-15T00:00:00-07:00
  auto after = parse_filter_date("2026-03-14", "after", false);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->seconds, 795164400.0);
  // A text with its own time is taken exactly, even with the flag set.
  auto exact = parse_filter_date("2026-03-14T09:30:00-07:00", "before", true);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->seconds, 795198600.0);
  EXPECT_TRUE(parse_filter_date("+2026-3-14", "after", false).ok());
  for (const char* bad :
       {"2026-02-30", "14/03/2026", "2026-3-14", "", "2026-03-1x", "-026-03-14"}) {
    auto r = parse_filter_date(bad, "after", false);
    // Fatal, because the error is read next.
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), std::string("`after` must be a date like 2026-03-14 or "
                                     "2026-03-14T09:30:00-07:00, not '") +
                             bad + "'.");
  }
}

}  // namespace
}  // namespace sonvale
