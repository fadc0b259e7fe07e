/*
 * Seeds a store with named test scenarios and checks both the store in memory and the files it
 * leaves behind. The fixture points SONVALE_DATA_DIR at a temporary folder and captures main-queue
 * work; seeded() loads that folder, applies a scenario at a fixed time and hands back the store.
 * Reloading from the same folder then shows what survived on disk. The later cases cover refusals,
 * which must come before any file is touched, and the store that has no folder to write to.
 */
#include "data/store/scenario_seeder.h"

#include <gtest/gtest.h>

#include "data/store/store.h"
#include "data/store/testing/store_fixtures.h"
#include "platform/main_queue.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;
namespace fs = std::filesystem;

constexpr CfDate kNow{800000000};

class SeederTest : public StoreDirTest {
 protected:
  // The base class is complete before the members are initialised, so dir() can already be used
  // for seeding_.
  SeederTest() : seeding_("SONVALE_DATA_DIR", dir().string()) {
    previous_ = platform::set_main_queue(&queue_);
  }
  ~SeederTest() override { platform::set_main_queue(previous_); }

  // Loads whatever the folder holds and seeds over it, so repeated calls in one test also replace
  // the previous scenario's files. Failures are reported with EXPECT because a function that
  // returns a value cannot use ASSERT; the store is returned even then.
  SonvaleStore seeded(std::string_view name) {
    SonvaleStore store = SonvaleStore::load(dir());
    auto result = store.seed_test_scenario(name, kNow);
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error());
    if (result.ok()) {
      EXPECT_EQ(*result, name);
    }
    return store;
  }

  ScopedEnv seeding_;
  platform::ManualMainQueue queue_;
  platform::MainQueue* previous_ = nullptr;
};

// Runs the scenarios one after another in the same folder, without clearing it in between.
// Meetings are not compared, because loading closes the open recording of the live scenario and so
// changes it.
TEST_F(SeederTest, EveryScenarioIsWrittenAndReadsBack) {
  for (std::string_view name : seed_scenario_names()) {
    SonvaleStore store = seeded(name);
    EXPECT_EQ(store.splash_visible, name == "splash") << name;
    EXPECT_EQ(store.agent_statuses[0], AgentStatus::Connected) << name;
    EXPECT_EQ(store.agent_statuses[1], AgentStatus::NotConnected) << name;
    ASSERT_EQ(store.microphones.size(), 1u);
    EXPECT_EQ(store.microphones[0].uid, "test-usb");
    SonvaleStore reloaded = SonvaleStore::load(dir());
    EXPECT_EQ(reloaded.settings, store.settings) << name;
    EXPECT_EQ(reloaded.folders, store.folders) << name;
    EXPECT_EQ(reloaded.history, store.history) << name;
    EXPECT_EQ(reloaded.suggestions, store.suggestions) << name;
    // Must stop here on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(reloaded.actions.size(), store.actions.size()) << name;
    for (size_t i = 0; i < store.actions.size(); ++i) {
      EXPECT_EQ(reloaded.actions[i].path, store.actions[i].path);
      EXPECT_EQ(reloaded.actions[i].action, store.actions[i].action);
    }
    EXPECT_TRUE(reloaded.action_problems.empty()) << name;
  }
}

TEST_F(SeederTest, EmptyAndFirstRunWriteOnlyTheEmptyFiles) {
  put("Meetings/" + meeting_file_name(id_of(kIdA)), meeting_json(meeting(kIdA, "old", 1)));
  SonvaleStore store = seeded("firstrun");
  EXPECT_FALSE(store.simulated_permissions.accessibility);
  EXPECT_FALSE(store.simulated_permissions.input_monitoring);
  EXPECT_EQ(store.simulated_permissions.microphone, true);
  // The comparison depends on order: files() lists names in byte order, which puts the capital M
  // before the lower-case names.
  EXPECT_EQ(files(), (std::vector<std::string>{"Meetings/folders.json", "history.json",
                                               "settings.json", "suggestions.json"}));
  EXPECT_EQ(get("history.json"), "[]");
  EXPECT_EQ(get("Meetings/folders.json"), "[]");
  EXPECT_EQ(get("suggestions.json"), R"({"suggestions":[],"dismissed":[]})");
  seeded("empty");
  EXPECT_EQ(files().size(), 4u);
}

