// SonvaleStore's writers: each file whole, at the moment its content changes.
#include <algorithm>

#include "data/model/atomic_write.h"
#include "data/model/data_directory.h"
#include "data/model/dictionary_text.h"
#include "data/model/folder_list.h"
#include "data/model/participants.h"
#include "data/store/store.h"

namespace sonvale {

namespace fs = std::filesystem;

namespace {

// A failed write keeps the new content in memory; the next write of the
// same file tries again with what is current then.
void write_file(const fs::path& path, const support::Result<std::string, std::string>& bytes) {
  // Content that could not be serialized never reaches the disk, so the file keeps its previous
  // version.
  if (!bytes.ok()) {
    report_file_failure("write", path, bytes.error());
    return;
  }
  if (auto written = atomic_write(path, *bytes); !written.ok()) {
    report_file_failure("write", path, written.error());
  }
}

}  // namespace

void SonvaleStore::save_settings() {
  if (!data_dir) return;
  const fs::path path = DataDirectory(*data_dir).settings();
  if (auto saved = save_settings_file(path, settings); !saved.ok()) {
    report_file_failure("write", path, saved.error());
  }
}

void SonvaleStore::save_folders() {
  if (!data_dir) return;
  write_file(DataDirectory(*data_dir).folder_list(), write_folder_list(folders));
}

void SonvaleStore::save_history() {
  if (!data_dir) return;
  write_file(DataDirectory(*data_dir).history(), write_history(history));
}

void SonvaleStore::save_suggestions() {
  if (!data_dir) return;
  StoredSuggestions stored{suggestions,
                           {dismissed_suggestions.begin(), dismissed_suggestions.end()}};
  write_file(DataDirectory(*data_dir).suggestions(), write_suggestions(stored));
}

// Each failure is reported on its own and the remaining files are still written.
void SonvaleStore::save_all() {
  if (!data_dir) return;
  save_settings();
  save_folders();
  const std::vector<Meeting> all = meetings;
  for (const Meeting& m : all) save_meeting(m);
  save_history();
  save_suggestions();
  for (const auto* list : {&actions, &proposed_actions}) {
    for (const ActionEntry& entry : *list) {
      if (auto written = ActionLibrary::write_to(entry.action, entry.path); !written.ok()) {
        report_file_failure("write", entry.path, written.error());
      }
    }
  }
}

void SonvaleStore::upsert_meeting(Meeting meeting) {
  // A failed save is only reported, so the meeting still enters `meetings` below and the list may
  // be ahead of the disk.
  save_meeting(meeting);
  auto same = std::find_if(meetings.begin(), meetings.end(),
                           [&](const Meeting& m) { return m.id == meeting.id; });
  if (same != meetings.end()) {
    *same = std::move(meeting);
  } else {
    // Going in front matters for ties: the stable sort keeps a new meeting ahead of stored ones
    // with the same start. With 300 and 100 stored, a new 200 gives 200, 300, 100 and then 300,
    // 200, 100.
    meetings.insert(meetings.begin(), std::move(meeting));
  }
  if (meetings.size() > 1) sort_meetings(meetings);
}

void SonvaleStore::apply_live_transcript(bool save) {
  const DictionaryText dictionary = DictionaryText::parse(settings.dictionary_text);
  if (!live.meeting) return;
  Meeting& meeting = *live.meeting;
  std::optional<std::string> speaker;
  if (!live.speaking.empty()) speaker = live.speaking.front();
  // The lines are replaced as a whole, so a change made directly to the live meeting's lines is
  // lost at the next call.
  meeting.lines = conversation_lines(live.conversation, dictionary.corrections, speaker);
  if (speaker) add_participant(meeting, *speaker);
  // `upsert_meeting` takes its argument by value, so the list receives a copy and `live.meeting`
  // stays in place for further updates.
  if (save) upsert_meeting(meeting);
}

}  // namespace sonvale
