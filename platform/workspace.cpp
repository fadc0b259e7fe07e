#include "platform/workspace.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/ascii_case.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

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
      if (line.compare(start, end - start, mime_type) == 0) return true;
      start = end + 1;
    }
  }
  return false;
}

class DesktopEntryWorkspace : public Workspace {
 public:
  bool can_open_url(std::string_view url) const override {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string mime_type = "x-scheme-handler/" + support::ascii_lower(url.substr(0, colon));
    for (const auto& folder : application_folders()) {
      std::error_code ec;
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
    if (bundle_id.empty() || bundle_id.find('/') != std::string_view::npos) return std::nullopt;
    for (const auto& folder : application_folders()) {
      auto entry = folder / (std::string(bundle_id) + ".desktop");
      std::error_code ec;
      if (fs::is_regular_file(entry, ec)) return entry.string();
    }
    return std::nullopt;
  }
};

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

const Workspace* set_workspace(const Workspace* workspace) {
  return current.exchange(workspace);
}

bool can_open_url(std::string_view url) {
  return workspace().can_open_url(url);
}

std::optional<std::string> application_path_for_bundle_id(std::string_view bundle_id) {
  return workspace().application_path_for_bundle_id(bundle_id);
}

}  // namespace platform