// The meetings are checked on a reloaded store, so their order comes from the load and not from
// the order in which the scenario added them.
TEST_F(SeederTest, PopulatedReloadsNewestFirst) {
  seeded("populated");
  SonvaleStore reloaded = SonvaleStore::load(dir());
  ASSERT_EQ(reloaded.meetings.size(), 3u);
  EXPECT_EQ(reloaded.meetings[0].title, "Kestrel Release Go-Ahead");
  EXPECT_EQ(reloaded.meetings[1].title, "Design Critique");
  EXPECT_EQ(reloaded.meetings[2].title, "Systems Engineer Debrief");
  EXPECT_EQ(reloaded.meetings[0].starred, true);
  EXPECT_EQ(reloaded.folders, (Names{"Hiring", "Product"}));
  EXPECT_EQ(reloaded.settings.dictionary_text, "Kestrel\nBasha -> Basia\nPriya");
  EXPECT_EQ(reloaded.proposed_actions.size(), 1u);
  EXPECT_TRUE(has("Actions/Proposed/search-hacker-news.json"));
}

// A live scenario leaves a recording without an end on disk. The next load treats it like a
// recording cut off by a crash: it gets an end 40 s after its start and a summary error.
TEST_F(SeederTest, LiveIsClosedAsInterruptedOnTheNextLoad) {
  SonvaleStore store = seeded("live");
  ASSERT_TRUE(store.live.meeting);
  EXPECT_FALSE(store.live.meeting->ended_at);
  EXPECT_EQ(store.live.phase, RecordingPhase::Recording);
  EXPECT_EQ(store.meetings.size(), 4u);
  SonvaleStore reloaded = SonvaleStore::load(dir());
  auto live = std::find_if(reloaded.meetings.begin(), reloaded.meetings.end(),
                           [](const Meeting& m) { return m.title == "Weekly Product Sync"; });
  // Stops before the iterator is dereferenced if the meeting was not found.
  ASSERT_NE(live, reloaded.meetings.end());
  EXPECT_DOUBLE_EQ(live->ended_at->seconds - live->started_at.seconds, 40);
  EXPECT_TRUE(live->summary_error);
}

TEST_F(SeederTest, HudScenarios) {
  SonvaleStore update = seeded("update");
  ASSERT_TRUE(update.notice);
  EXPECT_EQ(update.notice->message, "Sonvale 1.2.3 available");
  EXPECT_FALSE(update.announce_update);

  SonvaleStore prompt = seeded("call_prompt");
  ASSERT_TRUE(prompt.live.call_prompt);
  EXPECT_EQ(prompt.live.call_prompt->meeting_title, "Kestrel Launch Standup");
  EXPECT_EQ(prompt.live.call_prompt->app_name, "Zoom");
  ASSERT_TRUE(prompt.live.detected_call);

  SonvaleStore notice = seeded("overlay_notice");
  // The left side guards the right: command is looked at only when there is a notice.
  ASSERT_TRUE(notice.notice && notice.notice->command);
  EXPECT_EQ(notice.notice->command->action.steps[0].menu, (Names{"File", "Export as PDF\u2026"}));
  // The seeded command has to pass the same problem check as a voice action, not merely display
  // well.
  EXPECT_TRUE(notice.notice->command->action.problems().empty());

  SonvaleStore handsfree = seeded("overlay_handsfree");
  EXPECT_EQ(handsfree.mode, DictationMode::HandsFree);
  EXPECT_DOUBLE_EQ(handsfree.input_level, 0.54);
}

// Names are matched with their case, so "Populated" is unknown although "populated" exists.
// Neither the settings file nor the loaded settings may change.
TEST_F(SeederTest, UnknownNameIsRefusedBeforeAnythingChanges) {
  put("settings.json", R"({"summary_cli":"codex"})");
  SonvaleStore store = SonvaleStore::load(dir());
  auto result = store.seed_test_scenario("Populated", kNow);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Unknown scenario 'Populated'.");
  EXPECT_EQ(files(), (std::vector<std::string>{"settings.json"}));
  EXPECT_EQ(store.settings.summary_cli, "codex");
}

