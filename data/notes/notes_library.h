// NotesLibrary: the read-only view of the stored meetings that the notes
// tools work on, refreshed from the meeting files by their stamps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/model/history_entry.h"
#include "data/notes/notes_document.h"
#include "data/notes/notes_index.h"
#include "data/notes/notes_records.h"
#include "data/notes/semantic_index.h"
#include "data/notes/tool_arguments.h"
#include "platform/language_services.h"
#include "support/folder_watch.h"
#include "support/json_error.h"
#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

struct FileTime {
  int64_t seconds = 0;  // since the Unix epoch
  int64_t nanos = 0;
  friend bool operator==(FileTime, FileTime) = default;
};

// What tells a changed file from an unchanged one: its length and its
// modification time to the nanosecond.
struct FileStamp {
  std::optional<FileTime> modified;
  uint64_t len = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// It reads `Meetings/*.json` and never writes, renames or locks a file. One
// caller at a time: every operation refreshes the caches.
class NotesLibrary {
 public:
  explicit NotesLibrary(
      const std::filesystem::path& data_dir,
      platform::LanguageServices& services = platform::default_language_services());

  // The data directory both programs meet on (SONVALE_DATA_DIR, else the
  // home folder's "Library/Application Support/Sonvale"); none without a
  // home folder.
  static std::optional<std::filesystem::path> data_directory();

  // Every document, newest first. Reads only new and changed files.
  support::Result<std::vector<NotesDocument>, std::string> refresh();
  // The one document whose id (upper-case hyphenated text) begins with the
  // given id or prefix of at least 8 characters; "sonvale://meeting/" is
  // ignored and case does not count.
  support::Result<NotesDocument, std::string> document(const std::optional<std::string>& id);
  // The documents that pass every filter given, newest first.
  support::Result<std::vector<NotesDocument>, std::string> filtered(const ToolArguments& args);

  static std::string describe_json_error(const support::JsonError& error);

  // The notes tools. Each refreshes what it reads; errors are the texts the
  // agent is shown.
  support::Result<Page<SearchHit>, std::string> search(const ToolArguments& args);
  support::Result<Page<MeetingSummary>, std::string> list(const ToolArguments& args);
  support::Result<MeetingDetail, std::string> meeting(const ToolArguments& args);
  support::Result<Page<McpActionItem>, std::string> action_items(const ToolArguments& args);
  support::Result<Page<McpDictation>, std::string> dictations(const ToolArguments& args);
  // Every meeting, newest first, unpaged.
  support::Result<std::vector<MeetingSummary>, std::string> summaries();
  // The meeting named by a resource address or an id (or id beginning).
  support::Result<std::string, std::string> markdown(std::string_view reference);
  // The text of the meeting-brief prompt about `person` (and `topic`).
  support::Result<std::string, std::string> brief(std::string_view person,
                                                  const std::optional<std::string>& topic);

  // `entries` cut by the `limit` and `offset` of the arguments, with the
  // note about unreadable meeting files.
  template <typename T>
  Page<T> paginate(std::vector<T> entries, const ToolArguments& args, uint64_t default_size,
                   uint64_t largest_size) const {
    PageWindow window =
        PageWindow::of(entries.size(), args.offset, args.limit, default_size, largest_size);
    Page<T> page;
    page.total = entries.size();
    page.offset = window.offset;
    page.next_offset = window.next_offset;
    page.items.assign(std::make_move_iterator(entries.begin() + static_cast<long>(window.offset)),
                      std::make_move_iterator(entries.begin() + static_cast<long>(window.end)));
    page.unreadable_files = unreadable_files();
    return page;
  }
  // "<file name>: <reason>" for the first five unreadable meeting files in
  // name order, then "…and <n> more"; nothing when every file was read.
  std::optional<std::vector<std::string>> unreadable_files() const;

  // Compact JSON with the keys of every object in byte order.
  template <typename Record>
  static support::Result<std::string, std::string> output_json(const Record& record) {
    return support::sort_json_keys(to_json(record)).dump();
  }

  const std::filesystem::path& meetings_dir() const { return meetings_dir_; }
  const std::filesystem::path& history_path() const { return history_path_; }
  // File name -> (stamp, why it could not be used).
  const std::unordered_map<std::string, std::pair<FileStamp, std::string>>& unreadable() const {
    return unreadable_;
  }
  SemanticIndex& semantic() { return semantic_; }
  // Whether the search ranks through the index (as it always does) or by
  // the plain walk over every chunk that the index is checked against.
  void rank_by_walking_for_testing(bool walk) { rank_by_walking_ = walk; }
  // How many threads read and chunk new files; 0 (the default) means one
  // per core.
  void set_load_threads_for_testing(size_t threads) { load_threads_ = threads; }
  platform::LanguageServices& language_services() { return services_; }

 private:
  void forget_everything();
  // Removes the named file's document from the cache and the index; true
  // when there was one.
  bool drop_document(const std::string& name);
  // Like refresh and filtered, but pointing into the caches: valid until
  // the next refresh.
  support::Result<std::vector<const NotesDocument*>, std::string> cached_documents();
  support::Result<std::vector<const NotesDocument*>, std::string> filtered_documents(
      const ToolArguments& args);

  std::filesystem::path meetings_dir_;
  std::filesystem::path history_path_;
  // The parsed dictation history and the stamp of the file it came from.
  std::optional<std::pair<FileStamp, std::vector<HistoryEntry>>> history_;
  std::unordered_map<std::string, std::pair<FileStamp, NotesDocument>> documents_;
  std::unordered_map<std::string, std::pair<FileStamp, std::string>> unreadable_;
  // The documents in library order as of the last refresh that changed any.
  std::optional<std::vector<const NotesDocument*>> order_;
  // Notices of changes in the meetings folder since the last pass over it;
  // trusted only when that pass ended well and met no link, whose target
  // may change where the watch does not look.
  support::FolderWatch watch_;
  bool watch_trusted_ = false;
  // Whether no two documents of `order_` have one meeting id.
  bool ids_unique_ = false;
  // Over every document of `documents_`.
  NotesIndex index_;
  bool rank_by_walking_ = false;
  size_t load_threads_ = 0;
  SemanticIndex semantic_;
  platform::LanguageServices& services_;
};

}  // namespace sonvale
