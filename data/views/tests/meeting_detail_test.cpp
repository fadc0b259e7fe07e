/*
 * Builds detail views from a small store and compares them field by field, then checks the
 * positional record made from them. The fixture pins the time zone and fills the store with three
 * meetings; each test passes a fixed time, so clock texts come out the same on every run. Tests
 * for a running meeting write to the store's live part and build the view again, because a view is
 * a snapshot of the store at the call.
 */
#include "data/views/meeting_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/model/testing/meeting_fixtures.h"
#include "support/time_zone.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;

// Sat 2026-03-14 10:00 in Los Angeles, as Unix milliseconds.
constexpr double kNowMs = (795200400.0 + 978307200.0) * 1000;
// The same instant as kNowMs in seconds since 2001-01-01; adding 978307200 moves it to the Unix
// epoch.
constexpr double kNow = 795200400.0;

// Meeting a is finished, with notes, participants and four lines. It starts 3300 s before 10:00,
// at 9:05, and ends 780 s before, at 9:47. Meeting b ended yesterday, while c has no end time and
// stands for one still running. Tests rely on these offsets for their expected texts.
class MeetingDetailTest : public ::testing::Test {
 protected:
  MeetingDetailTest() {
    Meeting a = meeting(kIdA, "Sync", kNow - 3300, "# Sync\n## Decisions\n- [ ] Ana: send deck");
    a.platform = "Zoom";
    a.ended_at = CfDate{kNow - 780};
    a.participants = Names{"Ana", "Bo"};
    // The offsets cover the time formats: -1 is shown as 00:00, 62 as 01:02, and 3723 = 3600 + 120
    // + 3 as 1:02:03.
    a.lines = {me(0, "Hi"), others(-1, "Yo"), others(62, "Hey", "Ana"),
               Line{Speaker::Me, 3723, "late", std::string("Boss")}};
    Meeting b = meeting(kIdB, "Earlier", kNow - 86400);
    b.ended_at = CfDate{kNow - 80000};
    b.lines = {me(0, "x")};
    Meeting c = meeting(kIdC, "Running", kNow - 7200);
    c.lines = {me(0, "x")};
    store_.meetings = {a, c, b};
  }

  // Default member initializers run before the constructor body, so the zone is set before any
  // meeting is made, and it stays set until the fixture is destroyed.
  support::ScopedZoneOverride zone_{support::TimeZone::from_id("America/Los_Angeles").value()};
  SonvaleStore store_ = SonvaleStore::create();
};

TEST_F(MeetingDetailTest, NotFoundForms) {
  MeetingDetailView none = build_meeting_detail(store_, "  zz ", kNowMs);
  MeetingDetailView expected;
  expected.id = "  zz ";
  // Everything except the id must keep its default value, and the reference comes back with its
  // spaces intact.
  EXPECT_EQ(none, expected);
  std::string missing = "d0000000-0000-4000-8000-000000000004";
  MeetingDetailView uuid = build_meeting_detail(store_, missing, kNowMs);
  EXPECT_FALSE(uuid.found);
  // A reference that is a whole UUID comes back in upper case even when no meeting has it.
  EXPECT_EQ(uuid.id, "D0000000-0000-4000-8000-000000000004");
  EXPECT_EQ(to_telso_values(uuid).items().size(), kMeetingDetailValues);
}

TEST_F(MeetingDetailTest, StoredMeetingWhole) {
  // Four characters in lower case are enough to find the meeting; the view then carries the full
  // id.
  MeetingDetailView d = build_meeting_detail(store_, "a000", kNowMs);
  ASSERT_TRUE(d.found);
  EXPECT_EQ(d.id, kIdA);
  EXPECT_EQ(d.when_text, "Zoom · Mar 14, 9:05 AM–9:47 AM");
  EXPECT_FALSE(d.is_live);
  EXPECT_EQ(d.elapsed_text, "");
  EXPECT_TRUE(d.has_notes);
  EXPECT_EQ(d.participants, (std::vector<DetailParticipantView>{{"Ana", "A", "c0", false},
                                                                {"Bo", "B", "c1", false}}));
  EXPECT_EQ(d.owner_choices, (Names{"Me", "Ana", "Bo", "Unassigned"}));
  // The running meeting and this one are left out.
  EXPECT_EQ(d.related,
            (std::vector<RelatedMeetingView>{{std::string(kIdB), "Earlier · Mar 13, 10:00 AM"}}));
  ASSERT_EQ(d.sections.size(), 1u);
  // The owner in the notes gets the same tone as the participant: Ana is first in the list, hence
  // c0.
  EXPECT_EQ(d.sections[0].items[0].owner_tone, "c0");
  ASSERT_EQ(d.transcript.size(), 4u);
  EXPECT_EQ(d.transcript[0], (TranscriptLineView{0, "me", "Me", false, "me", "00:00", "Hi"}));
  EXPECT_EQ(d.transcript[1],
            (TranscriptLineView{1, "others", "Others", true, "unknown", "00:00", "Yo"}));
  EXPECT_EQ(d.transcript[2].time_text, "01:02");
  EXPECT_EQ(d.transcript[2].tone, "c0");
  // The line is named "Boss", but its speaker is Me, and that decides the tone.
  EXPECT_EQ(d.transcript[3].tone, "me");
  EXPECT_EQ(d.transcript[3].time_text, "1:02:03");
  EXPECT_EQ(d.source_text, "Zoom · Your mic and call audio, transcribed on this Mac");
  EXPECT_TRUE(d.speaking_now.empty());

  telso::Value v = to_telso_values(d);
  ASSERT_EQ(v.items().size(), kMeetingDetailValues);
  EXPECT_EQ(v.items()[4].as_text(), d.when_text);
  // The first entry at index 16 has four values, as many as a participant view; the one at index
  // 20 has seven, as many as a transcript line. Moving a field in the record shifts these
  // positions.
  EXPECT_EQ(v.items()[16].items()[0].items().size(), 4u);
  EXPECT_EQ(v.items()[20].items()[0].items().size(), 7u);
}

