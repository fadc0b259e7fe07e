/*
 * Builds the in-memory store from the data directory and keeps the meeting files in step with it.
 * `load` starts from `create`, reads settings, meetings and folders, then closes interrupted
 * meetings and drops discardable ones, so loading can itself write and delete files. Saving and
 * removing a meeting share `meeting_sources`, which remembers files whose names differ from the
 * one `save_meeting` would pick. Without a `data_dir` the same methods work on memory alone.
 */
#include "data/store/store.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "data/agents/agent_probe.h"
#include "data/agents/app_install.h"
#include "data/model/atomic_write.h"
#include "data/model/data_directory.h"
#include "data/model/folder_list.h"
#include "data/model/meeting_combine.h"
#include "data/model/total_order.h"
#include "platform/automation_mode.h"
#include "support/atomic_file.h"
#include "support/unicode.h"

namespace sonvale {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInterrupted =
    "Recording was interrupted. The transcript up to that point was saved.";

// The names of the "Meetings" entries that may hold a meeting, in the order
// the listing gives them.
std::vector<std::string> meeting_file_names(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  // A folder that cannot be opened, a missing one included, counts as holding no meetings.
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    // The folder list is skipped by name because it also ends in ".json" and would otherwise be
    // parsed as a meeting.
    if (!support::is_valid_utf8(name) || name.size() < 5 || !name.ends_with(".json") ||
        name == DataDirectory::kFolderList || name.front() == '.') {
      continue;
    }
    names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

void read_meetings(SonvaleStore& store, const fs::path& folder) {
  for (const std::string& name : meeting_file_names(folder)) {
    fs::path path = folder / name;
    std::error_code ec;
    if (fs::is_directory(path, ec)) continue;
    auto bytes = support::read_file(path);
    // A file that cannot be read or parsed is passed over and stays on disk untouched; the other
    // meetings still load.
    if (!bytes.ok()) continue;
    auto meeting = read_meeting(*bytes, meeting_id_from_file_name(name));
    if (!meeting.ok()) continue;
    // Only a name that differs from the standard one is recorded, and the first such file for an
    // id keeps the entry.
    if (name != meeting_file_name(meeting->id) && !store.meeting_sources.count(meeting->id)) {
      store.meeting_sources.emplace(meeting->id, path);
    }
    store.meetings.push_back(std::move(meeting).value());
  }
}

// Closes every meeting that was still recording when the application
// stopped, and writes it.
void close_interrupted(SonvaleStore& store) {
  std::vector<size_t> closed;
  for (size_t i = 0; i < store.meetings.size(); ++i) {
    Meeting& m = store.meetings[i];
    if (m.ended_at) continue;
    // Line starts count from the start of the meeting, and 5 seconds are allowed for the last
    // line. A meeting started at 1000 whose last line starts at 42 ends at 1047; one without lines
    // ends at 1000.
    double length = m.lines.empty() ? 0 : m.lines.back().start + 5;
    m.ended_at = CfDate{m.started_at.seconds + length};
    m.summary_error = std::string(kInterrupted);
    closed.push_back(i);
  }
  for (size_t i : closed) {
    Meeting copy = store.meetings[i];
    store.save_meeting(copy);
  }
}

void remove_discardable(SonvaleStore& store) {
  // Ids are copied out first because `remove_meeting` erases from `meetings`, which would
  // invalidate a loop running over it.
  std::vector<UpperUuid> empty;
  for (const Meeting& m : store.meetings) {
    if (is_discardable(m)) empty.push_back(m.id);
  }
  for (const UpperUuid& id : empty) store.remove_meeting(id);
}

void read_suggestions_file(SonvaleStore& store, const fs::path& path) {
  auto bytes = support::read_file(path);
  if (!bytes.ok()) return;
  auto stored = read_suggestions(*bytes);
  if (!stored.ok()) return;
  store.suggestions = std::move(stored->suggestions);
  store.dismissed_suggestions.insert(stored->dismissed.begin(), stored->dismissed.end());
}

}  // namespace

std::string LiveRecording::transcript_text() const {
  // Returning early when one part is empty avoids a stray space: "Hello" and "wor" give "Hello
  // wor", "Hello" alone stays "Hello".
  if (committed_text.empty()) return partial_text;
  if (partial_text.empty()) return committed_text;
  return committed_text + " " + partial_text;
}

void sort_meetings(std::vector<Meeting>& meetings) {
  std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting& a, const Meeting& b) {
    // Swapping `b` and `a` gives descending order, so starts 100, 300, 200 become 300, 200, 100. A
    // plain `<` would break the ordering `std::stable_sort` requires if a start were NaN.
    return total_less(b.started_at.seconds, a.started_at.seconds);
  });
}

void report_file_failure(std::string_view what, const fs::path& path, std::string_view reason) {
  std::string line = "sonvale: could not " + std::string(what) + " " + path.string() + ": " +
                     std::string(reason) + "\n";
  std::fputs(line.c_str(), stderr);
}

SonvaleStore SonvaleStore::create() {
  const bool automation = platform::is_automation_mode();
  SonvaleStore store;
  // The array has no default initializer, so its values would be indeterminate without this fill.
  store.agent_statuses.fill(AgentStatus::NotConnected);
  store.summary_models = initial_summary_models(automation);
  if (automation) {
    store.simulated_permissions.microphone = true;
    store.simulated_permissions.globe_key = true;
  }
  return store;
}

