/*
 * Tests the home model built from a store, and the flat list of values made from it. The fixture
 * replaces time zone, environment, system facts, desktop and main queue, so a result depends on
 * the store, the declared facts and the fixed time passed in. A typical test changes store_ or
 * facts_, calls build_home_model, checks named fields, and then checks a few positions of
 * to_telso_values. Those positions are a contract with the reader of the snapshot: inserting a
 * value moves the ones behind it and the numbers used here.
 */
#include "data/views/home_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "data/agents/testing/fake_programs.h"
#include "data/model/testing/meeting_fixtures.h"
#include "data/views/testing/fake_home_facts.h"
#include "platform/main_queue.h"
#include "platform/testing/fake_desktop.h"
#include "support/time_zone.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;

// Sat 2026-03-14 10:30 in Los Angeles.
constexpr double kNow = 795200400.0 + 1800;
// CfDate counts seconds from 2001-01-01 UTC; 978307200 is that instant in Unix seconds, and the
// factor 1000 gives the milliseconds build_home_model takes.
constexpr double kNowMs = (kNow + 978307200.0) * 1000;

// Members are built in the order of their declaration, and the environment, the facts and the
// fakes rely on it. `previous_desktop_` and `previous_queue_` come last, so `desktop_` and
// `queue_` exist when they are installed. It also means that `store_` is created before those two
// are in place.
class HomeModelTest : public ::testing::Test {
 protected:
  HomeModelTest()
      : previous_desktop_(platform::set_desktop(&desktop_)),
        previous_queue_(platform::set_main_queue(&queue_)) {
    // Microphone and input monitoring are granted and accessibility is not, so a test can tell the
    // three apart and the combined answer starts out false.
    desktop_.permissions = {true, false, true};
  }
  // Runs before the members are destroyed, so the global pointers are put back while `desktop_`
  // and `queue_` still exist. Waiting work must run first, because it may still ask the fake
  // desktop.
  ~HomeModelTest() override {
    queue_.run_pending();  // a Globe key refresh may wait there
    platform::set_desktop(previous_desktop_);
    platform::set_main_queue(previous_queue_);
  }

  support::ScopedZoneOverride zone_{support::TimeZone::from_id("America/Los_Angeles").value()};
  // No agent program can be found: an empty search path and home folder.
  testing::TempDir home_;
  testing::ScopedEnv home_env_{"HOME", home_.path()};
  testing::ScopedEnv path_env_{"PATH", home_.path()};
  // An inherited TELSO_AGENT would bring the fixed answers that AutomationModeFixedAnswers checks,
  // so it is removed for the other tests.
  testing::ScopedEnv agent_env_{"TELSO_AGENT", std::nullopt};
  FakeHomeFacts facts_;
  // Must follow `facts_`: it holds a pointer to it and is destroyed before it.
  ScopedHomeFacts facts_scope_{facts_};
  platform::FakeDesktop desktop_;
  platform::ManualMainQueue queue_;
  SonvaleStore store_ = SonvaleStore::create();

 private:
  platform::Desktop* previous_desktop_;
  platform::MainQueue* previous_queue_;
};

// Compares the whole model, so a field not named below must have its default value. A new field
// that is filled for an empty store makes this test fail until it is listed here.
TEST_F(HomeModelTest, EmptyStore) {
  HomeModel m = build_home_model(store_, kNowMs);
  HomeModel expected;
  expected.menu_bar_icon = "MenuBarIdle";
  expected.status_title = "Ready";
  expected.status_key = "ready";
  // 10:30 in the overridden zone; in another zone both the greeting and the date line could
  // differ.
  expected.greeting = "Good morning";
  expected.date_line = "Saturday, March 14";
  expected.recording_state = "idle";
  expected.recorder_phase = "idle";
  expected.hero_title = "Record a note";
  expected.hero_subtitle = "Your thoughts, summarized";
  expected.hero_button = "Record Note";
  expected.hero_icon = "mic.fill";
  expected.hero_is_note = true;
  expected.words_today_text = "0 words";
  expected.typing_saved_text = "About 0 min of typing saved";
  expected.meetings_today_text = "0";
  expected.notes_waiting_text = "No meetings yet";
  expected.open_tasks_text = "0";
  expected.my_tasks_text = "0 assigned to you";
  const AppSettingsState& settings = store_.settings;
  expected.speech_status = "Speech model ready";
  expected.summary_cli = settings.summary_cli;
  expected.nothing_stored = true;
  expected.locale_identifier = settings.locale_identifier;
  expected.play_sounds = true;
  expected.auto_captions = true;
  expected.remote_port_text = "8787";
  expected.hotkey = "fn";
  expected.hotkey_symbol = "fn";
  expected.hotkey_label = "fn (Globe)";
  expected.meeting_mode = std::string(meeting_mode_name(settings.meeting_mode));
  expected.pill_dock = "bottom";
  // Copied from the result, so the comparison says nothing about locales and integrations;
  // SettingTextsAndLocales and MicrophonesAndIntegrations cover them.
  expected.locales = m.locales;
  expected.integrations = m.integrations;
  // The search path holds only the empty temporary folder, so the lookup finds no program.
  expected.summary_cli_status = "Claude Code not found";
  expected.summary_models = store_.summary_models;
  expected.microphone_granted = true;
  expected.input_monitoring_granted = true;
  expected.globe_key_state = m.globe_key_state;  // the process's cache; checked below
  expected.app_version = "0.1.0";
  expected.install_location = "ok";
  expected.mcp_config_json =
      "{\n  \"mcpServers\": {\n    \"sonvale\": {\n      \"command\": "
      "\"/opt/sonvale/bin/sonvale-mcp\"\n    }\n  }\n}";
  expected.mcp_command_text = "\"/opt/sonvale/bin/sonvale-mcp\"";
  expected.connection_state = store_.remote_client_state;
  expected.remote_state = "stopped";
  // Built with the same functions the model uses: this checks that their results reach the model,
  // not that they are right.
  expected.dictation_overlay = dictation_overlay(store_);
  expected.recording_pill = recording_pill(store_, CfDate{kNow});
  EXPECT_EQ(m, expected);

  telso::Value v = to_telso_values(m);
  ASSERT_EQ(v.items().size(), kHomeModelValues);
  EXPECT_EQ(v.items()[0].as_text(), "MenuBarIdle");
  EXPECT_TRUE(v.items()[5].as_bool());
  EXPECT_TRUE(v.items()[53].is_optional());
  EXPECT_EQ(v.items()[57].as_text(), "No meetings yet");
}

