// The data directory: the one folder the application and `sonvale-mcp` keep
// and read their files in, chosen by one rule for both.
#pragma once

#include <filesystem>
#include <optional>

namespace sonvale {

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
