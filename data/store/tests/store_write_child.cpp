// Changes a store without end and writes each change through the store's
// writers, to be killed mid-write: store_write_child DATA_DIR. Each round n
// grows the files a little, so a torn write would show as a file that does
// not parse.
#include <cstdio>
#include <string>

#include "data/store/store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  sonvale::SonvaleStore store = sonvale::SonvaleStore::create();
  store.data_dir = argv[1];
  sonvale::Meeting meeting;
  meeting.id = sonvale::UpperUuid::new_random();
  meeting.title = "Stream";
  meeting.platform = "Zoom";
  meeting.started_at = sonvale::CfDate{1000};
  meeting.starred = true;  // kept by the next load however short
  for (unsigned n = 1;; ++n) {
    const std::string tag = std::to_string(n);
    store.settings.dictionary_text += "term" + tag + "\n";
    store.settings.remote_mcp_access_code = n % 2 ? "code" + tag : "";
    store.save_settings();
    meeting.lines.push_back({sonvale::Speaker::Others, static_cast<double>(n),
                             "line " + tag + " of the stream of recognised words", "Ana"});
    store.upsert_meeting(meeting);
    store.history.insert(store.history.begin(),
                         sonvale::HistoryEntry{sonvale::UpperUuid::new_random(),
                                               sonvale::CfDate{static_cast<double>(n)}, "Mail",
                                               "dictation " + tag, std::nullopt, std::nullopt});
    store.save_history();
    store.folders.push_back("Folder " + tag);
    store.save_folders();
    store.suggestions.push_back({"word" + tag, n, sonvale::CfDate{static_cast<double>(n)}});
    store.dismissed_suggestions.insert("gone" + tag);
    store.save_suggestions();
  }
}
