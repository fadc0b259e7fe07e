/*
 * Chooses the per-user data folder from the environment, without creating it or checking that it
 * exists.
 */
#include "platform/application_support.h"

#include <cstdlib>

#include "platform/home_folder.h"
#include "support/unicode.h"

namespace platform {

std::optional<std::filesystem::path> application_support_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An unset, empty, relative or non-UTF-8 value falls through to the home folder.
  if (data_home != nullptr && data_home[0] == '/' && support::is_valid_utf8(data_home)) {
    return std::filesystem::path(data_home);
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share";
}

}  // namespace platform
