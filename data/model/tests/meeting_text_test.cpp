/*
 * Pins the exact text a meeting turns into: single transcript lines, the joined transcript, the
 * Markdown export and its file name. Tables pair an input with the full expected string, so
 * spacing, separators and accents count too. The file name test also fixes the time zone, because
 * the date in the name is a local one.
 */
#include "data/model/meeting_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/model/testing/meeting_fixtures.h"
#include "support/time_zone.h"

namespace sonvale {
namespace {

using testing::kIdA;
using testing::meeting;
using testing::others;

TEST(MeetingText, FormattedLine) {
  struct Case {
    Line line;
    std::string text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Seconds are cut, not rounded: 59.9 stays 00:59 and 3599.99 stays 59:59. Negative, NaN and
  // infinite times give zero, while the finite 1e300 is held at 2^64 - 1 seconds, which is
  // 5124095576030431 hours and 15 seconds.
  const std::vector<Case> cases = {
      {testing::me(59.9, "hi"), "[00:59] Me: hi"},
      {testing::me(-3, "hi"), "[00:00] Me: hi"},
      {testing::me(nan, "hi"), "[00:00] Me: hi"},
      {testing::me(inf, "hi"), "[00:00] Me: hi"},
      {testing::me(65, "hi"), "[01:05] Me: hi"},
      {testing::me(3599.99, "hi"), "[59:59] Me: hi"},
      {testing::me(3600, "hi"), "[1:00:00] Me: hi"},
      {testing::me(3725, "hi"), "[1:02:05] Me: hi"},
      {testing::me(360000, "hi"), "[100:00:00] Me: hi"},
      {testing::me(1e300, "hi"), "[5124095576030431:00:15] Me: hi"},
      {others(1, "hola"), "[00:01] Others: hola"},
      {others(1, "hola", "Zoë"), "[00:01] Zoë: hola"},
      {others(1, "hola", ""), "[00:01] : hola"},
      {Line{Speaker::Me, 1, "x", "Ann"}, "[00:01] Ann: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.line), c.text) << c.text;
}

TEST(MeetingText, TranscriptAndMarkdown) {
  Meeting m = meeting(kIdA, "Standup", 1);
  EXPECT_EQ(transcript_text(m), "");
  EXPECT_EQ(markdown(m), "# Standup\n\n## Transcript\n\n");

  m.lines = {testing::me(0, "a"), others(61, "b")};
  EXPECT_EQ(transcript_text(m), "[00:00] Me: a\n[01:01] Others: b");
  EXPECT_EQ(markdown(m), "# Standup\n\n## Transcript\n\n[00:00] Me: a\n[01:01] Others: b");

  // A summary that is set but empty differs from none: the title heading goes away and the text
  // starts with the blank line.
  m.summary = "";
  EXPECT_EQ(markdown(m), "\n\n## Transcript\n\n[00:00] Me: a\n[01:01] Others: b");
  m.summary = "## Résumé\r\n- [ ] x";
  // Searching backwards from position 0 can only match there, so this checks the prefix.
  EXPECT_EQ(markdown(m).rfind("## Résumé\r\n- [ ] x\n\n## Transcript\n\n", 0), 0u);
}

TEST(MeetingText, ExportFileName) {
  support::ScopedZoneOverride zone(support::TimeZone::from_id("America/Los_Angeles").value());
  // 2026-03-14T09:30:00-07:00 and 2026-03-15T05:30:00Z (still the 14th in Los Angeles).
  const double morning = 795198600;
  const double late_evening = 795245400;
  struct Case {
    std::string title;
    double started_at;
    std::string name;
  };
  // The title is trimmed and each replaced character becomes one hyphen, so " / " gives "-" and
  // not "Meeting", which stands in for blank titles only.
  const std::vector<Case> cases = {
      {"Q3: plan/review?", morning, "2026-03-14 Q3- plan-review-.md"},
      {"a\\b%c*d|e\"f<g>h\ni", morning, "2026-03-14 a-b-c-d-e-f-g-h-i.md"},
      {"   ", morning, "2026-03-14 Meeting.md"},
      {"", morning, "2026-03-14 Meeting.md"},
      {"\u00a0 Café 東京 \u2003", late_evening, "2026-03-14 Café 東京.md"},
      {" / ", morning, "2026-03-14 -.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(export_file_name(meeting(kIdA, c.title, c.started_at)), c.name) << c.title;
  }
}

}  // namespace
}  // namespace sonvale
