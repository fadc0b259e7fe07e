// HistoryEntry: one dictation, and the dictation history file "history.json".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "data/model/upper_uuid.h"
#include "support/json_error.h"
#include "support/json_reader.h"
#include "support/result.h"

namespace sonvale {

struct HistoryEntry {
  UpperUuid id;
  CfDate date;
  std::string app;                   // the application dictated into
  std::string raw;                   // as recognised
  std::optional<std::string> text;   // after corrections, as inserted
  std::optional<std::string> error;  // why the dictation failed

  // Copies of the entries whose text, raw text or application contains the
  // trimmed query, compared in lower case; every entry for a blank query.
  static std::vector<HistoryEntry> filter(const std::vector<HistoryEntry>& entries,
                                          std::string_view query);

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The history holds at most this many entries, newest first.
inline constexpr size_t kHistoryLimit = 200;

// Puts `entry` in front and drops the entries beyond the limit.
void add_history_entry(std::vector<HistoryEntry>& history, HistoryEntry entry);

// The text of a failed paste.
inline constexpr std::string_view kCouldNotPaste = "Couldn't paste";

// An entry without an `id` gets a new random one.
support::Result<std::vector<HistoryEntry>, support::JsonError> read_history(std::string_view bytes);
HistoryEntry read_history_entry_value(support::JsonReader& r);
// Compact JSON array, entries in list order.
support::Result<std::string, std::string> write_history(const std::vector<HistoryEntry>& history);

// The file that an unreadable history is set aside as: "history.json.corrupt".
std::filesystem::path corrupt_history_path(const std::filesystem::path& history_path);

// Reads the history file at `path`. A missing file gives an empty history
// and changes nothing; a file that exists but cannot be read or parsed is
// renamed to `corrupt_history_path` (replacing an older one; a failed rename
// is ignored) and gives an empty history, so it is kept for the user rather
// than overwritten by the next save.
std::vector<HistoryEntry> load_history_file(const std::filesystem::path& path);

}  // namespace sonvale