// The live copy has the id of a stored meeting but another title, which shows which of the two was
// used. The stored meeting is second in the list, so its place can be checked too.
TEST_F(HomeModelTest, RecordingInProgressReplacesItsStoredCopy) {
  Meeting stored = meeting(kIdA, "Standup", kNow - 65);
  store_.meetings = {meeting(kIdB, "Newer", kNow - 10), stored};
  store_.live.meeting = stored;
  store_.live.meeting->title = "Standup live";
  store_.live.phase = RecordingPhase::Recording;
  store_.live.committed_text = "hello";
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.menu_bar_icon, "MenuBarRecording");
  EXPECT_EQ(m.status_title, "Recording");
  EXPECT_EQ(m.status_key, "recording");
  EXPECT_EQ(m.recording_elapsed, "01:05");
  EXPECT_EQ(m.hero_title, "Standup live");
  EXPECT_EQ(m.hero_subtitle, "Recording 01:05");
  EXPECT_EQ(m.hero_button, "Stop & Write Notes");
  EXPECT_EQ(m.hero_icon, "stop.fill");
  EXPECT_EQ(m.recording_id, kIdA);
  EXPECT_EQ(m.live_text, "hello");
  // Still two rows: the live copy takes the place of the stored one at index 1 instead of being
  // added.
  ASSERT_EQ(m.meetings.size(), 2u);
  EXPECT_EQ(m.meetings[1].title, "Standup live");
  EXPECT_TRUE(m.meetings[1].is_recording);
  // Neither meeting has ended, so there is a count but no total length after it.
  EXPECT_EQ(m.meetings_today_text, "2");

  // Only the live copy changes, while the stored one still began 65 seconds ago. 3725 seconds are
  // 1 hour, 2 minutes and 5 seconds, so the result shows both the source of the time and the
  // format with hours.
  store_.live.meeting->started_at = CfDate{kNow - 3725};
  EXPECT_EQ(build_home_model(store_, kNowMs).recording_elapsed, "1:02:05");
}

// A detected call offers a recording. The second half leaves that call in the store and starts a
// phase without any meeting, so the hero must prefer the phase and must do without a meeting.
TEST_F(HomeModelTest, CallDetectedAndWritingNotes) {
  store_.live.detected_call = DetectedCall{"us.zoom.xos", "Zoom", "Zoom", ""};
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.recorder_phase, "detected");
  EXPECT_EQ(m.hero_title, "Zoom call detected");
  EXPECT_EQ(m.hero_subtitle, "Your mic and the call audio");
  EXPECT_EQ(m.hero_button, "Record Meeting");
  EXPECT_EQ(m.hero_icon, "record.circle");
  EXPECT_FALSE(m.hero_is_note);

  store_.live.phase = RecordingPhase::WritingNotes;
  // Dictation is busy at the same time: the menu bar icon follows it, while the recording state
  // and the hero still tell of the notes being written.
  store_.mode = DictationMode::Processing;
  m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.menu_bar_icon, "MenuBarDictating");
  EXPECT_EQ(m.status_title, "Writing");
  EXPECT_EQ(m.recording_state, "summarizing");
  EXPECT_EQ(m.hero_title, "Writing notes…");
  EXPECT_EQ(m.hero_icon, "sparkles");
}

