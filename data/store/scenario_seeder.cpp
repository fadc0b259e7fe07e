// SonvaleStore::seed_test_scenario: the fixed demonstration states that the
// screens and the HUD are shown and captured in.
#include "data/store/scenario_seeder.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "data/model/data_directory.h"
#include "data/model/meeting.h"
#include "data/store/store.h"
#include "platform/home_folder.h"
#include "support/atomic_file.h"
#include "support/check.h"

namespace sonvale {

namespace fs = std::filesystem;

namespace {

// Searched for anywhere in the data directory's path, so folders below the live one are covered
// too.
constexpr std::string_view kLiveFolderMark = "Library/Application Support/Sonvale";

// The names the application writes in each of its folders, with their
// temporaries, and the folder notes the Finder leaves everywhere: only those
// may be wiped.
bool is_stored_file_of(std::string_view name, std::string_view file) {
  // The temporary's name is matched against the file name without its extension, so "x.json" is
  // tested as "x". A name with no dot is used whole.
  return name == file || support::is_temporary_of(name, file.substr(0, file.rfind('.')));
}

bool is_own_top_file(std::string_view name) {
  if (name == ".DS_Store") return true;
  for (std::string_view file :
       {DataDirectory::kSettings, DataDirectory::kHistory, DataDirectory::kSuggestions,
        DataDirectory::kOAuth, DataDirectory::kOAuthRegistrations}) {
    // A stored file's name with ".corrupt" added also counts as the application's own.
    if (is_stored_file_of(name, file) || name == std::string(file) + ".corrupt") return true;
  }
  return false;
}

bool is_own_meetings_file(std::string_view name) {
  if (name == ".DS_Store" || is_stored_file_of(name, DataDirectory::kFolderList)) return true;
  // Drops the four characters of ".tmp" so that a temporary is judged by the name of the meeting
  // file it stands for.
  std::string_view file = name.ends_with(".tmp") ? name.substr(0, name.size() - 4) : name;
  auto id = meeting_id_from_file_name(file);
  // Building the name again from the parsed id demands an exact match: a name that parses but is
  // spelled differently counts as foreign.
  return id && meeting_file_name(*id) == file;
}

// Voice actions are named by their slugs.
bool is_own_actions_file(std::string_view name) {
  // Slugs cannot be listed in advance, so here the extension alone decides, unlike in the other
  // folders.
  return name == ".DS_Store" || name.ends_with(".json") || name.ends_with(".json.tmp");
}

// The folder levels a wipe may meet. Each has its own set of accepted names, so a meeting file
// lying in the top folder is foreign.
enum class Folder { Top, Meetings, Actions, Proposed };

bool is_own_file(Folder folder, std::string_view name) {
  switch (folder) {
    case Folder::Top:
      return is_own_top_file(name);
    case Folder::Meetings:
      return is_own_meetings_file(name);
    case Folder::Actions:
    case Folder::Proposed:
      return is_own_actions_file(name);
  }
  return false;
}

// The sub-folder of `folder` named `name` that the application keeps, if any.
std::optional<Folder> own_sub_folder(Folder folder, std::string_view name) {
  // Position matters as well as name: the proposed folder is accepted only inside the actions
  // folder, and no folder is accepted inside the meetings folder. This also limits how deep
  // foreign_entry descends.
  if (folder == Folder::Top && name == DataDirectory::kMeetings) return Folder::Meetings;
  if (folder == Folder::Top && name == DataDirectory::kActions) return Folder::Actions;
  if (folder == Folder::Actions && name == DataDirectory::kProposed) return Folder::Proposed;
  return std::nullopt;
}

// Checks one folder level and the application's folders inside it.
std::optional<std::string> foreign_entry(const fs::path& path, Folder folder) {
  // Returns the first thing that speaks against wiping, or nothing when each entry is known. An
  // error is returned in the same way, so a folder that cannot be read is refused rather than
  // taken for empty.
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return path.string() + ": " + ec.message();
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    // Links are not followed: a symbolic link is neither a regular file nor a directory here, so
    // it is reported as foreign even under a known name.
    fs::file_status st = entry.symlink_status(ec);
    if (ec) return entry.path().string() + ": " + ec.message();
    if (fs::is_regular_file(st) && is_own_file(folder, name)) continue;
    if (fs::is_directory(st)) {
      if (auto inner = own_sub_folder(folder, name)) {
        // A foreign entry deeper down is passed up with its full path, which ends up in the
        // refusal text.
        if (auto foreign = foreign_entry(entry.path(), *inner)) return foreign;
        continue;
      }
    }
    return entry.path().string();
  }
  return std::nullopt;
}

fs::path normalized(const fs::path& path) {
  std::error_code ec;
  // Resolves links and ".." in the part of the path that exists, so that two spellings of one
  // folder compare equal. If that fails, the path is only tidied as text.
  fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) full = fs::absolute(path).lexically_normal();
  // "a/b/" and "a/b" are the same folder.
  if (!full.has_filename() && full.has_parent_path() && full != full.root_path()) {
    full = full.parent_path();
  }
  return full;
}

