/*
 * Checks the live text formatter, its reservations and deadlines, and the evaluation pass that
 * writes texts into nodes. The formatter is tested through a small helper that fills a record,
 * against fixed instants and wanted strings. Evaluation tests run eval_live_time over hand-made
 * entries with RecordingNodes in place of the real node store, then look at both the recorded
 * calls and the state left in the entries. With a default environment the wall time equals the
 * clock, so clocks in those tests can be read as instants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "engine/core-plan/live/live_text.h"
#include "engine/core-plan/live/live_time_eval.h"

namespace telso {
namespace {

constexpr double kMonday1507 = 1767625629000;  // 2026-01-05T15:07:09Z
constexpr double kMin = 60000;
const LiveNode kA{1, 1};
const LiveNode kB{2, 1};
const LiveNode kC{99, 1};  // a node not measured by its content

// Builds a record without locale or zone names, since the texts depend only on the kind, the
// instants and the offset.
std::optional<std::string> text(std::string_view kind, double time, double now, double zone = 0) {
  LiveTextRecord record;
  record.kind = kind;
  record.time = time;
  record.now = now;
  record.zone_offset = zone;
  return format_live_text(record);
}

// The cases sit on edges: unit limits, halves, noon and midnight, a leap day, a century's end and
// both ends of the calendar. Several shift the date by the zone alone, such as
// 2024-02-29T23:59:59Z, which one minute of offset moves to March 1.
TEST(LiveText, PinnedInstantsAndZones) {
  struct Case {
    std::string_view kind;
    double time, now, zone;
    std::string_view want;
  };
  const Case cases[] = {
      {"relative", 0, 0, 0, "now"},
      {"relative", 30000, 0, 0, "in 1 min."},  // minutes round up
      {"relative", 59 * kMin, 0, 0, "in 59 min."},
      {"relative", 60 * kMin, 0, 0, "in 1 hr."},
      {"relative", -60 * kMin, 0, 0, "1 hr. ago"},
      {"relative", -89 * kMin, 0, 0, "1 hr. ago"},
      {"relative", -90 * kMin, 0, 0, "2 hr. ago"},  // halves away from zero
      {"relative", 1440 * kMin, 0, 0, "in 1 day"},
      {"relative", -3 * 1440 * kMin, 0, 0, "3 days ago"},
      {"relative", 43200 * kMin, 0, 0, "in 1 mo."},
      {"relative", -525600 * kMin, 0, 0, "1 yr. ago"},
      {"relative-reservation", 0, 5, 0, "59 min, 59 sec ago"},
      {"relative-reservation", 5, 5, 0, "in 59 min, 59 sec"},
      {"timer", 0, 249000, 0, "04:09"},
      {"timer", 249999, 0, 0, "04:09"},  // absolute, rounded down
      {"timer", 0, 3723000, 0, "1:02:03"},
      {"countdown", 248001, 0, 0, "04:09"},  // rounded up
      {"countdown", 0, 5000, 0, "00:00"},
      {"date-short", kMonday1507, 0, 0, "1/5/26"},
      {"date-medium", kMonday1507, 0, 0, "Jan 5, 2026"},
      {"date-long", kMonday1507, 0, 0, "January 5, 2026"},
      {"date-full", kMonday1507, 0, 0, "Monday, January 5, 2026"},
      {"time-short", kMonday1507, 0, 0, "3:07 PM"},
      {"time-medium", kMonday1507, 0, 0, "3:07:09 PM"},
      {"time-short", 1767614400000, 0, 0, "12:00 PM"},
      {"time-short", 1767571200000, 0, 0, "12:00 AM"},
      {"time-medium", 1767614399000, 0, 0, "11:59:59 AM"},
      {"date-short", 7200000, 0, -300, "12/31/69"},
      {"date-full", 1709251199000, 0, 0, "Thursday, February 29, 2024"},
      {"date-full", 1709251199000, 0, 1, "Friday, March 1, 2024"},
      {"date-medium", 946684799000, 0, 0, "Dec 31, 1999"},
      {"date-medium", 946684799000, 0, 60, "Jan 1, 2000"},
      {"date-short", 946684800000, 0, 0, "1/1/00"},
      {"date-medium", kFirstLiveTime, 0, 0, "Jan 1, 1"},
      {"date-full", kLastLiveTime, 0, 0, "Friday, December 31, 9999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(c.kind, c.time, c.now, c.zone).value_or("<none>"), c.want)
        << c.kind << " " << c.time << " " << c.now;
}

// One millisecond beyond either end is already refused, and kinds are matched with their case, so
// "Relative" is unknown.
TEST(LiveText, UnknownKindsAndTimesOutsideTheCalendarGiveNone) {
  EXPECT_FALSE(text("date-medium", kFirstLiveTime - 1, 0));
  EXPECT_FALSE(text("date-medium", kLastLiveTime + 1, 0));
  EXPECT_FALSE(text("timer", NAN, 0));
  EXPECT_FALSE(text("Relative", 0, 0));
  EXPECT_FALSE(text("", 0, 0));
}

TEST(LiveText, ReservationsCoverTheWidestTexts) {
  LiveTextRecord relative;
  relative.kind = "relative";
  // The current text "now" plays no part: relative reservations are the same list for each record.
  EXPECT_EQ(live_reservation(relative, "now", 0),
            "in 59 min, 59 sec\n59 min, 59 sec ago\nin 59 min.\n59 min. ago\n"
            "in 23 hr.\n23 hr. ago\nin 29 days\n29 days ago\nin 11 mo.\n11 mo. ago\n"
            "in 9998 yr.\n9998 yr. ago");
  LiveTextRecord timer;
  timer.kind = "timer";
  // Zero hour digits still reserve one, so a timer showing "04:09" has room for its first hour.
  // Lines such as "6:66:66" are no real times; they measure the width of each digit.
  EXPECT_EQ(live_reservation(timer, "04:09", 0),
            "0:00:00\n1:11:11\n2:22:22\n3:33:33\n4:44:44\n5:55:55\n6:66:66\n7:77:77\n8:88:88\n"
            "9:99:99");
  EXPECT_TRUE(live_reservation(timer, "3:00:00", 1).starts_with("00:00:00\n11:11:11\n"));
  LiveTextRecord countdown;
  countdown.kind = "countdown";
  // A countdown is reserved from its current text, so its line shape is that of "12:34" without an
  // added hour digit.
  EXPECT_TRUE(live_reservation(countdown, "12:34", 0).starts_with("00:00\n11:11\n22:22\n"));
  LiveTextRecord date;
  date.kind = "date-long";
  EXPECT_EQ(live_reservation(date, "January 5, 2026", 0), "January 5, 2026");
  EXPECT_EQ(timer_digit_glyph(timer, 7), '7');
}

// Stands in for the node store and records what the evaluation asks of it. Node index 99 reports
// that it is not measured by its content, which goes with kC. Setting write_status makes text
// writes fail before anything is recorded.
struct RecordingNodes final : LiveTimeNodes {
  std::map<LiveNode, std::string> texts;
  std::map<LiveNode, std::string> contents;
  std::vector<LiveNode> changed;
  int content_calls = 0;
  bool dirty = false;
  CoreStatus write_status = CoreStatus::Success;

  bool measures_content(LiveNode node) override { return node.first != 99; }
  CoreStatus set_content(LiveNode node, std::string_view reservation) override {
    ++content_calls;
    contents[node] = std::string(reservation);
    return CoreStatus::Success;
  }
  void mark_layout_dirty() override { dirty = true; }
  CoreStatus write_node_text(LiveNode node, std::string_view t) override {
    if (write_status != CoreStatus::Success) return write_status;
    texts[node] = std::string(t);
    return CoreStatus::Success;
  }
  void note_changed_node(LiveNode node) override { changed.push_back(node); }
};

LiveTimeEntry entry(std::optional<std::string> kind, double time) {
  LiveTimeEntry e;
  e.kind = std::move(kind);
  e.time = time;
  return e;
}

TEST(EvalLiveTime, TimerTicksEachWholeSecondFromItsTime) {
  LiveTimeEntries entries;
  entries[kA] = entry("timer", 1000);
  LiveTimeEnvironment env{"en-US", "UTC", 500, 0};
  RecordingNodes nodes;
  // Wall = 249'800 + 500 = 250'300: 249 s since the time, 300 ms into the second.
  ASSERT_EQ(eval_live_time(entries, env, nodes, 249800), CoreStatus::Success);
  const LiveTimeEntry& e = entries[kA];
  EXPECT_EQ(nodes.texts[kA], "04:09");
  // 300 ms of the current second are gone, so the next tick is 700 ms away, at clock 250500.
  EXPECT_EQ(e.deadline, 249800 + 1000 - 300);
  EXPECT_TRUE(nodes.contents[kA].starts_with("0:00:00\n"));
  EXPECT_TRUE(nodes.dirty);
  EXPECT_EQ(nodes.changed.size(), 1u);

  // The same key: no new reservation; a new text is written.
  ASSERT_EQ(eval_live_time(entries, env, nodes, 250800), CoreStatus::Success);
  // The timer moved on by a second but its base key and hour digits did not, so layout was not
  // handed a second reservation.
  EXPECT_EQ(nodes.content_calls, 1);
  EXPECT_EQ(nodes.texts[kA], "04:10");

  // Past an hour the hour digits grow, the key changes and never shrinks back.
  ASSERT_EQ(eval_live_time(entries, env, nodes, 3600.0 * 1000 + 1000), CoreStatus::Success);
  // The wall time is 3601500, which is 3600 s after the entry's time: one whole hour, one digit,
  // and so a reservation with two hour digits.
  EXPECT_EQ(entries[kA].hour_digits, 1u);
  EXPECT_EQ(nodes.content_calls, 2);
  EXPECT_TRUE(nodes.contents[kA].starts_with("00:00:00\n"));
}

TEST(EvalLiveTime, CountdownsStopAtZeroAndDatesHaveNoDeadline) {
  LiveTimeEntries entries;
  entries[kA] = entry("countdown", 1000);
  entries[kB] = entry(std::nullopt, kMonday1507);  // an absent kind is date-medium
  entries[kC] = entry("date-short", kMonday1507);  // not measured by its content
  RecordingNodes nodes;
  // The wall time of 5000 is past the countdown's time of 1000, so the text rests at zero.
  ASSERT_EQ(eval_live_time(entries, {}, nodes, 5000), CoreStatus::Success);
  EXPECT_EQ(nodes.texts[kA], "00:00");
  EXPECT_FALSE(entries[kA].deadline);
  EXPECT_EQ(nodes.texts[kB], "Jan 5, 2026");
  EXPECT_FALSE(entries[kB].deadline);
  EXPECT_EQ(nodes.texts[kC], "1/5/26");
  // The text of a node not measured by its content is still written; only the layout call is left
  // out.
  EXPECT_FALSE(nodes.contents.contains(kC));
}

TEST(EvalLiveTime, ATimeOffTheCalendarKeepsTheOldTextWithoutDeadline) {
  LiveTimeEntries entries;
  entries[kA] = entry("timer", 0);
  RecordingNodes nodes;
  ASSERT_EQ(eval_live_time(entries, {}, nodes, 2000), CoreStatus::Success);
  ASSERT_TRUE(entries[kA].deadline);
  // Changes the entry directly instead of through update_live_entry; the next pass reads the time
  // afresh.
  entries[kA].time = kFirstLiveTime - 1;
  ASSERT_EQ(eval_live_time(entries, {}, nodes, 3000), CoreStatus::Success);
  // The third second never reaches the node, because the pass skips the entry before formatting.
  EXPECT_EQ(nodes.texts[kA], "00:02");
  EXPECT_EQ(entries[kA].last_text, "00:02");
  EXPECT_FALSE(entries[kA].deadline);
}

TEST(EvalLiveTime, AFailingWriteStopsTheStepAfterEarlierEntries) {
  LiveTimeEntries entries;
  entries[kA] = entry("timer", 0);
  entries[kB] = entry("timer", 0);
  RecordingNodes nodes;
  ASSERT_EQ(eval_live_time(entries, {}, nodes, 1000), CoreStatus::Success);
  // kA comes first in the map, so its write is the one that fails. Its last_text stays at "00:01",
  // which leaves the new text still to be written.
  nodes.write_status = CoreStatus::InvalidPhase;
  EXPECT_EQ(eval_live_time(entries, {}, nodes, 2000), CoreStatus::InvalidPhase);
  EXPECT_EQ(entries[kA].last_text, "00:01");
}

// The text a relative entry shows at one session clock.
std::string relative_at(double time, double clock) {
  // New entries have an empty last_text, so the text is written whatever it is, and no earlier
  // pass can influence the result.
  LiveTimeEntries entries;
  entries[kA] = entry("relative", time);
  RecordingNodes nodes;
  EXPECT_EQ(eval_live_time(entries, {}, nodes, clock), CoreStatus::Success);
  return nodes.texts[kA];
}

// One millisecond before the deadline the text must be the old one, and at the deadline a new one.
// For -89 minutes - 1234 ms and clock 17 the deadline is 58766, where exactly 90 minutes have
// passed and "1 hr. ago" becomes "2 hr. ago". The time 400 days ahead exercises the long search:
// "in 1 yr." turns into "in 12 mo." after 50401 minutes.
TEST(EvalLiveTime, RelativeDeadlinesFallOnTheFirstChange) {
  for (const double time :
       {0.0, 30000.0, -89 * kMin - 1234, 3 * 1440 * kMin + 5, 400 * 1440 * kMin}) {
    LiveTimeEntries entries;
    entries[kA] = entry("relative", time);
    RecordingNodes nodes;
    const double clock = 17;
    ASSERT_EQ(eval_live_time(entries, {}, nodes, clock), CoreStatus::Success);
    const auto deadline = entries[kA].deadline;
    ASSERT_TRUE(deadline) << time;
    EXPECT_GT(*deadline, clock);
    EXPECT_EQ(relative_at(time, *deadline - 1), nodes.texts[kA]) << time;
    EXPECT_NE(relative_at(time, *deadline), nodes.texts[kA]) << time;
  }
}

// Random instants, zones and clocks within the calendar: every kind gives a
// text, and a deadline always lies after the clock.
TEST(LiveTimeProperty, TextsNeverEmptyAndDeadlinesLater) {
  // The constant seed repeats the same sequence on each run.
  std::mt19937_64 random(61);
  std::uniform_real_distribution<double> instants(kFirstLiveTime, kLastLiveTime);
  std::uniform_real_distribution<double> zones(-14 * 60, 14 * 60);
  // The upper end is 2^53 - 1; clocks near it leave no room for fractions in a double, which tests
  // the step to the next representable deadline.
  std::uniform_real_distribution<double> clocks(0, 9007199254740991.0);
  const char* kinds[] = {"relative",  "timer",     "countdown",  "date-short", "date-medium",
                         "date-long", "date-full", "time-short", "time-medium"};
  for (int i = 0; i < 3000; ++i) {
    LiveTimeEntries entries;
    entries[kA] = entry(kinds[i % 9], std::floor(instants(random)));
    // Odd rounds use large whole clocks and even rounds small fractional ones. Nine kinds is an
    // odd count, so each kind meets both sorts.
    const double clock = i % 2 ? std::floor(clocks(random)) : clocks(random) / 1e6;
    // Subtracting the clock makes the wall time land on a random instant within the calendar, up
    // to rounding, however large the clock is.
    LiveTimeEnvironment env{"en-US", "UTC", instants(random) - clock, std::round(zones(random))};
    RecordingNodes nodes;
    ASSERT_EQ(eval_live_time(entries, env, nodes, clock), CoreStatus::Success);
    EXPECT_FALSE(nodes.texts[kA].empty()) << kinds[i % 9];
    // Dates, clock times and finished countdowns have no deadline to check.
    if (const auto deadline = entries[kA].deadline) {
      EXPECT_GT(*deadline, clock) << kinds[i % 9];
    }
  }
}

// Repeating a value reports no change, and neither does removing an entry that is gone. Changing
// the kind leaves the time in place.
TEST(UpdateLiveEntry, CreatesChangesAndRemoves) {
  LiveTimeEntries entries;
  EXPECT_TRUE(update_live_entry(entries, kA, LiveTimeChange{5.0}));
  EXPECT_FALSE(update_live_entry(entries, kA, LiveTimeChange{5.0}));
  EXPECT_TRUE(update_live_entry(entries, kA, LiveKindChange{"timer"}));
  EXPECT_FALSE(update_live_entry(entries, kA, LiveKindChange{"timer"}));
  EXPECT_EQ(entries[kA].time, 5.0);
  EXPECT_TRUE(update_live_entry(entries, kA, LiveRemoval{}));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(update_live_entry(entries, kA, LiveRemoval{}));
}

}  // namespace
}  // namespace telso