// The hours are the edges: 5, 12 and 17 each begin a new greeting, and 4 is the last hour before
// the morning.
TEST_F(HomeModelTest, Greetings) {
  struct Case {
    int hour;
    const char* text;
  } cases[] = {
      {12, "Good afternoon"}, {17, "Good evening"}, {4, "Good evening"}, {5, "Good morning"}};
  for (const Case& c : cases) EXPECT_EQ(greeting_for_hour(c.hour), c.text);
}

TEST_F(HomeModelTest, TodaysFigures) {
  // `minutes` may be a fraction: 29.5 gives an end 1770 seconds after the start. The fourth
  // argument of meeting() is the text of its notes.
  auto ended = [](std::string_view id, double start, double minutes) {
    Meeting m = meeting(id, "M", start, "done");
    m.ended_at = CfDate{start + minutes * 60};
    return m;
  };
  // 30 and 35 minutes add up to 1h 5m; a sum of exactly 60 drops the minutes; 29.5 minutes round
  // up to 30m. A running meeting is counted but adds no length.
  struct Case {
    std::vector<Meeting> meetings;
    const char* text;
  } cases[] = {
      {{ended(kIdA, kNow - 7200, 30), ended(kIdB, kNow - 3600, 35)}, "2 · 1h 5m"},
      {{ended(kIdA, kNow - 7200, 30), ended(kIdB, kNow - 3600, 30)}, "2 · 1h"},
      {{ended(kIdA, kNow - 7200, 29.5)}, "1 · 30m"},
      {{meeting(kIdA, "running", kNow - 60)}, "1"},
  };
  for (const Case& c : cases) {
    store_.meetings = c.meetings;
    EXPECT_EQ(build_home_model(store_, kNowMs).meetings_today_text, c.text);
  }

  store_.meetings.clear();
  // `raw` is the text as dictated; the word count is taken from it, as `text` is left unset here.
  auto entry = [](double date, std::string raw, std::optional<std::string> error) {
    HistoryEntry e;
    e.date = CfDate{date};
    e.raw = std::move(raw);
    e.error = std::move(error);
    return e;
  };
  std::string hundred;
  // Tabs between the words show that a space is not the only separator.
  for (int i = 0; i < 100; ++i) hundred += "w\t";
  // One entry counts, one carries an error and one is from the day before. Counting the failed
  // entry would give 101 words, yesterday's 102, and both 103, so a wrong total tells which rule
  // broke.
  store_.history = {entry(kNow, hundred, std::nullopt), entry(kNow, "lost", std::string()),
                    entry(kNow - 86400, "yesterday words", std::nullopt)};
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.words_today_text, "100 words");
  EXPECT_EQ(m.typing_saved_text, "About 3 min of typing saved");
  // The no-break space and the line break separate words, and the spaces at the ends add none.
  EXPECT_EQ(word_count(" a\u00a0b\nc "), 3u);
}

