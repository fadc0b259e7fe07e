/*
 * Checks the records that describe the floating HUD: a panel record and a state record, both
 * derived from the store at a given time. Some tests call hud_records directly and compare fields.
 * Others publish, which posts both records to the main queue, and then run the queue so that they
 * reach a recording sink. The queue and the sink are process-wide, so they are installed before a
 * store publishes and put back afterwards. Update notices are covered too, since they decide when
 * the HUD is published.
 */
#include "data/store/hud_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/agents/testing/fake_programs.h"
#include "data/model/testing/meeting_fixtures.h"
#include "data/store/hud_sink.h"
#include "data/store/store.h"
#include "platform/main_queue.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;

// Keeps both kinds of record in one list, so a test can check the order in which they arrive as
// well as their contents.
class RecordingSink final : public HudSink {
 public:
  void place_panel(const HudPanel& panel) override { events.push_back({true, panel, {}}); }
  void apply_state(HudState state) override { events.push_back({false, {}, std::move(state)}); }

  struct Event {
    // Tells which of the two records below is filled; the other one stays at its default.
    bool is_panel;
    HudPanel panel;
    HudState state;
  };
  std::vector<Event> events;
};

// The store publishes into a queue the test runs by hand, and the records
// reach a sink that keeps them.
class HudTest : public ::testing::Test {
 protected:
  // The environment override comes first because publishing posts nothing while TELSO_AGENT is
  // "1". The splash is switched off since it shows the overlay by itself, which would hide what
  // the mode and notice do.
  HudTest() : agent_("TELSO_AGENT", std::nullopt) {
    previous_queue_ = platform::set_main_queue(&queue_);
    previous_sink_ = set_hud_sink(&sink_);
    store_ = SonvaleStore::create();
    store_.splash_visible = false;
  }
  // Runs before the members are destroyed, so the globals stop pointing at this queue and sink
  // while both still exist.
  ~HudTest() override {
    platform::set_main_queue(previous_queue_);
    set_hud_sink(previous_sink_);
  }

  // Computes the records without publishing them. The default time of 1000 is the "now" against
  // which the elapsed texts below are measured.
  HudState state(double now = 1000) const { return hud_records(store_, CfDate{now}).state; }

  ScopedEnv agent_;
  platform::ManualMainQueue queue_;
  RecordingSink sink_;
  platform::MainQueue* previous_queue_ = nullptr;
  HudSink* previous_sink_ = nullptr;
  SonvaleStore store_;
};