// True when `folder` is `path` itself or a folder above it.
bool contains(const fs::path& folder, const fs::path& path) {
  // Compares whole path components rather than text, so "/a/b" contains "/a/b/c" but not "/a/bc".
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

// Fixed ids make each seeding produce the same records. The text must be a valid UUID, so a
// mistyped constant is caught here.
UpperUuid fixed_id(std::string_view text) {
  auto id = UpperUuid::parse(text);
  support::expect(id.has_value(), "demonstration id is a UUID");
  return *id;
}

// The name decides the speaker: a line without one is the user's own, a line with one belongs to
// the others.
Line line(double start, std::string text, std::optional<std::string> name) {
  return Line{name ? Speaker::Others : Speaker::Me, start, std::move(text), std::move(name)};
}

// The meetings are listed newest first. Their times are counted back from `now`, so they keep
// their age whenever the scenario is seeded: the first starts 3600 seconds ago and ends 1680
// seconds ago, which makes it 32 minutes long.
std::vector<Meeting> demonstration_meetings(CfDate now) {
  auto at = [&](double ago) { return CfDate{now.seconds - ago}; };
  Meeting release;
  release.id = fixed_id("F7982D60-2011-4EB4-B8F4-79B5077B4385");
  release.title = "Kestrel Release Go-Ahead";
  release.platform = "Zoom";
  release.started_at = at(3600);
  release.ended_at = at(1680);
  release.participants = std::vector<std::string>{"Basia", "Jonas", "Priya"};
  release.lines = {
      line(5, "The release candidate passed the overnight soak test.", "Basia"),
      line(19, "Great, then we ship Kestrel on Friday afternoon.", std::nullopt),
      line(38, "I'll update the rollout checklist before then.", "Jonas"),
      line(56, "Support has the announcement draft ready.", "Priya"),
  };
  release.summary =
      "# Kestrel Release Go-Ahead\n\n## Summary\nThe team agreed to ship Kestrel on Friday "
      "afternoon after a clean soak test.\n\n## Key points\n- The release candidate passed the "
      "overnight soak test.\n- Jonas updates the rollout checklist.\n- Support has the "
      "announcement draft ready.";
  release.kind = MeetingKind::Meeting;
  release.folder = "Product";
  release.starred = true;

  Meeting critique;
  critique.id = fixed_id("B2222222-3333-4444-8555-666666666666");
  critique.title = "Design Critique";
  critique.platform = "Google Meet";
  critique.started_at = at(7200);
  critique.ended_at = at(5700);
  critique.participants = std::vector<std::string>{"Basia", "Priya"};
  critique.lines = {
      line(8, "The new settings layout reads much better on small windows.", "Priya"),
      line(24, "Let's keep the sidebar and tighten the spacing.", std::nullopt),
  };
  // This meeting has no summary and no folder, so the state without notes is represented as well.
  critique.kind = MeetingKind::Meeting;
  critique.starred = false;

  Meeting debrief;
  debrief.id = fixed_id("C3333333-4444-4555-8666-777777777777");
  debrief.title = "Systems Engineer Debrief";
  debrief.platform = "Zoom";
  // 90,000 seconds is 25 hours, which puts this meeting more than a full day back, while the other
  // two lie within the last two hours.
  debrief.started_at = at(90000);
  debrief.ended_at = at(88200);
  debrief.participants = std::vector<std::string>{"Jonas"};
  debrief.lines = {
      line(12, "The candidate handled the outage scenario calmly.", "Jonas"),
      line(31, "Agreed, I'd like a second round on system design.", std::nullopt),
  };
  debrief.summary =
      "# Systems Engineer Debrief\n\n## Summary\nThe panel liked the candidate's outage handling "
      "and wants a second round.\n\n## Action items\n- [ ] Me: Schedule the system design round";
  debrief.kind = MeetingKind::Meeting;
  debrief.folder = "Hiring";
  debrief.starred = false;
  return {release, critique, debrief};
}

Meeting live_meeting(CfDate now) {
  Meeting m;
  m.id = fixed_id("A1111111-2222-4333-8444-555555555555");
  m.title = "Weekly Product Sync";
  m.platform = "Zoom";
  // 492 seconds before `now` gives an elapsed time of "08:12" at the moment of seeding. No end
  // time is set, as the meeting is still running.
  m.started_at = CfDate{now.seconds - 492};
  m.participants = std::vector<std::string>{"Basia", "Jonas"};
  m.folder = "Product";
  m.kind = MeetingKind::Meeting;
  m.lines = {
      line(4, "Quick update: the Kestrel beta feedback is mostly about onboarding.", "Basia"),
      line(18, "Then let's move the onboarding fixes ahead of the export work.", std::nullopt),
      line(35, "I can have a draft plan ready by Thursday.", "Jonas"),
  };
  return m;
}

// Builds an action with a single step. Scope and learned phrases keep their defaults unless the
// caller sets them afterwards.
VoiceAction action(std::string name, std::vector<std::string> say, ActionStep step) {
  VoiceAction a;
  a.name = std::move(name);
  a.say = std::move(say);
  a.steps = {std::move(step)};
  return a;
}

// Fills the lists that reset has emptied by assigning them whole. The settings are the exception:
// only the dictionary text is set, so the other defaults remain.
void add_demonstration_data(SonvaleStore& store, CfDate now) {
  auto at = [&](double ago) { return CfDate{now.seconds - ago}; };
  store.folders = {"Hiring", "Product"};
  store.settings.dictionary_text = "Kestrel\nBasha -> Basia\nPriya";
  store.meetings = demonstration_meetings(now);
  // Newest first, 8 and 40 minutes old. The first entry's two texts differ, the second's are the
  // same, so both cases can be seen.
  store.history = {
      HistoryEntry{fixed_id("D1111111-1111-4111-8111-111111111111"), at(480), "Slack",
                   "um ship the kestrel build friday afternoon",
                   std::string("Ship the Kestrel build Friday afternoon."), std::nullopt},
      HistoryEntry{fixed_id("D2222222-2222-4222-8222-222222222222"), at(2400), "Mail",
                   "Hi Basia, attached are the final rollout checklists for Kestrel.",
                   std::string("Hi Basia, attached are the final rollout checklists for Kestrel."),
                   std::nullopt},
  };
  store.suggestions = {Suggestion{"Kubernetes", 3, at(300)}};

  // Entries need a path even when the store lives in memory only; "/mem" then serves as the base
  // folder.
  const fs::path actions_folder =
      DataDirectory(store.data_dir ? *store.data_dir : fs::path("/mem")).actions();
  VoiceAction bookmark =
      action("Bookmark Page", {"save this", "bookmark this"}, ActionStep::keystroke("cmd+d"));
  bookmark.learned = {"stash page"};
  // This action alone is limited to one application, and it alone has a learned phrase, so the
  // screens have an example of each.
  bookmark.when = ActionScope{std::string("com.apple.Safari"), std::nullopt};
  // In the byte order of the file names, as loading lists them.
  store.actions = {
      ActionEntry{actions_folder / "bookmark-page.json", bookmark, at(120)},
      ActionEntry{actions_folder / "join-standup.json",
                  action("Join Standup", {"standup", "join standup"}, ActionStep::open_app("Zoom")),
                  at(3600)},
  };
  store.proposed_actions = {
      ActionEntry{actions_folder / DataDirectory::kProposed / "search-hacker-news.json",
                  action("Search Hacker News", {"search hacker news for {query}"},
                         ActionStep::open_url("https://hn.algolia.com/?q={query}")),
                  at(60)}};
}

// The call application of the bundle "us.zoom.xos", as the call detector
// knows it.
DetectedCall zoom_call() {
  return DetectedCall{"us.zoom.xos", "zoom", "Zoom", "Zoom Meeting"};
}

// Puts the store back to a known state, so that nothing of an earlier scenario shows through.
// Fields are reset one by one: a new store field that a scenario changes has to be added here too.
void reset(SonvaleStore& store, bool splash) {
  store.simulated_permissions = SimulatedPermissions{true, true, true, true};
  store.set_pending_update("");
  store.settings = AppSettingsState{};
  store.microphones = {InputDevice{"test-usb", "USB Microphone", DeviceTransport::Usb}};
  store.meetings.clear();
  store.meeting_sources.clear();
  store.folders.clear();
  store.history.clear();
  store.suggestions.clear();
  store.dismissed_suggestions.clear();
  store.actions.clear();
  store.proposed_actions.clear();
  store.action_problems.clear();
  store.live = LiveRecording{};
  store.hotkey_press_ms.reset();
  store.hotkey_last_tap_ms.reset();
  store.dictation_text.clear();
  store.notice.reset();
  store.question.reset();
  store.dictation_target.reset();
  store.input_level = 0;
  store.mode = DictationMode::Idle;
  store.command_mode = false;
  store.hud_hovered = false;
  // The splash scenario differs from "populated" only in this flag, as seed_test_scenario has no
  // branch for either name.
  store.splash_visible = splash;
  store.recently_deleted.reset();
  store.edit_request.clear();
  store.agent_connection_status.clear();
  store.preview_dock.clear();
  store.summarize_job.reset();
  // The fill has to come first, as it would overwrite the one agent marked connected on the next
  // line.
  store.agent_statuses.fill(AgentStatus::NotConnected);
  store.agent_statuses[0] = AgentStatus::Connected;
}

}  // namespace