// Two meetings serve many figures: `waiting` has ended and has a transcript line but no notes,
// while `notes` is older, starred and full of tasks.
TEST_F(HomeModelTest, WaitingFoldersDeletedAndTasks) {
  Meeting waiting = meeting(kIdA, "Needs", kNow - 600);
  waiting.ended_at = CfDate{kNow - 300};
  waiting.lines = {me(0, "x")};
  waiting.folder = "alpha";
  // Six tasks are open: four without an owner, one of the user's and one of Dana's. The seventh is
  // done and must appear only in the list of finished tasks.
  Meeting notes = meeting(kIdB, "Old", kNow - 86400 * 3,
                          "## Action items\n- [ ] a\n- [ ] b\n- [ ] c\n- [ ] d\n- [ ] Me: mine\n"
                          "- [ ] Dana: hers\n- [x] done");
  notes.ended_at = CfDate{notes.started_at.seconds + 60};
  notes.participants = Names{"Ana", "Bo", "Dana"};
  notes.starred = true;
  // The store holds copies, so a later change to `waiting` counts only after this assignment is
  // repeated.
  store_.meetings = {waiting, notes};
  store_.folders = {"beta", "Alpha"};
  store_.recently_deleted = meeting(kIdC, "Gone", 0);

  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.notes_waiting_text, "1 waiting for notes");
  EXPECT_EQ(m.needs_notes_id, kIdA);
  EXPECT_EQ(m.needs_notes_title, "Needs");
  // Three rows from two stored folders: "alpha" comes from the meeting alone and is not merged
  // with "Alpha". The order ignores case, as "beta" stands last.
  EXPECT_EQ(m.folders, (std::vector<FolderRowView>{{"Alpha", 0}, {"alpha", 1}, {"beta", 0}}));
  EXPECT_EQ(m.deleted_meeting, (DeletedMeetingView{std::string(kIdC), "Gone"}));
  EXPECT_EQ(m.starred_meetings.size(), 1u);
  // The meeting waiting for notes has its own place in the model and is not repeated among the
  // recent ones, even though it is the newer of the two.
  ASSERT_EQ(m.recent_meetings.size(), 1u);
  EXPECT_EQ(m.recent_meetings[0].title, "Old");
  EXPECT_EQ(m.open_task_count, 6);
  EXPECT_EQ(m.my_tasks_text, "1 assigned to you");
  // At most four of the six open tasks are shown. The user's own comes first although it is fifth
  // in the notes; the others follow in the order of the notes.
  ASSERT_EQ(m.top_tasks.size(), 4u);
  EXPECT_EQ(m.top_tasks[0].text, "mine");
  EXPECT_EQ(m.top_tasks[1].text, "a");

  // Mine by meeting, then Open by owner.
  ASSERT_EQ(m.task_lists[0].size(), 1u);
  EXPECT_EQ(m.task_lists[0][0].tone, "unknown");
  EXPECT_EQ(m.task_lists[0][0].meeting_id, kIdB);
  const auto& by_owner = m.task_lists[3];
  // Searched by title, because only the place of the user's own group, the first, is fixed by this
  // test.
  auto dana = std::find_if(by_owner.begin(), by_owner.end(),
                           [](const TaskGroupView& g) { return g.title == "Dana"; });
  ASSERT_NE(dana, by_owner.end());
  // Dana is third in the participants, after Ana and Bo, and the group takes its tone from that
  // place.
  EXPECT_EQ(dana->tone, "c2");
  EXPECT_EQ(by_owner.front().tone, "me");
  EXPECT_EQ(m.task_lists[4].at(0).items.at(0).text, "done");

  // With notes present, the error is what keeps the meeting waiting: a failed attempt asks for
  // notes again and brings its message along.
  waiting.summary = "notes";
  waiting.summary_error = "agent failed";
  store_.meetings = {waiting, notes};
  EXPECT_EQ(build_home_model(store_, kNowMs).needs_notes_error, "agent failed");
  telso::Value v = to_telso_values(build_home_model(store_, kNowMs));
  EXPECT_EQ(v.items()[52].items().size(), 3u);
  EXPECT_EQ(v.items()[73].items().size(), by_owner.size());
}

TEST_F(HomeModelTest, SettingTextsAndLocales) {
  // Six locales are always offered. One that is not among them, such as "pt_BR", is put in front
  // and makes seven; "en_US" is already there and is not doubled.
  struct Case {
    std::string locale;
    size_t count;
    const char* first;
  } cases[] = {{"pt_BR", 7, "pt_BR"}, {"en_US", 6, "en_US"}, {"", 6, "en_US"}};
  for (const Case& c : cases) {
    store_.settings.locale_identifier = c.locale;
    HomeModel m = build_home_model(store_, kNowMs);
    ASSERT_EQ(m.locales.size(), c.count) << c.locale;
    EXPECT_EQ(m.locales[0].first, c.first);
  }
  store_.settings.hotkey = Hotkey::RightCommand;
  store_.settings.pill_dock = PillDock::Right;
  store_.settings.meeting_mode = MeetingMode::Automatic;
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.hotkey, "rightCommand");
  EXPECT_EQ(m.hotkey_symbol, "⌘");
  EXPECT_EQ(m.hotkey_label, "Right Command");
  EXPECT_EQ(m.pill_dock, "right");
  EXPECT_EQ(m.meeting_mode, "automatic");
  EXPECT_EQ(to_telso_values(m).items()[29].items().size(), 6u);
}

// The chosen microphone is not among the connected ones. It must stay the selection and remain
// visible in the list, or the setting would seem to have changed when a device is unplugged.
TEST_F(HomeModelTest, MicrophonesAndIntegrations) {
  store_.microphones = {InputDevice{"usb-1", "USB Mic", DeviceTransport::Usb}};
  store_.settings.microphone = MicrophonePreference{"desk-2", "Desk Mic"};
  // The statuses are held by position, in the order of the integrations: index 1 is the second
  // agent, index 2 the third.
  store_.agent_statuses.fill(AgentStatus::NotConnected);
  store_.agent_statuses[1] = AgentStatus::ConnectedElsewhere;
  store_.agent_statuses[2] = AgentStatus::Missing;
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.microphone_uid, "desk-2");
  EXPECT_TRUE(m.microphone_unavailable);
  ASSERT_EQ(m.microphones.size(), 2u);
  // The missing device is added behind the connected one, with its remembered name and a note.
  EXPECT_EQ(m.microphones[1].second, "Desk Mic (unavailable)");
  ASSERT_EQ(m.integrations.size(), 5u);
  EXPECT_EQ(m.integrations[0], (IntegrationView{"claudeCode", "Claude Code", "notConnected",
                                                "Not connected", false, true, "Install"}));
  EXPECT_TRUE(m.integrations[1].cli_connected);
  // An agent connected elsewhere counts as connected, yet can still be installed again; a missing
  // one, below, offers no action.
  EXPECT_EQ(m.integrations[1].button, "Reinstall");
  EXPECT_FALSE(m.integrations[2].actionable);
  telso::Value v = to_telso_values(m);
  EXPECT_EQ(v.items()[83].items()[0].items().size(), 7u);
  EXPECT_TRUE(v.items()[27].as_bool());
}

