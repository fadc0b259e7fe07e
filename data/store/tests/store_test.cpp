/*
 * Covers the store from choosing its folder to loading, changing and saving it. Loading reads
 * settings, history, suggestions, folders, meetings and voice actions, then repairs what an
 * interrupted run left: open recordings are closed, empty ones deleted and unreadable history set
 * aside. Writers change one file or all of them, and do nothing on disk when the store has no data
 * directory. Most cases plant files in a temporary folder, load it, and compare memory with the
 * disk or with a second load. The last ones cover the live transcript and finding a meeting by
 * part of its id.
 */
#include "data/store/store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/model/data_directory.h"
#include "data/model/folder_list.h"
#include "data/store/testing/store_fixtures.h"
#include "support/testing/odd_files.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;
namespace fs = std::filesystem;

// ---- The data directory rule ----

TEST(DataDirectory, OverrideIsTrimmedAndBlankIsIgnored) {
  // Fixes the home folder so that the fallback path is known on any machine.
  ScopedEnv home("HOME", "/Users/ana");
  struct Case {
    std::optional<std::string> env;
    std::optional<fs::path> expected;
  };
  // Trimming takes spaces and tabs from both ends but keeps the space inside "sonvale data". A
  // value that is blank after trimming counts as unset, and so does one with the byte 0xff, which
  // cannot occur in UTF-8.
  const Case cases[] = {
      {"  /tmp/sonvale data \t", fs::path("/tmp/sonvale data")},
      {"/srv/x", fs::path("/srv/x")},
      {" \t ", std::nullopt},
      {"", std::nullopt},
      {"/srv/\xff", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env("SONVALE_DATA_DIR", c.env);
    EXPECT_EQ(data_directory_override(), c.expected) << c.env.value_or("(unset)");
    // Both programs meet on the same folder.
    EXPECT_EQ(shared_data_directory(),
              c.expected.value_or("/Users/ana/Library/Application Support/Sonvale"));
    EXPECT_EQ(app_data_directory(std::nullopt, false), shared_data_directory());
  }
}

// The order of precedence is the override, then for automation the host's folder, then nothing. An
// automated run without either gets no folder even though HOME is set, so it does not fall back to
// the user's own data. Outside automation the host's folder is ignored.
TEST(DataDirectory, AutomationUsesTheHostFolderOrNone) {
  ScopedEnv env("SONVALE_DATA_DIR", std::nullopt);
  ScopedEnv home("HOME", "/Users/ana");
  EXPECT_EQ(app_data_directory(fs::path("/host/Support"), true), fs::path("/host/Support/Sonvale"));
  EXPECT_EQ(app_data_directory(std::nullopt, true), std::nullopt);
  EXPECT_EQ(app_data_directory(fs::path("/host/Support"), false),
            fs::path("/Users/ana/Library/Application Support/Sonvale"));
  ScopedEnv set("SONVALE_DATA_DIR", "/override");
  EXPECT_EQ(app_data_directory(std::nullopt, true), fs::path("/override"));
}

TEST(DataDirectory, NoHomeVariableFallsBackToTheUserDatabaseNotTmp) {
  ScopedEnv env("SONVALE_DATA_DIR", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  auto dir = shared_data_directory();
  ASSERT_TRUE(dir.has_value());
  // The real path depends on the account running the test, so only its last part and what it must
  // not start with are checked.
  EXPECT_EQ(dir->string().rfind("/tmp/", 0), std::string::npos) << *dir;
  EXPECT_EQ(dir->filename(), "Sonvale");
}

// ---- Creating and loading ----

using StoreLoad = StoreDirTest;

// Apart from data_dir, loading an empty folder must equal create(), and it must not write default
// files.
TEST_F(StoreLoad, EmptyDirectoryGivesTheCreatedStoreAndTouchesNothing) {
  fs::create_directories(dir());
  SonvaleStore loaded = SonvaleStore::load(dir());
  SonvaleStore created = SonvaleStore::create();
  EXPECT_EQ(loaded.data_dir, dir());
  EXPECT_EQ(loaded.settings, created.settings);
  EXPECT_TRUE(loaded.meetings.empty());
  EXPECT_TRUE(loaded.history.empty());
  EXPECT_TRUE(loaded.actions.empty());
  EXPECT_EQ(loaded.summary_models, created.summary_models);
  EXPECT_TRUE(files().empty());
}

// Creation depends on the environment at that moment. Normally microphone and globe key are not
// granted and the second provider has no models and an empty caption; under automation both are
// granted and the model list is filled in.
TEST_F(StoreLoad, CreationValues) {
  SonvaleStore store = SonvaleStore::create();
  EXPECT_FALSE(store.data_dir);
  EXPECT_TRUE(store.splash_visible);
  EXPECT_EQ(store.speech_status, "Speech model ready");
  for (AgentStatus s : store.agent_statuses) EXPECT_EQ(s, AgentStatus::NotConnected);
  ASSERT_EQ(store.summary_models.size(), 4u);
  EXPECT_EQ(store.summary_models[0].provider, "claude");
  EXPECT_EQ(store.summary_models[0].models.size(), 3u);
  EXPECT_TRUE(store.summary_models[1].models.empty());
  EXPECT_EQ(store.summary_models[1].caption, "");
  EXPECT_FALSE(store.simulated_permissions.microphone);
  EXPECT_FALSE(store.simulated_permissions.globe_key);
  EXPECT_TRUE(store.simulated_permissions.accessibility);

  // Takes effect from here on, so the store created above is the ordinary one and the next is the
  // automated one.
  ScopedEnv agent("TELSO_AGENT", "");
  SonvaleStore automated = SonvaleStore::create();
  EXPECT_EQ(automated.simulated_permissions.microphone, true);
  EXPECT_EQ(automated.simulated_permissions.globe_key, true);
  EXPECT_EQ(automated.summary_models[1].models,
            (std::vector<SummaryModel>{{"gpt-5.4", "GPT-5.4"}}));
  // One model uses the singular and three the plural.
  EXPECT_EQ(automated.summary_models[1].caption, "1 model");
  EXPECT_EQ(automated.summary_models[0].caption, "3 models");
  EXPECT_TRUE(automated.summary_models[3].ready);
}

TEST_F(StoreLoad, ReadsEveryFileAndOrdersMeetingsNewestFirst) {
  // The 25 words matter: a short recording with fewer than 20 would be deleted by the load.
  Meeting a = finished(kIdA, "Older", 1000, {me(0, words(25))});
  Meeting b = finished(kIdB, "Newer", 5000, {me(0, words(25))});
  put("Meetings/" + meeting_file_name(a.id), meeting_json(a));
  put("Meetings/" + meeting_file_name(b.id), meeting_json(b));
  put("Meetings/folders.json", R"(["Product","Hiring","Product"])");
  put("settings.json", R"({"summary_cli":"codex","pill_dock":"top"})");
  put("history.json",
      R"([{"id":"D1111111-1111-4111-8111-111111111111","date":10,"app":"Mail","raw":"hi"}])");
  put("suggestions.json",
      R"({"suggestions":[{"word":"Kestrel","count":2,"lastSeen":5}],"dismissed":["b","a","b"]})");
  const auto before = files();

  SonvaleStore store = SonvaleStore::load(dir());
  ASSERT_EQ(store.meetings.size(), 2u);
  EXPECT_EQ(store.meetings[0].title, "Newer");
  EXPECT_EQ(store.meetings[1].title, "Older");
  // Folders keep their order and duplicates as written, while the dismissed words below go into a
  // set, which sorts them and drops the second "b".
  EXPECT_EQ(store.folders, (Names{"Product", "Hiring", "Product"}));
  EXPECT_EQ(store.settings.summary_cli, "codex");
  EXPECT_EQ(store.settings.pill_dock, PillDock::Top);
  ASSERT_EQ(store.history.size(), 1u);
  EXPECT_EQ(store.history[0].app, "Mail");
  ASSERT_EQ(store.suggestions.size(), 1u);
  EXPECT_EQ(store.dismissed_suggestions, (std::set<std::string>{"a", "b"}));
  // Nothing here needs repair, so the load must leave the list of files as it was.
  EXPECT_EQ(files(), before);
}

// A meeting is read from a visible .json file directly inside Meetings. The hidden file, the text
// file and the one in a subfolder all hold valid meetings, so it is the name or place that
// excludes them, not the content.
TEST_F(StoreLoad, OnlyMeetingFilesAreReadAsMeetings) {
  Meeting a = finished(kIdA, "Real", 1000, {me(0, words(25))});
  put("Meetings/" + meeting_file_name(a.id), meeting_json(a));
  Meeting hidden = finished(kIdB, "Hidden", 2000, {me(0, words(25))});
  put("Meetings/.draft.json", meeting_json(hidden));
  put("Meetings/notes.txt", meeting_json(hidden));
  put("Meetings/folders.json", R"(["x"])");
  put("Meetings/broken.json", "{");
  fs::create_directories(at("Meetings/sub.json"));
  put("Meetings/sub.json/" + meeting_file_name(hidden.id), meeting_json(hidden));

  SonvaleStore store = SonvaleStore::load(dir());
  ASSERT_EQ(store.meetings.size(), 1u);
  EXPECT_EQ(store.meetings[0].title, "Real");
  EXPECT_TRUE(has("Meetings/broken.json"));  // skipped, left on disk
}

// A FIFO, a device, a socket, a folder or a huge file where a stored file
// should be is passed over at once (never waited on or read into memory):
// the other files are still loaded, history is set aside as when corrupt.
TEST_F(StoreLoad, StoredFilesThatAreNotRegularFilesArePassedOver) {
  using support::testing::OddFile;
  // The name is a proper meeting file name, so the file is passed over for its type and not for
  // what it is called.
  const std::string odd_meeting = "Meetings/C3333333-3333-4333-8333-333333333333.json";
  for (OddFile kind : support::testing::odd_files()) {
    const std::string what = support::testing::odd_file_name(kind);
    std::filesystem::remove_all(dir());
    // The readable meeting and the proposed action show that a bad neighbour in the same folder
    // does not stop the rest from loading.
    Meeting a = finished(kIdA, "Readable", 1000, {me(0, words(25))});
    put("Meetings/" + meeting_file_name(a.id), meeting_json(a));
    put("Actions/Proposed/p.json", R"({"name":"p","say":["p it"],"steps":[{"open_app":"Zoom"}]})");
    for (const std::string& name :
         {odd_meeting, std::string("settings.json"), std::string("history.json"),
          std::string("suggestions.json"), std::string("Meetings/folders.json"),
          std::string("Actions/o.json"), std::string("Actions/Proposed/o.json")}) {
      ASSERT_TRUE(support::testing::make_odd_file(kind, at(name))) << what << " " << name;
    }
    SonvaleStore store = SonvaleStore::load(dir());
    ASSERT_EQ(store.meetings.size(), 1u) << what;
    EXPECT_EQ(store.meetings[0].title, "Readable");
    // Unreadable settings fall back to the defaults.
    EXPECT_EQ(store.settings, AppSettingsState{}) << what;
    EXPECT_TRUE(store.history.empty()) << what;
    EXPECT_TRUE(has("history.json.corrupt")) << what;
    ASSERT_EQ(store.proposed_actions.size(), 1u) << what;
    EXPECT_EQ(store.proposed_actions[0].action.name, "p");
    EXPECT_TRUE(store.actions.empty()) << what;
  }
}

// A meeting without an end was still recording when the program stopped. Its end is computed from
// the transcript: start 1000 plus the last line at 42.5 plus 5 gives 1047.5. The two lines hold 24
// words, enough for the recording to be kept.
TEST_F(StoreLoad, InterruptedRecordingsAreClosedAndWritten) {
  Meeting open = meeting(kIdA, "Open", 1000);
  open.lines = {me(3, words(12)), others(42.5, words(12))};
  put("Meetings/" + meeting_file_name(open.id), meeting_json(open));

  SonvaleStore store = SonvaleStore::load(dir());
  ASSERT_EQ(store.meetings.size(), 1u);
  EXPECT_EQ(store.meetings[0].ended_at, CfDate{1047.5});
  EXPECT_EQ(store.meetings[0].summary_error,
            "Recording was interrupted. The transcript up to that point was saved.");
  auto reread = read_meeting(get("Meetings/" + meeting_file_name(open.id)));
  ASSERT_TRUE(reread.ok());
  // The repair is written during the load, so a further start finds the meeting already closed.
  EXPECT_EQ(*reread, store.meetings[0]);
}

// A finished recording is dropped when it says too little, unless it is starred or a note. Words
// are added up over all lines and speakers: 10 + 9 = 19 is too few, 10 + 10 = 20 is enough. The
// starred meeting stays without a single line, and the note with one word.
TEST_F(StoreLoad, EmptyRecordingsAreRemovedWithTheirFiles) {
  struct Case {
    std::string_view id;
    Meeting meeting;
    bool kept;
  };
  // Shows the order of the two repairs: the recording has to be closed before it can be judged
  // empty.
  Meeting no_lines = meeting(kIdA, "Interrupted, no lines", 1000);  // closed, then empty
  Meeting starred = finished(kIdB, "Starred", 1000, {});
  starred.starred = true;
  Meeting note = finished(kIdC, "Note", 1000, {me(0, "one")}, 5);
  note.kind = MeetingKind::Note;
  Meeting short19 = finished("D0000000-0000-4000-8000-000000000004", "19 words", 1000,
                             {me(0, words(10)), others(4, words(9))}, 59.9);
  Meeting short20 = finished("E0000000-0000-4000-8000-000000000005", "20 words", 1000,
                             {me(0, words(10)), others(4, words(10))}, 59.9);
  const Case cases[] = {
      {kIdA, no_lines, false},
      {kIdB, starred, true},
      {kIdC, note, true},
      {"D0000000-0000-4000-8000-000000000004", short19, false},
      {"E0000000-0000-4000-8000-000000000005", short20, true},
  };
  for (const auto& c : cases)
    put("Meetings/" + meeting_file_name(c.meeting.id), meeting_json(c.meeting));

  SonvaleStore store = SonvaleStore::load(dir());
  for (const auto& c : cases) {
    bool listed = std::any_of(store.meetings.begin(), store.meetings.end(),
                              [&](const Meeting& m) { return m.id == c.meeting.id; });
    EXPECT_EQ(listed, c.kept) << c.meeting.title;
    // List and disk must agree, otherwise a dropped recording would come back on the next load.
    EXPECT_EQ(has("Meetings/" + meeting_file_name(c.meeting.id)), c.kept) << c.meeting.title;
  }
}

// Starts are compared by a total order instead of plain less-than, which has no consistent place
// for NaN. NaN comes first, then 1, 0 and negative zero.
TEST_F(StoreLoad, EqualStartsKeepTheListingOrderAndNegativeZeroComesLast) {
  std::vector<Meeting> list = {meeting(kIdA, "zero", 0.0), meeting(kIdB, "negative zero", -0.0),
                               meeting(kIdC, "nan", std::numeric_limits<double>::quiet_NaN()),
                               meeting("D0000000-0000-4000-8000-000000000004", "one", 1)};
  sort_meetings(list);
  EXPECT_EQ(list[0].title, "nan");
  EXPECT_EQ(list[1].title, "one");
  EXPECT_EQ(list[2].title, "zero");
  EXPECT_EQ(list[3].title, "negative zero");

  std::vector<Meeting> same = {meeting(kIdA, "first", 5), meeting(kIdB, "second", 5),
                               meeting(kIdC, "third", 5)};
  // Equal starts need a stable sort, which leaves them in the order they were listed.
  sort_meetings(same);
  EXPECT_EQ(same[0].title, "first");
  EXPECT_EQ(same[2].title, "third");
}

// The broken file is renamed, replacing an older copy that was set aside before, so at most the
// latest one is kept. Until the next save there is no history.json at all, and that save leaves
// the copy alone.
TEST_F(StoreLoad, UnreadableHistoryIsSetAsideAndANewOneWritten) {
  put("history.json", "[");
  put("history.json.corrupt", "older");
  SonvaleStore store = SonvaleStore::load(dir());
  EXPECT_TRUE(store.history.empty());
  EXPECT_FALSE(has("history.json"));
  EXPECT_EQ(get("history.json.corrupt"), "[");
  store.save_history();
  EXPECT_EQ(get("history.json"), "[]");
  EXPECT_EQ(get("history.json.corrupt"), "[");
}

TEST_F(StoreLoad, VoiceActionsInFileNameByteOrder) {
  // A template filled in by text() below, not by a printf function. Each replace takes the first
  // "%s" still left: first the name, then the phrase.
  const std::string action = R"({"name":"%s","say":["%s"],"steps":[{"open_app":"Zoom"}]})";
  auto text = [&](const std::string& name) {
    std::string t = action;
    t.replace(t.find("%s"), 2, name);
    t.replace(t.find("%s"), 2, name + " phrase");
    return t;
  };
  put("Actions/a.json", text("lower"));
  put("Actions/B.json", text("upper"));
  put("Actions/.candidates.json", "[]");
  put("Actions/bad.json", R"({"name":"x"})");
  put("Actions/Proposed/p.json", text("proposed"));
  put("Actions/Proposed/worse.json", "nope");
  SonvaleStore store = SonvaleStore::load(dir());
  // Byte order puts "B.json" (0x42) before "a.json" (0x61), where an alphabetical order would do
  // the opposite.
  ASSERT_EQ(store.actions.size(), 2u);
  EXPECT_EQ(store.actions[0].action.name, "upper");
  EXPECT_EQ(store.actions[1].action.name, "lower");
  ASSERT_EQ(store.proposed_actions.size(), 1u);
  EXPECT_EQ(store.proposed_actions[0].action.name, "proposed");
  // Problems from both folders end up in one list, with Actions before Proposed. The hidden
  // candidates file is not an action and so not a problem either.
  ASSERT_EQ(store.action_problems.size(), 2u);
  EXPECT_EQ(store.action_problems[0].path.filename(), "bad.json");
  EXPECT_EQ(store.action_problems[1].path.filename(), "worse.json");
}

// A meeting file without an id keeps the id its file name gives, so saving
// rewrites that same file; a file named otherwise is replaced by the
// meeting's own file on save and deleted on removal, never left to come
// back as a second copy.
TEST_F(StoreLoad, MeetingsKeepTheFileTheyWereReadFrom) {
  // Cuts the id out of the written JSON. The check afterwards makes sure that no other "id" key
  // remains from which the load could take it.
  auto without_id = [](const Meeting& m) {
    std::string text = meeting_json(m);
    const std::string key = "\"id\":\"" + m.id.as_upper_string() + "\",";
    text.erase(text.find(key), key.size());
    support::expect(text.find("\"id\"") == std::string::npos, "id removed");
    return text;
  };
  Meeting named = finished(kIdA, "No id inside", 1000, {me(0, words(25))});
  put("Meetings/" + meeting_file_name(named.id), without_id(named));

  // This file has its id inside but a name that says nothing about it, the reverse of the one
  // above.
  Meeting stray = finished(kIdB, "Stray name", 2000, {me(0, words(25))});
  put("Meetings/copy of notes.json", meeting_json(stray));
  // Both the id and the spelling are tested here: the id must be read from a lower-case name,
  // while saving uses the upper-case one.
  const std::string lower = "c0000000-0000-4000-8000-000000000003.json";
  Meeting lowered = finished(kIdC, "Lower-case name", 3000, {me(0, words(25))});
  put("Meetings/" + lower, without_id(lowered));

  SonvaleStore store = SonvaleStore::load(dir());
  ASSERT_EQ(store.meetings.size(), 3u);
  // Newest first places the start of 3000 at index 0, 2000 at 1 and 1000 at 2.
  EXPECT_EQ(store.meetings[2].id, named.id);
  EXPECT_EQ(store.meetings[0].id, lowered.id);

  store.meetings[2].title = "Renamed";
  store.save_meeting(store.meetings[2]);
  store.save_meeting(store.meetings[0]);
  store.save_meeting(store.meetings[1]);
  // Exactly three files may remain. Saving replaced the two odd names instead of adding a second
  // file beside each.
  EXPECT_EQ(files(), (std::vector<std::string>{"Meetings/" + meeting_file_name(id_of(kIdA)),
                                               "Meetings/" + meeting_file_name(id_of(kIdB)),
                                               "Meetings/" + meeting_file_name(id_of(kIdC))}));

  SonvaleStore reloaded = SonvaleStore::load(dir());
  ASSERT_EQ(reloaded.meetings.size(), 3u);
  EXPECT_EQ(reloaded.meetings[2].title, "Renamed");

  // Removal takes the file the meeting was read from.
  put("Meetings/another name.json",
      meeting_json(finished(kIdA, "Again", 1000, {me(0, words(25))})));
  // Leaves "another name.json" as the one file for this id, so the removal below has to know where
  // the meeting was read from.
  fs::remove(at("Meetings/" + meeting_file_name(id_of(kIdA))));
  SonvaleStore third = SonvaleStore::load(dir());
  ASSERT_TRUE(third.remove_meeting(id_of(kIdA)).has_value());
  EXPECT_FALSE(has("Meetings/another name.json"));
  // A reload shows whether the meeting is really gone, since a file left behind would bring it
  // back as a third.
  EXPECT_EQ(SonvaleStore::load(dir()).meetings.size(), 2u);
}

// The removed meeting is handed back to the caller; an unknown id gives an empty result and leaves
// the list alone.
TEST_F(StoreLoad, RemoveMeetingOfAnUnknownIdChangesNothing) {
  SonvaleStore store = SonvaleStore::create();
  store.meetings = {meeting(kIdA, "a", 1)};
  EXPECT_FALSE(store.remove_meeting(id_of(kIdB)).has_value());
  EXPECT_EQ(store.meetings.size(), 1u);
  EXPECT_EQ(store.remove_meeting(id_of(kIdA))->title, "a");
  EXPECT_TRUE(store.meetings.empty());
}

// ---- Writers ----

using StoreWrites = StoreDirTest;

// The writers are called without a folder on purpose: they must do nothing on disk, yet
// upsert_meeting still adds to the list in memory.
TEST_F(StoreWrites, WithoutADataDirectoryNothingIsWritten) {
  SonvaleStore store = SonvaleStore::create();
  store.meetings = {meeting(kIdA, "a", 1)};
  store.history = {};
  store.save_all();
  store.save_settings();
  store.upsert_meeting(meeting(kIdB, "b", 2));
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_EQ(store.meetings.size(), 2u);
}

TEST_F(StoreWrites, ChangeWriteReloadCompare) {
  // The folder does not exist yet. Loading gives an empty store that knows its directory, and the
  // first save creates it.
  SonvaleStore store = SonvaleStore::load(dir());
  store.settings.dictionary_text = "Kestrel";
  store.save_settings();
  store.folders = {"Product"};
  store.save_folders();
  store.history = {
      HistoryEntry{id_of(kIdA), CfDate{10}, "Mail", "raw", std::string("text"), std::nullopt}};
  store.save_history();
  store.suggestions = {Suggestion{"Kubernetes", 3, CfDate{300}}};
  // The set keeps byte order, so the file lists "B" before "a" and "b".
  store.dismissed_suggestions = {"b", "B", "a"};
  store.save_suggestions();
  store.upsert_meeting(finished(kIdA, "Kept", 1000, {me(0, words(25))}));

  EXPECT_EQ(get("Meetings/folders.json"), R"(["Product"])");
  EXPECT_EQ(
      get("suggestions.json"),
      R"({"suggestions":[{"word":"Kubernetes","count":3,"lastSeen":300}],"dismissed":["B","a","b"]})");
  // Settings are written over several lines but without a newline at the end, unlike the compact
  // files above.
  EXPECT_EQ(get("settings.json").find('\n') != std::string::npos, true);
  EXPECT_NE(get("settings.json").back(), '\n');

  SonvaleStore reloaded = SonvaleStore::load(dir());
  EXPECT_EQ(reloaded.settings, store.settings);
  EXPECT_EQ(reloaded.folders, store.folders);
  EXPECT_EQ(reloaded.history, store.history);
  EXPECT_EQ(reloaded.suggestions, store.suggestions);
  EXPECT_EQ(reloaded.dismissed_suggestions, store.dismissed_suggestions);
  EXPECT_EQ(reloaded.meetings, store.meetings);
}

// Either secret alone must restrict the file to its owner. Without a secret it gets the usual
// permissions.
TEST_F(StoreWrites, SettingsWithSecretsAreOwnerOnly) {
  SonvaleStore store = SonvaleStore::load(dir());
  store.settings.remote_mcp_access_code = "123456";
  store.save_settings();
  EXPECT_EQ(mode_of(at("settings.json")), 0600);
  store.settings.remote_mcp_access_code.clear();
  // Removing the file makes the next save create it anew, so the mode checked is not influenced by
  // the earlier 0600.
  fs::remove(at("settings.json"));
  store.save_settings();
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // With the common mask 022 this is 0644.
  EXPECT_EQ(mode_of(at("settings.json")), 0666 & ~mask);
  store.settings.remote_mcp_tunnel_secret = "s";
  store.save_settings();
  // The file already exists with wider permissions here, so saving a secret must also tighten an
  // existing file.
  EXPECT_EQ(mode_of(at("settings.json")), 0600);
}

TEST_F(StoreWrites, UpsertInsertsOrReplacesAndKeepsTheOrder) {
  SonvaleStore store = SonvaleStore::load(dir());
  store.meetings = {meeting(kIdA, "a", 30), meeting(kIdB, "b", 20), meeting(kIdC, "c", 10)};
  // The start of 20 equals that of "b". The new meeting goes in front of it, giving a, d, b, c.
  store.upsert_meeting(meeting("D0000000-0000-4000-8000-000000000004", "d", 20));
  ASSERT_EQ(store.meetings.size(), 4u);
  EXPECT_EQ(store.meetings[1].title, "d");  // before the other meeting of the same start
  EXPECT_EQ(store.meetings[2].title, "b");

  Meeting moved = meeting(kIdC, "c moved", 40);
  // The id is already in the list, so the entry is replaced and the count stays at 4. Its new
  // start of 40 also moves it from the end to the front.
  store.upsert_meeting(moved);
  ASSERT_EQ(store.meetings.size(), 4u);
  EXPECT_EQ(store.meetings[0].title, "c moved");
  EXPECT_EQ(read_meeting(get("Meetings/" + meeting_file_name(moved.id)))->title, "c moved");
}

// Actions are saved back to the path they were loaded from, so the proposed one stays in Proposed.
// The store has no meetings, which is why Meetings holds just the folder list.
TEST_F(StoreWrites, SaveAllWritesEachActionToItsOwnFile) {
  put("Actions/one.json", R"({"name":"One","say":["one"],"steps":[{"open_app":"Zoom"}]})");
  put("Actions/Proposed/two.json",
      R"({"name":"Two","say":["two"],"steps":[{"open_url":"https://example.com"}]})");
  SonvaleStore store = SonvaleStore::load(dir());
  ASSERT_EQ(store.actions.size(), 1u);
  store.actions[0].action.learned = {"first"};
  store.save_all();
  EXPECT_EQ(files(), (std::vector<std::string>{"Actions/Proposed/two.json", "Actions/one.json",
                                               "Meetings/folders.json", "history.json",
                                               "settings.json", "suggestions.json"}));
  SonvaleStore reloaded = SonvaleStore::load(dir());
  EXPECT_EQ(reloaded.actions[0].action.learned, (Names{"first"}));
  EXPECT_EQ(reloaded.proposed_actions[0].action.name, "Two");
}

TEST_F(StoreWrites, AFailedWriteIsReportedAndMemoryKeepsTheChange) {
  // Loaded while the path is still free, so the trouble starts with the writes and not with the
  // load.
  SonvaleStore store = SonvaleStore::load(dir());
  // A folder where the meetings folder should be makes every meeting write
  // fail.
  put("Meetings", "not a folder");
  ::testing::internal::CaptureStderr();
  store.upsert_meeting(meeting(kIdA, "a", 1));
  store.save_folders();
  std::string err = ::testing::internal::GetCapturedStderr();
  // The change is made in memory whether or not the write succeeds, so the user does not lose it
  // during this run.
  EXPECT_EQ(store.meetings.size(), 1u);
  EXPECT_NE(
      err.find("could not write " + at("Meetings/" + meeting_file_name(id_of(kIdA))).string()),
      std::string::npos)
      << err;
  // Each failed write is reported with its own path and the system's error, and the first failure
  // does not prevent the second attempt.
  EXPECT_NE(err.find(at("Meetings/folders.json").string()), std::string::npos) << err;
  EXPECT_NE(err.find("(os error"), std::string::npos) << err;
}

TEST_F(StoreWrites, LiveTranscriptIsRebuiltIntoTheRecordingMeeting) {
  SonvaleStore store = SonvaleStore::load(dir());
  store.apply_live_transcript(true);  // nothing live: nothing happens
  EXPECT_TRUE(files().empty());

  // Dictionary replacements are applied while the lines are built, so the recognised words below
  // keep "Basha" and only the line's text says "Basia".
  store.settings.dictionary_text = "Basha -> Basia";
  Meeting live = meeting(kIdA, "Live", 100);
  store.live.meeting = live;
  store.live.conversation.call_words = {{"hello", 0.5, 0.9}, {"Basha", 1.0, 1.4}};
  // Both words count as final, and the latest time matches the end of the second. They come out as
  // one line.
  store.live.conversation.call_final_count = 2;
  store.live.conversation.latest_word_time = 1.4;
  store.live.speaking = {"Jonas"};
  // With false the live meeting is updated and nothing else: it does not enter the list and no
  // file is written.
  store.apply_live_transcript(false);
  ASSERT_EQ(store.live.meeting->lines.size(), 1u);
  EXPECT_EQ(store.live.meeting->lines[0].text, "hello Basia");
  EXPECT_EQ(store.live.meeting->lines[0].name, "Jonas");
  EXPECT_EQ(store.live.meeting->participants, (Names{"Jonas"}));
  EXPECT_TRUE(store.meetings.empty());
  EXPECT_TRUE(files().empty());

  store.live.speaking.clear();
  // With true the meeting is also put in the list and saved. The lines are built again from the
  // words, so the name disappears with the cleared speaker instead of staying from the previous
  // call.
  store.apply_live_transcript(true);
  EXPECT_EQ(store.live.meeting->lines[0].name, std::nullopt);
  ASSERT_EQ(store.meetings.size(), 1u);
  EXPECT_EQ(store.meetings[0], *store.live.meeting);
  EXPECT_EQ(read_meeting(get("Meetings/" + meeting_file_name(live.id)))->lines.size(), 1u);
}

// The space is added only between two non-empty parts, so one part alone has no space before or
// after it.
TEST(LiveRecording, TranscriptText) {
  struct Case {
    const char* committed;
    const char* partial;
    const char* text;
  };
  for (const Case& c :
       {Case{"", "", ""}, Case{"a b", "", "a b"}, Case{"", "c", "c"}, Case{"a b", "c", "a b c"}}) {
    LiveRecording live;
    live.committed_text = c.committed;
    live.partial_text = c.partial;
    EXPECT_EQ(live.transcript_text(), c.text);
  }
}

TEST(ResolveMeetingId, WholeIdsThenPrefixesLiveFirst) {
  SonvaleStore store = SonvaleStore::create();
  store.meetings = {meeting("AB000000-0000-4000-8000-000000000001", "first", 2),
                    meeting("AB100000-0000-4000-8000-000000000002", "second", 1)};
  struct Case {
    std::string reference;
    std::optional<std::string> id;
  };
  // References are trimmed and matched without regard to case. "ab" fits both meetings and takes
  // the first in the list, "ab1" just the second. A whole id is accepted in braces and returned
  // even though no such meeting exists. A reference of blanks, including the no-break space, must
  // find nothing rather than act as an empty prefix that fits everything.
  const Case cases[] = {
      {"  ab1 ", "AB100000-0000-4000-8000-000000000002"},
      {"ab", "AB000000-0000-4000-8000-000000000001"},
      {"{9f000000-0000-4000-8000-00000000000a}", "9F000000-0000-4000-8000-00000000000A"},
      {"zz", std::nullopt},
      {" \u00A0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = store.resolve_meeting_id(c.reference);
    EXPECT_EQ(id ? std::optional<std::string>(id->as_upper_string()) : std::nullopt, c.id)
        << c.reference;
  }
  // The recording in progress is looked at before the list, so "ab" now gives its id although the
  // earlier match is still there.
  store.live.meeting = meeting("AB200000-0000-4000-8000-000000000003", "live", 3);
  EXPECT_EQ(store.resolve_meeting_id("ab")->as_upper_string(),
            "AB200000-0000-4000-8000-000000000003");
}

}  // namespace
}  // namespace sonvale