// The list seed_test_scenario accepts. A name added here without a branch there gives the plain
// demonstration data, and a branch whose name is missing here is never reached.
const std::vector<std::string_view>& seed_scenario_names() {
  static const std::vector<std::string_view> names = {
      "splash",           "firstrun",    "empty",          "populated",       "live",
      "update",           "call_prompt", "overlay_notice", "overlay_command", "overlay_listening",
      "overlay_handsfree"};
  return names;
}

// Gives the reason why the folder must not be emptied, or nothing when it may be. The broad cases,
// root and home, are settled before the contents are looked at.
std::optional<std::string> wipe_refusal(const fs::path& dir,
                                        const std::optional<std::string>& home) {
  const fs::path target = normalized(dir);
  if (target == target.root_path()) return "it is the root folder";
  // Covers the home folder itself and each folder above it; a folder inside home passes on to the
  // next checks.
  if (home && contains(target, normalized(*home))) return "it holds the home folder";
  std::error_code ec;
  fs::file_status st = fs::symlink_status(target, ec);
  // A folder that does not exist yet has no contents to lose, so seeding may create it.
  if (ec || !fs::exists(st)) return std::nullopt;
  if (!fs::is_directory(st)) return "it is not a folder";
  if (auto foreign = foreign_entry(target, Folder::Top)) {
    return "it holds " + *foreign + ", which is not Sonvale data";
  }
  return std::nullopt;
}