TEST_F(HomeModelTest, DictationsSuggestionsAndProblems) {
  HistoryEntry edited;
  edited.id = id_of(kIdA);
  edited.date = CfDate{kNow - 120};
  edited.app = "Mail";
  edited.raw = "helo";
  edited.text = "Hello";
  HistoryEntry failed;
  failed.id = id_of(kIdB);
  failed.date = CfDate{kNow};
  failed.raw = "x";
  failed.error = "";
  store_.history = {edited, failed};
  // "Once" was seen a single time and is left out. The rest go by count, then by the later date:
  // Brio with 4, then Zed before Tolk, both with 2 but dated 9 and 1.
  store_.suggestions = {{"Once", 1, CfDate{5}},
                        {"Tolk", 2, CfDate{1}},
                        {"Zed", 2, CfDate{9}},
                        {"Brio", 4, CfDate{0}}};
  // The byte 0xFF never occurs in UTF-8, so the second name cannot be shown as text and a fixed
  // name stands in for it. Of the first path only the file name is shown.
  store_.action_problems = {{"/a/Actions/bad.json", "bad key"}, {"/a/Actions/\xff.json", "x"}};
  // Blank lines are dropped and spaces and tabs trimmed, which leaves two entries.
  store_.settings.dictionary_text = "  Tolk \n\n\tBrio";
  HomeModel m = build_home_model(store_, kNowMs);
  ASSERT_EQ(m.dictations.size(), 2u);
  // `raw` and `text` differ, so the row is marked as edited and shows the corrected text. The
  // search text holds both spellings and the application in lower case, so either spelling finds
  // it.
  EXPECT_EQ(m.dictations[0], (DictationRowView{std::string(kIdA), "helo", "Hello", "Hello", true,
                                               "2 min ago", "Mail", false, "", "hello helo mail"}));
  EXPECT_FALSE(m.dictations[1].has_error);
  // Without a final text the row falls back to the dictated one.
  EXPECT_EQ(m.dictations[1].display_text, "x");
  EXPECT_EQ(m.dictionary_suggestions,
            (std::vector<DictionarySuggestionView>{
                {"brio", "Brio", 4}, {"zed", "Zed", 2}, {"tolk", "Tolk", 2}}));
  EXPECT_EQ(m.dictionary_lines, (Names{"Tolk", "Brio"}));
  EXPECT_EQ(m.invalid_action_files[0],
            (std::pair<std::string, std::string>{"bad.json", "bad key"}));
  EXPECT_EQ(m.invalid_action_files[1].first, "invalid.json");
  telso::Value v = to_telso_values(m);
  ASSERT_TRUE(v.items()[65].is_optional());
  EXPECT_EQ(v.items()[69].items().size(), 2u);
  EXPECT_EQ(v.items()[69].items()[0].items().size(), 10u);
}

// The access code may leave the model at one position only, and the tunnel secret at none. A new
// field that copies either of them elsewhere fails here with the number of its position.
TEST_F(HomeModelTest, AccessCodeOnlyAtItsPositionAndNoSecret) {
  store_.settings.remote_mcp_access_code = "code-4411";
  store_.settings.remote_mcp_tunnel_secret = "secret-9925";
  store_.settings.remote_mcp_port = 0;
  telso::Value v = to_telso_values(build_home_model(store_, kNowMs));
  // A port of 0 stands for the default.
  EXPECT_EQ(v.items()[93].as_text(), "8787");
  // Every text at every depth of every position.
  std::function<void(const telso::Value&, size_t)> scan = [&](const telso::Value& item, size_t i) {
    if (item.is_text()) {
      EXPECT_EQ(item.as_text().find("secret-9925"), std::string_view::npos) << i;
      if (i != 96) {
        EXPECT_EQ(item.as_text().find("code-4411"), std::string_view::npos) << i;
      }
    } else if (item.is_list() || item.is_record()) {
      for (const telso::Value& inner : item.items()) scan(inner, i);
    }
  };
  for (size_t i = 0; i < kHomeModelValues; ++i) scan(v.items()[i], i);
  // Without this check the scan would also pass if the code were absent altogether.
  EXPECT_EQ(v.items()[96].as_text(), "code-4411");
}

