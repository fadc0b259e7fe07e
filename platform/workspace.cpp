/*
 * Opens URLs and files through xdg-open and finds installed applications by reading desktop
 * entries. The public open and lookup functions forward to the current Workspace, which is the
 * built-in DesktopEntryWorkspace unless set_workspace() has put another in place. The two listings
 * of installed applications bypass it and read the folders themselves. Searches share the folder
 * order of application_folders(), and nothing is cached, so each call sees the disk as it is.
 */
#include "platform/workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/automation_mode.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

// POSIX leaves this declaration to the program. run_xdg_open() passes it on so the child gets the
// same environment.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

// The user's own folder comes first, and callers rely on that order for precedence. A variable
// that is set but empty counts as unset. The folders need not exist.
std::vector<fs::path> application_folders() {
  std::vector<fs::path> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && *data_home) {
    folders.emplace_back(fs::path(data_home) / "applications");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.emplace_back(fs::path(home) / ".local/share/applications");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // Empty parts are skipped, since they would turn into a relative "applications" folder:
    // "/a::/b" gives just "/a/applications" and "/b/applications".
    if (end > start)
      folders.emplace_back(fs::path(list.substr(start, end - start)) / "applications");
    start = end + 1;
  }
  return folders;
}

// True when the entry's "MimeType=" line lists the wanted type.
bool entry_handles(const fs::path& entry, const std::string& mime_type) {
  std::ifstream in(entry);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MimeType=")) continue;
    size_t start = 9;
    while (start <= line.size()) {
      size_t end = line.find(';', start);
      if (end == std::string::npos) end = line.size();
      // Compares the whole item between semicolons, so "x-scheme-handler/http" does not match an
      // entry for "x-scheme-handler/https".
      if (line.compare(start, end - start, mime_type) == 0) return true;
      start = end + 1;
    }
  }
  return false;
}

// The "Name=" of the entry's own group; none when it has none or is hidden.
std::optional<std::string> entry_name(const fs::path& entry) {
  std::ifstream in(entry);
  std::string line;
  bool main_group = false;
  std::optional<std::string> name;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      // Further groups, such as those for desktop actions, have "Name=" lines of their own that
      // must not be taken for the application's.
      main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!main_group) continue;
    if (line == "NoDisplay=true" || line == "Hidden=true") return std::nullopt;
    // The first plain "Name=" wins, and translated ones like "Name[de]=" do not match. Reading
    // goes on afterwards because a hiding line may still follow.
    if (line.starts_with("Name=") && !name) name = line.substr(5);
  }
  return name;
}

// Runs `xdg-open argument` and waits for it: true when it exited with 0.
bool run_xdg_open(const std::string& argument) {
  // The argument goes straight to the program without a shell, so spaces and quotes in it need no
  // escaping.
  const char* argv[] = {"xdg-open", argument.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets /dev/null for its three standard streams, so it neither takes this program's
  // input nor mixes into its output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait; giving up then would report failure and leave the child
    // unreaped.
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DesktopEntryWorkspace : public Workspace {
 public:
  support::Status<std::string> open_url(std::string_view url) const override {
    // The check also guarantees a leading letter, so the URL cannot read as an option of xdg-open.
    if (!is_valid_url_text(url)) return support::Err{"Not a valid URL: " + std::string(url)};
    if (!run_xdg_open(std::string(url))) {
      return support::Err{"Couldn't open " + std::string(url) + "."};
    }
    return support::Unit{};
  }
  support::Status<std::string> open_file(const std::string& path) const override {
    // An argument that begins with "-" would read as an option.
    const std::string argument = !path.empty() && path.front() == '-' ? "./" + path : path;
    if (path.empty() || !run_xdg_open(argument)) {
      return support::Err{"Couldn't open " + path + "."};
    }
    return support::Unit{};
  }

  bool can_open_url(std::string_view url) const override {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string mime_type = "x-scheme-handler/" + support::ascii_lower(url.substr(0, colon));
    for (const auto& folder : application_folders()) {
      std::error_code ec;
      // The error_code forms do not throw for a missing or unreadable folder; the loop ends and
      // the next folder is tried.
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".desktop" && entry_handles(it->path(), mime_type)) {
          return true;
        }
      }
    }
    return false;
  }

  std::optional<std::string> application_path_for_bundle_id(
      std::string_view bundle_id) const override {
    // The id becomes a file name, and a slash in it would point outside the folder itself.
    if (bundle_id.empty() || bundle_id.find('/') != std::string_view::npos) return std::nullopt;
    for (const auto& folder : application_folders()) {
      auto entry = folder / (std::string(bundle_id) + ".desktop");
      std::error_code ec;
      // The first folder with the entry wins, so a user's entry hides a system one of the same id.
      // The result is the path of the desktop entry, not of a program.
      if (fs::is_regular_file(entry, ec)) return entry.string();
    }
    return std::nullopt;
  }
};

