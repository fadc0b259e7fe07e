// NotesLibrary: the read-only view of the stored meetings that the notes
// tools work on, refreshed from the meeting files by their stamps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/notes_document.h"
#include "data/semantic_index.h"
#include "data/tool_arguments.h"
#include "platform/language_services.h"
#include "support/json_error.h"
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

  // SONVALE_DATA_DIR when it is set and not blank, else
  // ~/Library/Application Support/Sonvale ("/tmp" standing in for an unset
  // HOME).
  static std::filesystem::path data_directory();

  // Every document, newest first. Reads only new and changed files.
  support::Result<std::vector<NotesDocument>, std::string> refresh();
  // The one document whose id (upper-case hyphenated text) begins with the
  // given id or prefix of at least 8 characters; "sonvale://meeting/" is
  // ignored and case does not count.
  support::Result<NotesDocument, std::string> document(const std::optional<std::string>& id);
  // The documents that pass every filter given, newest first.
  support::Result<std::vector<NotesDocument>, std::string> filtered(const ToolArguments& args);

  static std::string describe_json_error(const support::JsonError& error);

  const std::filesystem::path& meetings_dir() const { return meetings_dir_; }
  const std::filesystem::path& history_path() const { return history_path_; }
  // File name -> (stamp, why it could not be used).
  const std::unordered_map<std::string, std::pair<FileStamp, std::string>>& unreadable() const {
    return unreadable_;
  }
  SemanticIndex& semantic() { return semantic_; }
  platform::LanguageServices& language_services() { return services_; }

 private:
  void forget_everything();

  std::filesystem::path meetings_dir_;
  std::filesystem::path history_path_;
  std::unordered_map<std::string, std::pair<FileStamp, NotesDocument>> documents_;
  std::unordered_map<std::string, std::pair<FileStamp, std::string>> unreadable_;
  SemanticIndex semantic_;
  platform::LanguageServices& services_;
};

}  // namespace sonvale