TEST_F(MeetingDetailTest, LiveRecordingAndWritingNotes) {
  // Shares its id with the stored meeting that began two hours earlier. The live copy must win, or
  // the elapsed text would not be 00:59.
  Meeting live = meeting(kIdC, "Running", kNow - 59);
  live.participants = Names{"an"};
  live.lines = {others(1, "hi", "Cy")};
  live.kind = MeetingKind::Note;
  store_.live.meeting = live;
  store_.live.phase = RecordingPhase::Recording;
  store_.live.speaking = {"Bo"};
  store_.live.remote_partial_text = "";

  MeetingDetailView d = build_meeting_detail(store_, kIdC, kNowMs);
  EXPECT_TRUE(d.is_live && d.is_recording && !d.is_writing_notes);
  EXPECT_EQ(d.elapsed_text, "00:59");
  // Names are gathered from the current speaker (Bo), the lines (Cy) and the participant list
  // (an); tones follow the final order.
  EXPECT_EQ(d.participants,
            (std::vector<DetailParticipantView>{
                {"Bo", "B", "c0", true}, {"Cy", "C", "c1", false}, {"an", "A", "c2", false}}));
  EXPECT_EQ(d.source_text, "Your mic, transcribed on this Mac");
  EXPECT_EQ(d.speaking_now, (std::vector<SpeakingNowView>{{"Bo", "c0", ""}}));
  store_.live.committed_text = "so far";
  // Committed text, once present, replaces the description of the audio source.
  EXPECT_EQ(build_meeting_detail(store_, kIdC, kNowMs).source_text, "so far");
  EXPECT_FALSE(build_meeting_detail(store_, kIdA, kNowMs).is_live);

  store_.live.phase = RecordingPhase::WritingNotes;
  d = build_meeting_detail(store_, kIdC, kNowMs);
  EXPECT_TRUE(d.is_live && d.is_writing_notes && !d.is_recording);
  // The start time and the speaking list are still set in the store; the phase alone empties both
  // fields.
  EXPECT_EQ(d.elapsed_text, "");
  EXPECT_TRUE(d.speaking_now.empty());
}

TEST_F(MeetingDetailTest, ElapsedForms) {
  Meeting live = meeting(kIdC, "Running", kNow);
  store_.live.meeting = live;
  store_.live.phase = RecordingPhase::Recording;
  struct Case {
    // A start 50 s in the future gives 00:00 rather than a negative time, and hours appear from
    // 3600 s on.
    double start;
    const char* text;
  } cases[] = {{kNow - 3600, "1:00:00"}, {kNow + 50, "00:00"}, {kNow - 307, "05:07"}};
  for (const Case& c : cases) {
    store_.live.meeting->started_at = CfDate{c.start};
    EXPECT_EQ(build_meeting_detail(store_, kIdC, kNowMs).elapsed_text, c.text) << c.start;
  }
}

TEST(NameInitials, Forms) {
  EXPECT_EQ(name_initials("Me"), "Me");
  // Only the first two words count, and the double space does not produce an empty word.
  EXPECT_EQ(name_initials("ana  maria lopez"), "AM");
  // Upper-casing ß yields two letters, so one word can fill both places.
  EXPECT_EQ(name_initials("ßo"), "SS");
  EXPECT_EQ(name_initials("  "), "");
}

}  // namespace
}  // namespace sonvale
