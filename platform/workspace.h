// The system's answers about installed applications: who opens a kind of link
// and where the application with a bundle identifier lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // True when some installed application handles the URL's scheme.
  virtual bool can_open_url(std::string_view url) const = 0;
  // The path of the application with that bundle identifier; none for an
  // empty identifier or when none is installed.
  virtual std::optional<std::string> application_path_for_bundle_id(
      std::string_view bundle_id) const = 0;
};

// The system's workspace. Off macOS it reads the desktop entries of the XDG
// data folders ("applications" under XDG_DATA_HOME, else ~/.local/share, and
// under each folder of XDG_DATA_DIRS, else /usr/local/share and /usr/share):
// an entry whose MimeType lists "x-scheme-handler/<scheme>" opens such links,
// and "<bundle identifier>.desktop" is that application.
const Workspace& system_workspace();

// The workspace every query below goes to: the system's unless a test put
// another in place. Returns the one it replaces; nullptr restores the system's.
const Workspace* set_workspace(const Workspace* workspace);

bool can_open_url(std::string_view url);
std::optional<std::string> application_path_for_bundle_id(std::string_view bundle_id);

}  // namespace platform
