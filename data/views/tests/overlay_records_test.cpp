/*
 * Checks the records behind the dictation overlay and the recording pill. Each test changes one
 * store step by step and rebuilds the view after each group of changes, so later expectations
 * depend on the state left by earlier steps. The pill takes a fixed time for its elapsed text; the
 * overlay needs only the store.
 */
#include "data/views/overlay_records.h"

#include <gtest/gtest.h>

#include "data/model/testing/meeting_fixtures.h"

namespace sonvale {
namespace {

constexpr double kNow = 795200400.0;

TEST(OverlayRecords, MeterBars) {
  struct Case {
    double level;
    std::array<double, 5> bars;
  };
  // 0.5 × 16 = 8: 4 + 3.2, 4 + 5.6, 4 + 8, 4 + 5.2, 4 + 2.8.
  const Case cases[] = {
      {0.5, {7.2, 9.6, 12, 9.2, 6.8}},
      {2, {10.4, 15.2, 20, 14.4, 9.6}},
      {-1, {4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    const std::array<double, 5> bars = meter_bars(c.level);
    for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(bars[i], c.bars[i]) << c.level << " " << i;
  }
}

TEST(OverlayRecords, OverlayFromTheDictationState) {
  SonvaleStore store = SonvaleStore::create();
  store.splash_visible = true;
  DictationOverlayView o = dictation_overlay(store);
  EXPECT_TRUE(o.overlay);
  EXPECT_TRUE(o.splash);
  EXPECT_FALSE(o.interactive);
  EXPECT_EQ(o.mode, "idle");
  EXPECT_EQ(o.hotkey, "fn");

  store.notice = Notice{"error", "Couldn't paste", {}, {}, {}, {}};
  o = dictation_overlay(store);
  EXPECT_TRUE(o.overlay);
  // A notice takes the place of the splash although splash_visible is still true.
  EXPECT_FALSE(o.splash);
  EXPECT_FALSE(o.interactive);
  EXPECT_EQ(o.notice_kind, "error");
  EXPECT_EQ(o.notice_message, "Couldn't paste");

  store.notice->items = {"One", "Two"};
  store.notice->command = Lesson{"stash page", "Bookmark", {}};
  store.notice->edit_text = "x";
  o = dictation_overlay(store);
  // The plain error above was not interactive; items, a command and editable text make this one
  // so.
  EXPECT_TRUE(o.interactive);
  // The detail text is the first field of the notice's command.
  EXPECT_EQ(o.notice_detail, "stash page");
  EXPECT_TRUE(o.notice_editable);
  EXPECT_FALSE(o.notice_learned);
  EXPECT_EQ(o.notice_items, (std::vector<std::string>{"One", "Two"}));

  store.mode = DictationMode::HandsFree;
  store.command_mode = true;
  store.settings.hotkey = Hotkey::RightOption;
  store.dictation_text = "hello";
  o = dictation_overlay(store);
  EXPECT_FALSE(o.interactive);  // only while idle
  EXPECT_EQ(o.mode, "handsfree");
  EXPECT_TRUE(o.command_mode);
  EXPECT_EQ(o.hotkey, "⌥");
  EXPECT_EQ(o.dictation_text, "hello");

  store = SonvaleStore::create();
  // With no splash, no notice and the idle mode, nothing is left to show, yet the record keeps its
  // full length.
  store.splash_visible = false;
  o = dictation_overlay(store);
  EXPECT_FALSE(o.overlay);
  EXPECT_EQ(to_telso_value(o).items().size(), 19u);
}

TEST(OverlayRecords, PillByPhaseAndDock) {
  SonvaleStore store = SonvaleStore::create();
  RecordingPillView p = recording_pill(store, CfDate{kNow});
  EXPECT_FALSE(p.visible);
  // The kind is empty when there is nothing to show, but dock and orientation are still filled in
  // from the settings.
  EXPECT_EQ(p.kind, "");
  EXPECT_EQ(p.dock, "bottom");
  EXPECT_TRUE(p.horizontal);
  EXPECT_EQ(to_telso_value(p).items().size(), 16u);

  Meeting m = testing::meeting(testing::kIdA, "Standup", kNow - 65);
  m.platform = "Zoom";
  m.kind = MeetingKind::Note;
  store.live.meeting = m;
  store.live.phase = RecordingPhase::Recording;
  store.live.recording_level = 0.5;
  p = recording_pill(store, CfDate{kNow});
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.kind, "recording");
  EXPECT_EQ(p.meeting_id, testing::kIdA);
  EXPECT_EQ(p.title, "Standup");
  EXPECT_EQ(p.platform, "Zoom");
  // The meeting began 65 s before the time passed in.
  EXPECT_EQ(p.elapsed, "01:05");
  EXPECT_EQ(p.source, "Mic only");
  EXPECT_TRUE(p.mic_only);
  // The pill uses the same scaling as meter_bars: 4 + 16 × 0.5 = 12 for the middle bar.
  EXPECT_DOUBLE_EQ(p.bars[2], 12);

  store.live.speaking = {"Dana", "Lee"};
  // A speaker's name replaces the source description, and only the first of the two is named.
  EXPECT_EQ(recording_pill(store, CfDate{kNow}).source, "Dana speaking");
  store.live.speaking.clear();
  store.live.meeting->kind = MeetingKind::Meeting;
  // The speaking list has to be cleared first, or the name would hide the text chosen by meeting
  // kind.
  EXPECT_EQ(recording_pill(store, CfDate{kNow}).source, "Your mic and the call audio");
  store.live.phase = RecordingPhase::WritingNotes;
  p = recording_pill(store, CfDate{kNow});
  EXPECT_EQ(p.kind, "summarizing");
  EXPECT_EQ(p.source, "Writing notes…");
  // The elapsed time stays on the pill while notes are written, unlike in the meeting detail view,
  // which empties it.
  EXPECT_EQ(p.elapsed, "01:05");

  // Resetting the live part removes the meeting and its phase, so the prompt is the only thing
  // left for the pill to show and the meeting id is empty.
  store.live = LiveRecording{};
  store.live.call_prompt = CallPrompt{"Zoom call", "us.zoom.xos", "Zoom", "Zoom"};
  store.settings.pill_dock = PillDock::Right;
  p = recording_pill(store, CfDate{kNow});
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.kind, "call_prompt");
  EXPECT_EQ(p.title, "Zoom call detected");
  EXPECT_EQ(p.source, "Record and summarize it?");
  // A side dock turns the pill upright and gets the short question; the bottom dock adds the
  // sentence about telling others.
  EXPECT_FALSE(p.horizontal);
  EXPECT_EQ(p.meeting_id, "");
  store.settings.pill_dock = PillDock::Bottom;
  EXPECT_EQ(recording_pill(store, CfDate{kNow}).source,
            "Record and summarize it? Let others know you're transcribing.");
}

}  // namespace
}  // namespace sonvale
