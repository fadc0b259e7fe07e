// The user's home folder, as the data directory and the default places are
// built from it.
#pragma once

#include <optional>
#include <string>

namespace platform {

// HOME when it is set, not empty and valid UTF-8; otherwise the home folder
// that the user database records for the process's user. None when neither
// gives one: a folder shared by every user (such as /tmp) is never a
// substitute, since other users could read or plant files there.
std::optional<std::string> home_folder();

// The user database's home folder of the process's user alone.
std::optional<std::string> user_database_home_folder();

}  // namespace platform
