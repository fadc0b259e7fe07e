// The data directory: the one folder the application and `sonvale-mcp` keep
// and read their files in, chosen by one rule for both.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sonvale {

// The names of the files and folders inside a data directory, for everyone
// that reads or writes them there.
class DataDirectory {
 public:
  static constexpr std::string_view kMeetings = "Meetings";
  static constexpr std::string_view kFolderList = "folders.json";  // inside "Meetings"
  static constexpr std::string_view kSettings = "settings.json";
  static constexpr std::string_view kHistory = "history.json";
  static constexpr std::string_view kSuggestions = "suggestions.json";
  static constexpr std::string_view kActions = "Actions";
  static constexpr std::string_view kProposed = "Proposed";            // inside "Actions"
  static constexpr std::string_view kCandidates = ".candidates.json";  // inside "Actions"
  static constexpr std::string_view kOAuth = "remote_mcp_oauth.json";
  // Registrations since the grants file was last written whole.
  static constexpr std::string_view kOAuthRegistrations = "remote_mcp_oauth.registrations";

  explicit DataDirectory(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path meetings() const { return root_ / kMeetings; }
  std::filesystem::path folder_list() const { return meetings() / kFolderList; }
  std::filesystem::path settings() const { return root_ / kSettings; }
  std::filesystem::path history() const { return root_ / kHistory; }
  std::filesystem::path suggestions() const { return root_ / kSuggestions; }
  std::filesystem::path actions() const { return root_ / kActions; }
  std::filesystem::path proposed_actions() const { return actions() / kProposed; }
  std::filesystem::path candidates() const { return actions() / kCandidates; }
  std::filesystem::path oauth() const { return root_ / kOAuth; }
  std::filesystem::path oauth_registrations() const { return root_ / kOAuthRegistrations; }

 private:
  std::filesystem::path root_;
};

// SONVALE_DATA_DIR, trimmed of white space at both ends, when it is set,
// valid UTF-8 and not blank.
std::optional<std::filesystem::path> data_directory_override();

// "<home>/Library/Application Support/Sonvale"; none when the user has no
// home folder (platform::home_folder).
std::optional<std::filesystem::path> default_data_directory();

// The rule both programs meet on: the override, else the default folder.
// `sonvale-mcp` and the notes library use this.
std::optional<std::filesystem::path> shared_data_directory();

// The application's rule: the override; else, in automation mode, the
// Application Support folder the host passed joined with "Sonvale" (none
// when it passed none); else the default folder. None means the store
// keeps everything in memory.
std::optional<std::filesystem::path> app_data_directory(
    const std::optional<std::filesystem::path>& host_application_support, bool automation);

}  // namespace sonvale