// The overlay shows for a notice, a mode other than idle, or the splash. It takes input only when
// idle and only for a notice that offers something to do: an update, a list of items or editable
// text. A list shown while listening stays passive.
TEST_F(HudTest, OverlayAndInteractiveFollowModeAndNotice) {
  struct Case {
    const char* name;
    DictationMode mode;
    std::optional<Notice> notice;
    bool overlay;
    bool interactive;
  };
  Notice error{"error", "Speech failed", {}, {}, {}, {}};
  Notice update{"update", "Sonvale 2 available", {}, {}, {}, {}};
  Notice listed{"done", "Pick one", {"a", "b"}, {}, {}, {}};
  Notice editable{"done", "Typed", {}, {}, {}, std::string("text")};
  const Case cases[] = {
      {"idle, nothing", DictationMode::Idle, std::nullopt, false, false},
      {"plain error", DictationMode::Idle, error, true, false},
      {"update", DictationMode::Idle, update, true, true},
      {"items", DictationMode::Idle, listed, true, true},
      {"editable", DictationMode::Idle, editable, true, true},
      {"items while listening", DictationMode::Listening, listed, true, false},
      {"listening, nothing", DictationMode::Listening, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    store_.mode = c.mode;
    store_.notice = c.notice;
    HudRecords r = hud_records(store_, CfDate{0});
    EXPECT_EQ(r.panel.overlay, c.overlay) << c.name;
    EXPECT_EQ(r.panel.interactive, c.interactive) << c.name;
    // Panel and state each carry these two flags, and they have to agree.
    EXPECT_EQ(r.state.overlay, c.overlay) << c.name;
    EXPECT_EQ(r.state.interactive, c.interactive) << c.name;
  }
  store_.mode = DictationMode::Idle;
  store_.notice.reset();
  store_.splash_visible = true;
  EXPECT_TRUE(hud_records(store_, CfDate{0}).panel.overlay);
}

TEST_F(HudTest, LevelBarsAndTexts) {
  struct Case {
    double level;
    HudBars bars;
  };
  // The level is clamped to 0..1 and then scaled for each bar by 0.4, 0.7, 1, 0.65 and 0.35. For
  // 0.5 the fourth bar is 0.5 * 0.65 = 0.325; a level of 3 gives the plain factors and -1 gives
  // zeros.
  const Case cases[] = {
      {0.5, {0.2, 0.35, 0.5, 0.325, 0.175}},
      {3, {0.4, 0.7, 1, 0.65, 0.35}},
      {-1, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    HudBars bars = level_bars(c.level);
    for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(bars[i], c.bars[i]) << c.level << " " << i;
  }
  struct Mode {
    DictationMode mode;
    const char* text;
  };
  for (const Mode& m :
       {Mode{DictationMode::Idle, "idle"}, Mode{DictationMode::Listening, "listening"},
        Mode{DictationMode::HandsFree, "handsFree"},
        Mode{DictationMode::Processing, "processing"}}) {
    store_.mode = m.mode;
    EXPECT_EQ(state().mode, m.text);
  }
  store_.settings.hotkey = Hotkey::RightOption;
  EXPECT_EQ(state().hotkey, "\u2325");
  store_.settings.hotkey = Hotkey::RightCommand;
  EXPECT_EQ(state().hotkey, "\u2318");
  // 307 seconds are 5 * 60 + 7. Fractions are dropped, minutes run past 59 instead of turning into
  // hours, and an end before the start reads as zero.
  EXPECT_EQ(elapsed_text(CfDate{0}, CfDate{307}), "05:07");
  EXPECT_EQ(elapsed_text(CfDate{0}, CfDate{7500.9}), "125:00");
  EXPECT_EQ(elapsed_text(CfDate{100}, CfDate{50}), "00:00");
}

TEST_F(HudTest, PillByRecordingPhase) {
  // The meeting starts at 935 and state() looks at 1000, so 65 seconds have passed and the pill
  // shows "01:05".
  Meeting live = meeting(kIdA, "Weekly", 935);
  // With no meeting set yet, the pill still appears with a general title and a zero clock.
  store_.live.phase = RecordingPhase::Recording;
  HudState s = state();
  EXPECT_EQ(s.pill_kind, "recording");
  EXPECT_EQ(s.title, "Recording");
  EXPECT_EQ(s.elapsed, "00:00");
  EXPECT_TRUE(s.pill);

  store_.live.meeting = live;
  s = state();
  EXPECT_EQ(s.title, "Weekly");
  EXPECT_EQ(s.elapsed, "01:05");
  EXPECT_EQ(s.source, "Your mic and the call audio");
  EXPECT_EQ(s.meeting_id, std::string(kIdA));

  store_.live.meeting->kind = MeetingKind::Note;
  s = state();
  EXPECT_EQ(s.source, "Mic only");
  EXPECT_TRUE(s.mic_only);
  // The first speaker's name replaces the source text, and the mic-only flag goes off although the
  // meeting is still a note.
  store_.live.speaking = {"Basia", "Jonas"};
  EXPECT_EQ(state().source, "Basia speaking");
  EXPECT_FALSE(state().mic_only);

  // The speakers are still set here, but the writing phase takes precedence and the clock goes
  // blank.
  store_.live.phase = RecordingPhase::WritingNotes;
  s = state();
  EXPECT_EQ(s.pill_kind, "summarizing");
  EXPECT_EQ(s.source, "Writing notes\u2026");
  EXPECT_EQ(s.elapsed, "");

  // Replaces the whole live record, so neither the phase nor the meeting can influence the call
  // prompt checks.
  store_.live = LiveRecording{};
  store_.live.call_prompt = CallPrompt{"Standup", "us.zoom.xos", "zoom", "Zoom"};
  s = state();
  EXPECT_EQ(s.pill_kind, "callPrompt");
  EXPECT_EQ(s.title, "Standup");
  EXPECT_EQ(s.call_app, "Zoom");
  EXPECT_TRUE(s.pill);

  store_.live = LiveRecording{};
  s = state();
  EXPECT_EQ(s.pill_kind, "");
  EXPECT_FALSE(s.pill);
  EXPECT_EQ(s.meeting_id, "");
}

TEST_F(HudTest, PublishPostsOwnedCopiesPanelFirstWithoutWaiting) {
  store_.dictation_text = "first";
  store_.publish_hud();
  // Nothing has run yet, and the store can change at once.
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(queue_.pending(), 2u);
  // Both changes come after publishing. The delivered records must still hold "first" and the
  // Bottom dock, which proves that the queue owns copies and does not read the store later.
  store_.dictation_text = "second";
  store_.settings.pill_dock = PillDock::Left;
  queue_.run_pending();
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_TRUE(sink_.events[0].is_panel);
  EXPECT_EQ(sink_.events[0].panel.dock, PillDock::Bottom);
  EXPECT_FALSE(sink_.events[1].is_panel);
  EXPECT_EQ(sink_.events[1].state.dictation_text, "first");
}

TEST_F(HudTest, AutomationPostsNothing) {
  // Overrides the fixture's setting for this test and is undone before the fixture's own override.
  ScopedEnv agent("TELSO_AGENT", "1");
  store_.publish_hud();
  EXPECT_EQ(queue_.pending(), 0u);
}

TEST_F(HudTest, PendingUpdateAndItsNotice) {
  store_.set_pending_update("1.2.3");
  EXPECT_TRUE(store_.announce_update);
  // Learning of a version only raises the announce flag; the HUD is published when the notice is
  // really shown.
  EXPECT_EQ(queue_.pending(), 0u);

  store_.live.call_prompt = CallPrompt{"Standup", "us.zoom.xos", "zoom", "Zoom"};
  // A call prompt holds the notice back. The announce flag stays set, so a later attempt can
  // succeed.
  EXPECT_FALSE(store_.show_update_notice());
  EXPECT_TRUE(store_.announce_update);
  store_.live.call_prompt.reset();

  EXPECT_TRUE(store_.show_update_notice());
  EXPECT_FALSE(store_.announce_update);
  ASSERT_TRUE(store_.notice);
  EXPECT_EQ(store_.notice->kind, "update");
  EXPECT_EQ(store_.notice->message, "Sonvale 1.2.3 available");
  // One publish is two tasks, panel and state. Running them here also empties the queue for the
  // counts below.
  EXPECT_EQ(queue_.run_pending(), 2u);
  EXPECT_FALSE(store_.show_update_notice());  // shown once

  // The same version again changes nothing and publishes nothing.
  store_.hud_hovered = true;
  store_.set_pending_update("1.2.3");
  EXPECT_TRUE(store_.notice);
  EXPECT_EQ(queue_.pending(), 0u);

  // An empty version withdraws the update: its notice, the hover state and the announce flag go,
  // and the HUD is published once more.
  store_.set_pending_update("");
  EXPECT_FALSE(store_.notice);
  EXPECT_FALSE(store_.hud_hovered);
  EXPECT_FALSE(store_.announce_update);
  EXPECT_EQ(store_.pending_update, "");
  EXPECT_EQ(queue_.pending(), 2u);
}

TEST_F(HudTest, UpdateNoticeWaitsForAQuietMoment) {
  store_.set_pending_update("2.0");
  struct Case {
    const char* name;
    void (*busy)(SonvaleStore&);
  };
  const Case cases[] = {
      {"splash", [](SonvaleStore& s) { s.splash_visible = true; }},
      {"listening", [](SonvaleStore& s) { s.mode = DictationMode::Listening; }},
      {"detected call", [](SonvaleStore& s) { s.live.detected_call = DetectedCall{}; }},
      {"recording", [](SonvaleStore& s) { s.live.phase = RecordingPhase::Recording; }},
      {"other notice", [](SonvaleStore& s) { s.notice = Notice{"error", "x", {}, {}, {}, {}}; }},
  };
  for (const auto& c : cases) {
    // Each case works on a copy, so one busy condition at a time blocks the notice.
    SonvaleStore busy = store_;
    c.busy(busy);
    EXPECT_FALSE(busy.show_update_notice()) << c.name;
    EXPECT_TRUE(busy.announce_update) << c.name;
  }
}

TEST(ThreadMainQueueHud, RecordsArriveOnTheMainThread) {
  ScopedEnv agent("TELSO_AGENT", std::nullopt);
  platform::ThreadMainQueue queue;
  platform::MainQueue* previous = platform::set_main_queue(&queue);
  RecordingSink sink;
  HudSink* previous_sink = set_hud_sink(&sink);
  SonvaleStore store = SonvaleStore::create();
  for (int i = 0; i < 20; ++i) {
    store.dictation_text = std::to_string(i);
    store.publish_hud();
  }
  // The records must have been delivered before the sink is uninstalled and its list is read.
  queue.drain();
  platform::set_main_queue(previous);
  set_hud_sink(previous_sink);
  // Twenty publishes of two records each. Even positions hold panels and odd ones states, so the
  // order is kept across publishes as well as inside one.
  ASSERT_EQ(sink.events.size(), 40u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(sink.events[2 * i].is_panel);
    EXPECT_EQ(sink.events[2 * i + 1].state.dictation_text, std::to_string(i));
  }
}

}  // namespace
}  // namespace sonvale