// Pins the kind of value at each position, so an insertion or a swap between different kinds is
// caught even where no other test reads that position. Two neighbours of the same kind can still
// trade places unnoticed.
TEST_F(HomeModelTest, EveryPositionHasItsType) {
  // T text, B bool, N number, L list, O optional, R record.
  const char kinds[] =
      "TTTTTBTBTTTTTLBBBBBTTTTTTTLBTLBTBBTTBNTL"  // 0-39
      "TTTTTTTTBTNNLOTTTTTTLLTTTOLLLLLLLLLLLLLL"  // 40-79
      "LTTLTTTTBTLBBTTTTTTBNTRRNNT";              // 80-106
  // `sizeof` counts the closing null character, hence the minus 1. A value added to the model
  // without a letter here stops the build.
  static_assert(sizeof kinds - 1 == kHomeModelValues);
  telso::Value v = to_telso_values(build_home_model(store_, kNowMs));
  // Must be an ASSERT: with fewer values the loop would read past the end.
  ASSERT_EQ(v.items().size(), kHomeModelValues);
  for (size_t i = 0; i < kHomeModelValues; ++i) {
    const telso::Value& item = v.items()[i];
    const bool ok = (kinds[i] == 'T' && item.is_text()) || (kinds[i] == 'B' && item.is_bool()) ||
                    (kinds[i] == 'N' && item.is_number()) || (kinds[i] == 'L' && item.is_list()) ||
                    (kinds[i] == 'O' && item.is_optional()) ||
                    (kinds[i] == 'R' && item.is_record());
    EXPECT_TRUE(ok) << "position " << i << " should be " << kinds[i];
  }
  // The overlay and pill records: 6 + 5 bars + 8 values, and 10 + 5 bars + 1.
  EXPECT_EQ(v.items()[102].items().size(), 19u);
  EXPECT_EQ(v.items()[103].items().size(), 16u);
}

TEST_F(HomeModelTest, PermissionsGlobeKeyVersionAndDefaultMicrophone) {
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_TRUE(m.microphone_granted);
  EXPECT_FALSE(m.accessibility_granted);
  EXPECT_FALSE(m.all_permissions_granted);
  // Only accessibility changes, so it alone had held the combined answer back.
  desktop_.permissions = {true, true, true};
  EXPECT_TRUE(build_home_model(store_, kNowMs).all_permissions_granted);

  // Simulated answers replace the system's.
  store_.simulated_permissions = SimulatedPermissions{false, true, true, true};
  m = build_home_model(store_, kNowMs);
  EXPECT_FALSE(m.microphone_granted);
  EXPECT_TRUE(m.accessibility_granted);
  EXPECT_EQ(m.globe_key_state, "on");
  store_.simulated_permissions.globe_key = false;
  EXPECT_EQ(build_home_model(store_, kNowMs).globe_key_state, "off");

  // The system's state comes from the cache, whose refresh is queued once.
  store_.simulated_permissions = SimulatedPermissions{};
  // The builds above may have left a refresh waiting; running it fills the cache from this desktop
  // and makes the count below start at zero.
  queue_.run_pending();
  EXPECT_EQ(build_home_model(store_, kNowMs).globe_key_state, "other");
  // A second build while a refresh is waiting must not queue another; once that one has run, the
  // next build queues again.
  build_home_model(store_, kNowMs);
  EXPECT_EQ(queue_.pending(), 1u);
  EXPECT_EQ(queue_.run_pending(), 1u);
  build_home_model(store_, kNowMs);
  EXPECT_EQ(queue_.pending(), 1u);

  facts_.version = "2.4.1";
  facts_.update_service = true;
  facts_.install.location = InstallLocation::Translocated;
  // The last field marks the system's default device: the second is named although it is not first
  // in the list.
  store_.microphones = {InputDevice{"a", "USB", DeviceTransport::Usb, false},
                        InputDevice{"b", "Desk", DeviceTransport::Usb, true}};
  m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.app_version, "2.4.1");
  EXPECT_TRUE(m.update_service_started);
  EXPECT_EQ(m.install_location, "translocated");
  EXPECT_EQ(m.default_microphone_name, "Desk");
}

// `home_` is the whole search path of the fixture, so a file there is the only program that can be
// found.
TEST_F(HomeModelTest, NotesAgentLabelsAndLookup) {
  // A program "codex" on the search path.
  const std::string codex = home_.path() + "/codex";
  { std::ofstream(codex) << "#!/bin/sh\n"; }
  ::chmod(codex.c_str(), 0755);
  struct Case {
    const char* cli;
    const char* status;
  };
  // "Claude" with a capital is a custom program, since the names are matched exactly. Neighbouring
  // cases use different texts, so the lookup cache cannot answer one with the result of another.
  const Case cases[] = {{"codex", "Codex found"},
                        {"claude", "Claude Code not found"},
                        {"Claude", "Custom CLI not found"},
                        {"gemini", "Gemini CLI not found"},
                        {"ollama", "Ollama not found"}};
  for (const Case& c : cases) {
    store_.settings.summary_cli = c.cli;
    EXPECT_EQ(build_home_model(store_, kNowMs).summary_cli_status, c.status) << c.cli;
  }
  store_.summary_models = {
      SummaryModels{"ollama", {{"llama3", "Llama 3"}}, "1 model", true, false}};
  telso::Value v = to_telso_values(build_home_model(store_, kNowMs));
  ASSERT_EQ(v.items()[13].items().size(), 1u);
  EXPECT_EQ(v.items()[13].items()[0].items()[0].as_text(), "ollama");
  // The path through the values is: position 13, first agent, its models, first model, its label.
  EXPECT_EQ(v.items()[13].items()[0].items()[2].items()[0].items()[1].as_text(), "Llama 3");
}

