/*
 * Checks the texts shown in meeting and task rows: durations, status, subtitles, previews and app
 * names. A row is computed from a meeting, the store and a fixed time, and the store matters
 * because its live part can override what the meeting itself says. The fixture fixes the zone to
 * Los Angeles so that clock times and day names do not depend on the machine.
 */
#include "data/views/meeting_rows.h"

#include <gtest/gtest.h>

#include "data/model/testing/meeting_fixtures.h"
#include "support/time_zone.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;

class MeetingRowsTest : public ::testing::Test {
 protected:
  support::ScopedZoneOverride zone_{support::TimeZone::from_id("America/Los_Angeles").value()};
  SonvaleStore store_ = SonvaleStore::create();
  // Sat 2026-03-14 10:00 local (17:00 UTC).
  CfDate now_{795200400};
};

TEST_F(MeetingRowsTest, DurationRounding) {
  struct Case {
    double seconds;
    // Values below one second are dropped before rounding, so 0.6 gives nothing although it would
    // round to 1. Rounding precedes the choice of unit: 59.5 becomes 60 and is shown as 1 min. 90
    // s is 1.5 min and rounds up to 2; there is no hour form, so 3600 stays at 60 min.
    const char* text;
  } cases[] = {{59.4, "59 sec"}, {59.5, "1 min"}, {0.6, ""}, {1.4, "1 sec"},
               {90, "2 min"},    {1, "1 sec"},    {-5, ""},  {3600, "60 min"}};
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

TEST_F(MeetingRowsTest, FinishedMeetingRow) {
  Meeting m = meeting(kIdA, "Weekly SYNC", now_.seconds - 7200,
                      "## Summary\n- We agreed on v1.2 today. Then more.\n");
  m.ended_at = CfDate{m.started_at.seconds + 90};
  m.platform = "Zoom";
  m.lines = {me(0, "Hello")};
  m.participants = Names{"Ana", "Bo", "Cy"};
  MeetingRowView row = meeting_row(m, store_, now_);
  EXPECT_EQ(row.id, kIdA);
  EXPECT_EQ(row.duration, "2 min");
  EXPECT_EQ(row.status, "");
  EXPECT_FALSE(row.needs_notes);
  EXPECT_TRUE(row.ended);
  EXPECT_TRUE(row.has_lines);
  EXPECT_EQ(row.subtitle, "8:00 AM · Zoom · 2 min");
  // The dot inside v1.2 does not end the sentence; the one after "today" does.
  EXPECT_EQ(row.preview, "We agreed on v1.2 today.");
  EXPECT_EQ(row.started_ms, (m.started_at.seconds + 978307200) * 1000);
  // Search text is lower case and keeps the Markdown marks. The two spaces before the heading are
  // part of the expected layout.
  EXPECT_TRUE(row.search_text.starts_with("weekly sync zoom  ## summary"));
  // Three participants give four people: the count is one more than the list.
  EXPECT_EQ(recent_meeting_row(m, store_, now_).subtitle, "8:00 AM · Zoom · 2 min · 4 people");
}

TEST_F(MeetingRowsTest, StatusAndLiveStates) {
  Meeting m = meeting(kIdA, "T", now_.seconds - 65);
  EXPECT_EQ(meeting_row(m, store_, now_).status, "");
  EXPECT_EQ(meeting_row(m, store_, now_).duration, "");
  m.ended_at = now_;
  // Ended without a summary, whereas the unended meeting above had no status at all.
  EXPECT_EQ(meeting_row(m, store_, now_).status, "needs notes");
  m.summary = "x";
  m.summary_error = "App QUIT while recording";
  // The error text is matched without regard to case, and an interruption shows even though a
  // summary exists.
  EXPECT_EQ(meeting_row(m, store_, now_).status, "interrupted");
  m.summary_error = "agent failed";
  // Any summary does not settle the matter: with another error, the row still asks for notes.
  EXPECT_EQ(meeting_row(m, store_, now_).status, "needs notes");

  store_.live.meeting = m;
  store_.live.phase = RecordingPhase::WritingNotes;
  MeetingRowView writing = meeting_row(m, store_, now_);
  EXPECT_TRUE(writing.is_writing_notes);
  // While the live phase is writing notes, the stored error no longer produces a status.
  EXPECT_EQ(writing.status, "");
  EXPECT_TRUE(writing.subtitle.ends_with(" · writing notes"));
  EXPECT_FALSE(recent_meeting_row(m, store_, now_).subtitle.ends_with("writing notes"));

  store_.live.phase = RecordingPhase::Recording;
  MeetingRowView recording = meeting_row(m, store_, now_);
  // now_ is 65 s after the start. A recording shows it as a clock, where a finished meeting would
  // round it to 1 min, and the subtitle drops the time of day.
  EXPECT_EQ(recording.duration, "01:05");
  EXPECT_EQ(recording.subtitle, "Recording 01:05");
}

TEST_F(MeetingRowsTest, Previews) {
  EXPECT_EQ(summary_preview("## Summary"), "");
  EXPECT_EQ(summary_preview("# T\n\n- Version 1.2 ships"), "Version 1.2 ships");
  EXPECT_EQ(summary_preview("Done! Next"), "Done!");
  // A dash with nothing after it is not treated as a bullet to strip.
  EXPECT_EQ(summary_preview("-"), "-");
}

TEST_F(MeetingRowsTest, TaskRows) {
  // The 4 becomes the suffix of the row id. The date is 86400 s before now_, which gives both Mar
  // 13 and "yesterday".
  ActionItem item{"Sync", "send deck", std::nullopt, id_of(kIdA), CfDate{now_.seconds - 86400},
                  4,      false};
  TaskRowView row = task_row(item, {}, {}, now_);
  EXPECT_EQ(row.id, std::string(kIdA) + "-4");
  EXPECT_EQ(row.owner_label, "Assign");
  EXPECT_EQ(row.tone, "unknown");
  // With no entry for the meeting in the choices map, the list falls back to these two names.
  EXPECT_EQ(row.owner_choices, (Names{"Me", "Unassigned"}));
  EXPECT_EQ(row.date_text, "Mar 13");
  EXPECT_EQ(row.age_text, "yesterday");
  item.owner = "Me";
  NamesByMeeting choices{{id_of(kIdA), {"Me", "Ana", "Unassigned"}}};
  row = task_row(item, {}, choices, now_);
  EXPECT_TRUE(row.mine);
  EXPECT_EQ(row.tone, "me");
  EXPECT_EQ(row.owner_choices.size(), 3u);
  EXPECT_EQ(to_telso_value(row).items().size(), 13u);
  EXPECT_EQ(to_telso_value(meeting_row(meeting(kIdA, "T", 0), store_, now_)).items().size(), 16u);
}

TEST_F(MeetingRowsTest, AppDisplayNames) {
  EXPECT_EQ(app_display_name("US.ZOOM.XOS"), "Zoom");
  EXPECT_EQ(app_display_name("com.microsoft.teams2"), "teams2");
  // The part after the last dot is empty here, so the whole identifier is kept.
  EXPECT_EQ(app_display_name("com.example."), "com.example.");
  EXPECT_EQ(app_display_name("Plain"), "Plain");
}

}  // namespace
}  // namespace sonvale