// Not owned: an installed workspace has to outlive its use here. Null stands for the system one.
std::atomic<const Workspace*> current{nullptr};

const Workspace& workspace() {
  const Workspace* w = current.load();
  return w ? *w : system_workspace();
}

}  // namespace

const Workspace& system_workspace() {
  static const DesktopEntryWorkspace instance;
  return instance;
}

// Returns the previous override so that the caller can put it back; null means there was none, and
// passing null restores the system workspace.
const Workspace* set_workspace(const Workspace* workspace) {
  return current.exchange(workspace);
}

bool can_open_url(std::string_view url) {
  return workspace().can_open_url(url);
}

std::optional<std::string> application_path_for_bundle_id(std::string_view bundle_id) {
  return workspace().application_path_for_bundle_id(bundle_id);
}

support::Status<std::string> open_url(std::string_view url) {
  // Automation mode reports success before the workspace is reached, so the URL is not even
  // checked.
  if (is_automation_mode()) return support::Unit{};
  return workspace().open_url(url);
}

support::Status<std::string> open_file(const std::string& path) {
  if (is_automation_mode()) return support::Unit{};
  return workspace().open_file(path);
}

// Wants a scheme that starts with a letter and goes on with letters, digits, "+", "-" or ".", then
// a colon. Beyond that only spaces, control bytes and DEL are refused: "mailto:a@b" passes, "1x:y"
// and "a:b c" do not.
bool is_valid_url_text(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(url[0])) return false;
  for (char c : url.substr(0, colon)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : url) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fall under the 0x20
    // limit; the cast lets them pass.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return false;
  }
  return true;
}

namespace {

// Every shown desktop entry with a name, folder by folder in search order and
// by file name within a folder.
template <typename Visit>
void for_each_named_entry(Visit visit) {
  for (const auto& folder : application_folders()) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".desktop") entries.push_back(it->path());
    }
    // Directory iteration has no set order, so sorting is what makes the visits repeatable.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      if (auto name = entry_name(entry); name && !name->empty()) visit(entry, *name);
    }
  }
}

}  // namespace

std::map<std::string, std::string> installed_application_entries() {
  // emplace() leaves an existing key alone, so the first entry visited under a name stays.
  std::map<std::string, std::string> found;
  // Earlier folders take precedence, as for the system's own lookups.
  for_each_named_entry(
      [&](const fs::path& entry, const std::string& name) { found.emplace(name, entry.string()); });
  return found;
}

std::vector<InstalledBundle> installed_bundles() {
  std::vector<InstalledBundle> bundles;
  for_each_named_entry([&](const fs::path& entry, const std::string& name) {
    const std::string id = entry.stem().string();
    // The id is the file name without ".desktop", the form application_path_for_bundle_id()
    // accepts. File names can hold arbitrary bytes, so ids that are not valid UTF-8 are left out.
    if (!id.empty() && support::is_valid_utf8(id)) bundles.push_back({id, name});
  });
  // Sorted by name without regard to case, then by id. Entries that tie on both keep their folder
  // order, which needs the stable sort.
  std::stable_sort(
      bundles.begin(), bundles.end(), [](const InstalledBundle& a, const InstalledBundle& b) {
        const std::string la = support::to_lower(a.name), lb = support::to_lower(b.name);
        if (la != lb) return la < lb;
        return a.bundle_id < b.bundle_id;
      });
  std::vector<InstalledBundle> kept;
  for (InstalledBundle& b : bundles) {
    if (!kept.empty() && kept.back().bundle_id == b.bundle_id) continue;
    kept.push_back(std::move(b));
  }
  return kept;
}

}  // namespace platform