// Clock and lookup are passed in, so the test moves time by hand and `looked` records each real
// lookup.
TEST(ProgramLookupCache, ReusedForTenSecondsWhileTheTextStays) {
  using namespace std::chrono;
  steady_clock::time_point now{seconds(100)};
  std::vector<std::string> looked;
  ProgramLookupCache cache([&] { return now; },
                           [&](std::string_view p) {
                             looked.emplace_back(p);
                             return p == "codex";
                           });
  EXPECT_TRUE(cache.found("codex"));
  now += seconds(3);
  EXPECT_TRUE(cache.found("codex"));
  EXPECT_FALSE(cache.found("claude"));  // another text: looked up at once
  // "claude" was looked up at 103 s; at 112.999 s the answer is 9.999 s old and is used again.
  now += milliseconds(9999);
  EXPECT_FALSE(cache.found("claude"));
  now -= seconds(50);  // a clock that went back keeps the answer
  EXPECT_FALSE(cache.found("claude"));
  // Now 122.999 s, almost 20 s after the lookup, so the program is looked up a second time.
  now += seconds(60);
  EXPECT_FALSE(cache.found("claude"));
  EXPECT_EQ(looked, (std::vector<std::string>{"codex", "claude", "claude"}));
}

// Each case sets one source of the address and clears the others, as the store and the facts
// persist through the loop. A custom address, an origin from the snapshot and a relay name are all
// brought to the same form: no doubled slash, no second path ending, and the relay's host in lower
// case without its old path.
TEST_F(HomeModelTest, RemoteAccessAddressesAndStates) {
  struct Case {
    bool custom;
    const char* public_url;
    const char* snapshot_origin;
    const char* slug;
    const char* url;
  };
  const Case cases[] = {
      {true, "  ", "", "", "http://127.0.0.1:8787/mcp"},
      {true, "https://me.example.com/mcp/", "", "", "https://me.example.com/mcp"},
      {false, "", "https://tunnel.example.net/", "", "https://tunnel.example.net/mcp"},
      {false, "", "", " https://My-Name.relay.sonvale.app/x ",
       "https://my-name.relay.sonvale.app/mcp"},
      {false, "", "", "", ""},
  };
  // The first case has no usable custom address and falls back to the local one, which shows the
  // default port.
  store_.settings.remote_mcp_port = 0;
  for (const Case& c : cases) {
    store_.settings.remote_mcp_use_custom_url = c.custom;
    store_.settings.remote_mcp_public_url = c.public_url;
    store_.settings.remote_mcp_tunnel_slug = c.slug;
    facts_.remote.public_origin = c.snapshot_origin;
    EXPECT_EQ(build_home_model(store_, kNowMs).remote_url, c.url) << c.public_url << c.slug;
  }
  facts_.remote.clients = {{"c1", "Claude", true}};
  facts_.remote.client_count = 1;
  facts_.remote.tunnel_up = true;
  facts_.remote.tunnel_status = "connecting";
  facts_.remote.message = "Relay name claimed.";
  HomeModel m = build_home_model(store_, kNowMs);
  // The snapshot already reports a tunnel that is up, but the setting decides first; only once it
  // is enabled does the tunnel's status come through.
  EXPECT_EQ(m.remote_state, "stopped");  // not enabled
  EXPECT_FALSE(m.remote_active);
  store_.settings.remote_mcp_enabled = true;
  m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.remote_state, "connecting");
  EXPECT_TRUE(m.remote_active);
  EXPECT_TRUE(m.remote_tunnel_up);
  EXPECT_EQ(m.remote_client_count, 1);
  EXPECT_EQ(m.remote_message, "Relay name claimed.");
  telso::Value v = to_telso_values(m);
  EXPECT_EQ(v.items()[90].items()[0].items()[1].as_text(), "Claude");
}

// The facts and the search path contradict the expected answers on purpose: version 9.9 is
// declared, no application is, and no program can be found. A fixed answer therefore cannot be
// mistaken for a real one.
TEST_F(HomeModelTest, AutomationModeFixedAnswers) {
  // Overrides the fixture's removal of the variable until the end of this test.
  testing::ScopedEnv agent("TELSO_AGENT", "");
  store_.settings.remote_mcp_enabled = true;
  facts_.version = "9.9";
  HomeModel m = build_home_model(store_, kNowMs);
  EXPECT_TRUE(m.summary_cli_found);
  EXPECT_EQ(m.app_version, "0.1.0");
  EXPECT_EQ(m.remote_state, "connected");
  ASSERT_EQ(m.installed_apps.size(), 6u);
  EXPECT_EQ(m.installed_apps[2], (platform::InstalledBundle{"com.apple.Notes", "Notes"}));
  EXPECT_EQ(m.shortcuts, (std::vector<std::string>{"Morning Standup", "Focus Mode"}));
}

