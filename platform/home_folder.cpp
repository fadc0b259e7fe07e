/*
 * Takes the home folder from HOME, or failing that from the user database entry of the real user
 * ID.
 */
#include "platform/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "support/unicode.h"

namespace platform {

std::optional<std::string> user_database_home_folder() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB, after which
    // the error ends the search.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // Copied because pw_dir points into the local buffer.
    std::string dir = found->pw_dir;
    if (dir.empty() || !support::is_valid_utf8(dir)) return std::nullopt;
    return dir;
  }
}

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && support::is_valid_utf8(home)) return std::string(home);
  return user_database_home_folder();
}

}  // namespace platform