TEST_F(SeederTest, RefusesTheLiveApplicationSupportFolder) {
  // Hides the override set by the fixture for the rest of this test, so the folder below counts as
  // the live one.
  ScopedEnv unset("SONVALE_DATA_DIR", std::nullopt);
  const fs::path live = fs::path(root_ / "home") / "Library/Application Support/Sonvale";
  write_file((live / "settings.json").string(), "{}");
  SonvaleStore store = SonvaleStore::load(live);
  auto result = store.seed_test_scenario("empty", kNow);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Refusing to seed test scenario over live Application Support directory.");
  EXPECT_EQ(read_file((live / "settings.json").string()), "{}");
}

// A folder is refused either because it holds something the application would not have written or
// because of where it is. In the last three cases no file is planted: the home folder, its parent
// and the root are refused as such.
TEST_F(SeederTest, RefusesFoldersThatAreNotSonvaleData) {
  struct Case {
    const char* name;
    fs::path dir;
    const char* foreign;  // a file to plant, relative to the folder
  };
  const fs::path home = root_ / "home";
  const Case cases[] = {
      {"unrelated file", dir(), "notes.txt"},
      {"unrelated folder", dir(), "Photos/a.jpg"},
      {"unknown file in Meetings", dir(), "Meetings/readme.md"},
      {"JSON file in Meetings not named by a meeting id", dir(), "Meetings/0001.json"},
      {"lower-case meeting name", dir(), "Meetings/c3333333-3333-4333-8333-333333333333.json"},
      {"JSON file the application does not write", dir(), "notes.json"},
      {"temporary of a file the application does not write", dir(), "notes.json.tmp"},
      {"nested folder in Meetings", dir(), "Meetings/old/x.json"},
      {"home folder", home, nullptr},
      {"above the home folder", fs::path(root_.path()), nullptr},
      {"root", fs::path("/"), nullptr},
  };
  for (const auto& c : cases) {
    // Clears the file planted by the previous case, which would otherwise cause the next refusal
    // as well.
    fs::remove_all(dir());
    put("settings.json", "{}");
    if (c.foreign) write_file((c.dir / c.foreign).string(), "keep me");
    ScopedEnv target("SONVALE_DATA_DIR", c.dir.string());
    // The store is created and given its folder by hand, because loading would first read from
    // places such as the root.
    SonvaleStore store = SonvaleStore::create();
    store.data_dir = c.dir;
    auto result = store.seed_test_scenario("empty", kNow);
    ASSERT_FALSE(result.ok()) << c.name;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the reason after it open.
    EXPECT_EQ(result.error().rfind("Refusing to seed test scenario over ", 0), 0u)
        << result.error();
    if (c.foreign) {
      EXPECT_EQ(read_file((c.dir / c.foreign).string()), "keep me") << c.name;
    }
    EXPECT_TRUE(fs::exists(home)) << c.name;
    // Shows that the refusal came before any wiping, as seeding "empty" would have rewritten this
    // file.
    EXPECT_EQ(get("settings.json"), "{}") << c.name;
  }
}

// Leftovers the application or the system makes are no reason to refuse: temporaries and set-aside
// copies of its own files, hidden files and proposed actions. A temporary counts by the name it
// belongs to, so settings.json.tmp passes where notes.json.tmp is refused.
TEST_F(SeederTest, OwnFilesOnlyAreWiped) {
  put("settings.json.tmp", "x");
  put("history.json.corrupt", "[");
  put("Actions/.candidates.json", "[]");
  put("Actions/Proposed/x.json", "{}");
  put("Meetings/.DS_Store", "");
  put("remote_mcp_oauth.json", "{}");
  EXPECT_EQ(wipe_refusal(dir(), std::string(root_ / "home")), std::nullopt);
  seeded("empty");
  EXPECT_EQ(files().size(), 4u);
  // A missing folder is simply made.
  fs::remove_all(dir());
  seeded("empty");
  EXPECT_EQ(files().size(), 4u);
}

// The store's own data_dir decides, not the environment variable, which the fixture has still set.
// Actions need a path even in memory, so they get one under /mem, a folder that is not created.
TEST_F(SeederTest, WithoutADataDirectoryNothingIsWritten) {
  SonvaleStore store = SonvaleStore::create();
  auto result = store.seed_test_scenario("populated", kNow);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(store.actions[0].path.parent_path(), fs::path("/mem/Actions"));
  EXPECT_FALSE(fs::exists("/mem"));
  EXPECT_EQ(store.meetings.size(), 3u);
}

}  // namespace
}  // namespace sonvale