TEST_F(HomeModelTest, VoiceCommandsInTheSnapshot) {
  // Without an application the action gets no scope and belongs to the group "Everywhere".
  auto entry = [](std::string name, std::optional<std::string> app, std::string phrase) {
    ActionEntry e;
    e.path = "/data/Actions/" + name + ".json";
    e.action.name = name;
    e.action.say = {phrase};
    if (app) e.action.when = ActionScope{app, std::nullopt};
    e.action.steps = {ActionStep::open_app("Notes")};
    return e;
  };
  facts_.apps = {{"org.example.Editor", "Editor"}};
  // The identifier differs from the installed one in case only and must still find the name
  // "Editor". This entry is stored first, yet its group comes after "Everywhere".
  store_.actions = {entry("Save", "org.example.editor", "save it"),
                    entry("Open", std::nullopt, "open notes")};
  // The same phrase as the stored "Open", so that the proposal has a collision to report.
  store_.proposed_actions = {entry("Also open", std::nullopt, "open notes")};
  HomeModel m = build_home_model(store_, kNowMs);
  ASSERT_EQ(m.voice_command_groups.size(), 2u);
  EXPECT_EQ(m.voice_command_groups[0].label, "Everywhere");
  EXPECT_EQ(m.voice_command_groups[1].label, "Editor");  // from the installed applications
  ASSERT_EQ(m.proposed_commands.size(), 1u);
  EXPECT_TRUE(m.proposed_commands[0].proposed);
  EXPECT_EQ(m.proposed_commands[0].collisions,
            ActionLibrary::collisions(store_.proposed_actions[0].action, store_.actions));
  EXPECT_FALSE(m.proposed_commands[0].collisions.empty());
  EXPECT_EQ(m.installed_apps, facts_.apps);
  EXPECT_EQ(m.new_command_count, 0);

  // Learned one second after the user last looked counts; at that very time not.
  store_.settings.learned_seen = CfDate{kNow - 60};
  store_.actions[0].action.learned = {"keep it"};
  store_.actions[0].modified = CfDate{kNow - 59};
  store_.actions[1].action.learned = {"show notes"};
  store_.actions[1].modified = CfDate{kNow - 60};
  m = build_home_model(store_, kNowMs);
  EXPECT_EQ(m.new_command_count, 1);
  telso::Value v = to_telso_values(m);
  EXPECT_EQ(v.items()[77].items().size(), 2u);
  EXPECT_EQ(v.items()[76].items()[0].items().size(), 17u);
  EXPECT_EQ(v.items()[79].items()[0].items()[1].as_text(), "Editor");
}

TEST_F(HomeModelTest, SeededScenarios) {
  struct Case {
    const char* scenario;
    const char* overlay_mode;
    bool command_mode;
    const char* pill_kind;
    const char* pill_source;
    bool accessibility;
  };
  // The "live" and "call_prompt" rows check the pill, the two overlay rows the dictation mode. The
  // fixture's desktop refuses accessibility, so where it is granted the answer comes from the
  // scenario.
  const Case cases[] = {
      {"firstrun", "idle", false, "", "", false},
      {"live", "idle", false, "recording", "Basia speaking", true},
      {"call_prompt", "idle", false, "call_prompt",
       "Record and summarize it? Let others know you're transcribing.", true},
      {"overlay_command", "listening", true, "", "", true},
      {"overlay_handsfree", "handsfree", false, "", "", true},
  };
  for (const Case& c : cases) {
    // A fresh store for each case, so nothing seeded by one scenario carries over to the next.
    store_ = SonvaleStore::create();
    ASSERT_TRUE(store_.seed_test_scenario(c.scenario, CfDate{kNow}).ok()) << c.scenario;
    store_.simulated_permissions.microphone = true;
    HomeModel m = build_home_model(store_, kNowMs);
    EXPECT_EQ(m.dictation_overlay.mode, c.overlay_mode) << c.scenario;
    EXPECT_EQ(m.dictation_overlay.command_mode, c.command_mode) << c.scenario;
    EXPECT_EQ(m.recording_pill.kind, c.pill_kind) << c.scenario;
    EXPECT_EQ(m.recording_pill.source, c.pill_source) << c.scenario;
    EXPECT_EQ(m.accessibility_granted, c.accessibility) << c.scenario;
    EXPECT_EQ(to_telso_values(m).items().size(), kHomeModelValues);
  }
}

}  // namespace
}  // namespace sonvale