support::Result<std::string, std::string> SonvaleStore::seed_test_scenario(std::string_view name,
                                                                           CfDate now) {
  // Applies only when neither environment variable is set. Their presence counts, not their value,
  // so a variable set to nothing lifts this check too, though wipe_refusal still applies.
  if (data_dir && std::getenv("TELSO_AGENT") == nullptr &&
      std::getenv("SONVALE_DATA_DIR") == nullptr &&
      data_dir->string().find(kLiveFolderMark) != std::string::npos) {
    return support::Err{
        std::string("Refusing to seed test scenario over live Application Support directory.")};
  }
  const auto& names = seed_scenario_names();
  // Checked before the wipe, so a misspelled scenario name leaves both the folder and the store as
  // they were.
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    return support::Err{"Unknown scenario '" + std::string(name) + "'."};
  }
  if (data_dir) {
    if (auto refusal = wipe_refusal(*data_dir, platform::home_folder())) {
      return support::Err{"Refusing to seed test scenario over " + data_dir->string() + ": " +
                          *refusal + "."};
    }
    std::error_code ec;
    // Deletes the folder with everything in it, which is why the checks above have to come first.
    // A failure here is reported but does not stop the seeding.
    fs::remove_all(*data_dir, ec);
    if (ec) report_file_failure("remove", *data_dir, ec.message());
    fs::create_directories(*data_dir, ec);
    if (ec) report_file_failure("create", *data_dir, ec.message());
  }

  // Comes before the scenario branches, which set only what differs from this state.
  reset(*this, name == "splash");
  if (name == "firstrun" || name == "empty") {
    if (name == "firstrun") {
      // Two of the four simulated permissions are withdrawn; this is all that sets "firstrun"
      // apart from "empty".
      simulated_permissions.accessibility = false;
      simulated_permissions.input_monitoring = false;
    }
    save_all();
    return std::string(name);
  }

  add_demonstration_data(*this, now);
  if (name == "update") {
    set_pending_update("1.2.3");
    show_update_notice();
  } else if (name == "live") {
    Meeting meeting = live_meeting(now);
    // The meeting is stored as a copy before it is moved into `live`, so the list and the live
    // recording share one id. The notes job relies on that match to end the writing phase.
    upsert_meeting(meeting);
    live.meeting = std::move(meeting);
    live.phase = RecordingPhase::Recording;
    live.speaking = {"Basia"};
    live.remote_partial_text = "I'll post the rollout note in #release-kestrel";
    live.recording_level = 0.62;
  } else if (name == "call_prompt") {
    DetectedCall call = zoom_call();
    // The prompt copies its fields from `call` first, because the move below leaves `call` without
    // usable contents.
    live.call_prompt =
        CallPrompt{"Kestrel Launch Standup", call.bundle_id, call.platform, call.app_name};
    live.detected_call = std::move(call);
  } else if (name == "overlay_notice") {
    mode = DictationMode::Idle;
    VoiceAction export_pdf = action("Export as PDF\u2026", {"save page as pdf"},
                                    ActionStep::menu_path({"File", "Export as PDF\u2026"}));
    Notice done;
    done.kind = "done";
    done.message = "File \u203A Export as PDF\u2026";
    // Because it carries a command, notice_dismissal_delay gives no delay for this notice, so no
    // timer would take it down while the overlay is on show.
    done.command = Lesson{"save page as pdf", "File \u203A Export as PDF\u2026", export_pdf};
    notice = std::move(done);
  } else if (name == "overlay_command") {
    mode = DictationMode::Listening;
    command_mode = true;
    // level_bars turns 0.76 into bars of 0.304, 0.532, 0.76, 0.494 and 0.266, clearly different
    // heights for a still picture.
    input_level = 0.76;
    dictation_text = "export pdf";
  } else if (name == "overlay_listening") {
    mode = DictationMode::Listening;
    input_level = 0.68;
    dictation_text = "Ship the Kestrel release on Friday afternoon";
  } else if (name == "overlay_handsfree") {
    mode = DictationMode::HandsFree;
    input_level = 0.54;
    dictation_text = "Drafting release notes hands-free";
  }
  // Saving comes last so that it takes in what the branches changed; the two scenarios without
  // demonstration data save on their own earlier return.
  save_all();
  return std::string(name);
}

}  // namespace sonvale