SonvaleStore SonvaleStore::load(const fs::path& dir) {
  SonvaleStore store = create();
  // Set before anything else because `save_meeting`, `remove_meeting` and `reload_actions` all
  // skip the disk while it is empty.
  store.data_dir = dir;

  const DataDirectory files(dir);
  // Writers killed midway leave their temporaries behind.
  support::remove_stale_temporaries(files.root());
  support::remove_stale_temporaries(files.meetings());
  if (auto bytes = support::read_file(files.settings()); bytes.ok()) {
    if (auto settings = read_settings(*bytes); settings.ok()) {
      store.settings = std::move(settings).value();
    }
  }

  read_meetings(store, files.meetings());
  sort_meetings(store.meetings);

  if (auto bytes = support::read_file(files.folder_list()); bytes.ok()) {
    if (auto folders = read_folder_list(*bytes); folders.ok()) {
      store.folders = std::move(folders).value();
    }
  }

  // Closing comes before discarding, so an interrupted meeting is first written under its standard
  // name and may then be deleted again.
  close_interrupted(store);
  remove_discardable(store);

  store.history = load_history_file(files.history());
  read_suggestions_file(store, files.suggestions());

  store.reload_actions();
  store.refresh_agent_statuses();
  return store;
}

void SonvaleStore::reload_actions() {
  if (!data_dir) return;
  const fs::path folder = DataDirectory(*data_dir).actions();
  LoadedActions own = ActionLibrary::load(folder, false);
  LoadedActions proposed = ActionLibrary::load(folder, true);
  actions = std::move(own.entries);
  proposed_actions = std::move(proposed.entries);
  // Problems from both folders end up in one list, those of the main folder first.
  action_problems = std::move(own.invalid);
  action_problems.insert(action_problems.end(), proposed.invalid.begin(), proposed.invalid.end());
}

void SonvaleStore::refresh_agent_statuses() {
  for (const auto& [kind, status] : probe_all_agents(app_install_info().helper)) {
    // The enum value is the array index, so each agent kind must stay below the size of
    // `kAgentKinds`. Kinds the probe does not return keep their earlier status.
    agent_statuses[static_cast<size_t>(kind)] = status;
  }
}

void SonvaleStore::save_meeting(const Meeting& meeting) {
  if (!data_dir) return;
  const fs::path path = DataDirectory(*data_dir).meetings() / meeting_file_name(meeting.id);
  auto bytes = write_meeting(meeting);
  if (!bytes.ok()) {
    report_file_failure("write", path, bytes.error());
    return;
  }
  // The new file is written before the old one is touched, so a failed write leaves the source
  // file and its entry in place.
  if (auto written = atomic_write(path, *bytes); !written.ok()) {
    report_file_failure("write", path, written.error());
    return;
  }
  // The meeting now lives in its own file; the file it was read from would
  // come back as a second copy at the next start.
  auto source = meeting_sources.find(meeting.id);
  if (source == meeting_sources.end()) return;
  std::error_code ec;
  // On a file system that ignores case, two spellings can name one file, and removing the source
  // would then delete what was just written. If the comparison itself fails, nothing is removed.
  if (!fs::equivalent(source->second, path, ec) && !ec) {
    // `fs::remove` returns false without an error when the file is already gone, so only a real
    // failure is reported. The entry then stays, and the next save tries again.
    if (!fs::remove(source->second, ec) && ec) {
      report_file_failure("remove", source->second, ec.message());
      return;
    }
  }
  meeting_sources.erase(source);
}

// `id` is read again after the erase, so it must not refer to an element of `meetings`;
// `remove_discardable` passes its own copies.
std::optional<Meeting> SonvaleStore::remove_meeting(const UpperUuid& id) {
  auto found =
      std::find_if(meetings.begin(), meetings.end(), [&](const Meeting& m) { return m.id == id; });
  if (found == meetings.end()) return std::nullopt;
  Meeting removed = std::move(*found);
  meetings.erase(found);
  if (data_dir) {
    // Both the standard file and the recorded source are deleted, since either one left behind
    // would bring the meeting back at the next load.
    std::vector<fs::path> files = {DataDirectory(*data_dir).meetings() / meeting_file_name(id)};
    if (auto source = meeting_sources.find(id); source != meeting_sources.end()) {
      files.push_back(source->second);
      meeting_sources.erase(source);
    }
    for (const fs::path& file : files) {
      std::error_code ec;
      if (!fs::remove(file, ec) && ec) report_file_failure("remove", file, ec.message());
    }
  }
  return removed;
}

std::optional<UpperUuid> SonvaleStore::resolve_meeting_id(std::string_view reference) const {
  std::string_view trimmed = support::trim_white_space(reference);
  // Every id starts with the empty string, so a blank reference would otherwise match the first
  // meeting.
  if (trimmed.empty()) return std::nullopt;
  // A whole UUID is returned as it is, without checking that such a meeting exists.
  if (auto id = UpperUuid::parse(trimmed)) return id;
  const std::string prefix = support::to_upper(trimmed);
  auto begins = [&](const UpperUuid& id) { return id.as_upper_string().starts_with(prefix); };
  if (live.meeting && begins(live.meeting->id)) return live.meeting->id;
  // With `meetings` sorted newest first, a prefix shared by several ids picks the newest: " 3f2a "
  // is looked up as "3F2A".
  for (const Meeting& m : meetings) {
    if (begins(m.id)) return m.id;
  }
  return std::nullopt;
}

}  // namespace sonvale
