// The per-user folder for application data that the host hands the
// application core at start.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// On macOS the host asks the system for the user's Application Support
// folder. Elsewhere it is the XDG data folder: XDG_DATA_HOME when it is an
// absolute path, else "<home>/.local/share". None without a home folder.
std::optional<std::filesystem::path> application_support_folder();

}  // namespace platform
