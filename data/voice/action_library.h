// ActionLibrary: the folders of voice-action files (approved actions and
// proposals awaiting approval), read into usable actions and unusable files,
// and written as pretty JSON with sorted keys.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/model/cf_date.h"
#include "data/voice/voice_action.h"
#include "support/result.h"

namespace sonvale {

struct ActionEntry {
  std::filesystem::path path;
  VoiceAction action;  // free of problems
  // The file's modification time; kDistantPast when it cannot be read or
  // lies before 1970.
  CfDate modified;

  friend bool operator==(const ActionEntry&, const ActionEntry&) = default;
};

struct InvalidActionFile {
  std::filesystem::path path;
  // The platform's error text, the reader's message or the first problem.
  std::string message;

  friend bool operator==(const InvalidActionFile&, const InvalidActionFile&) = default;
};

struct LoadedActions {
  std::vector<ActionEntry> entries;
  std::vector<InvalidActionFile> invalid;
};

class ActionLibrary {
 public:
  // Reads every "*.json" file of `folder` (or of its "Proposed" subfolder
  // when `proposed` is set) that does not begin with ".", in byte order of
  // the file names. A folder that cannot be listed gives two empty lists.
  // Nothing on disk changes.
  static LoadedActions load(const std::filesystem::path& folder, bool proposed);

  // Writes the action to a new file "<slug>.json" in `folder` (then
  // "<slug>-2.json", "<slug>-3.json", ... while a name is taken) and gives
  // its path. Each name is claimed in one step, so simultaneous creators
  // never end with one file between them.
  static support::Result<std::filesystem::path, std::string> create_in(
      const VoiceAction& action, const std::filesystem::path& folder);

  // Replaces the file at `path` with the action.
  static support::Status<std::string> write_to(const VoiceAction& action,
                                               const std::filesystem::path& path);

  // The file-name stem: the normalised name with "-" for spaces, at most 48
  // characters, "action" when nothing is left.
  static std::string slug_for_name(std::string_view name);

  // The file text: pretty JSON, two-space indents, keys sorted at every
  // depth, no final line feed.
  static support::Result<std::string, std::string> encode_pretty(const VoiceAction& action);

  // For each phrase of `action` that would answer, or be answered by, a
  // phrase of an entry with the same scope: "\"<phrase>\" (<entry name>)".
  static std::vector<std::string> collisions(const VoiceAction& action,
                                             const std::vector<ActionEntry>& entries);
};

}  // namespace sonvale
