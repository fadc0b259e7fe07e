// The system's answers about installed applications (who opens a kind of link
// and where the application with a bundle identifier lives), and opening a
// link or a file with the application the system chooses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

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
  // Opens the link, or the file, with its default application: success, or
  // "Not a valid URL: {url}", "Couldn't open {url}." or "Couldn't open {path}.".
  virtual support::Status<std::string> open_url(std::string_view url) const = 0;
  virtual support::Status<std::string> open_file(const std::string& path) const = 0;
};

// The system's workspace. Off macOS it reads the desktop entries of the XDG
// data folders ("applications" under XDG_DATA_HOME, else ~/.local/share, and
// under each folder of XDG_DATA_DIRS, else /usr/local/share and /usr/share):
// an entry whose MimeType lists "x-scheme-handler/<scheme>" opens such links,
// and "<bundle identifier>.desktop" is that application. Links and files are
// opened by `xdg-open`, started directly with its one argument (no shell).
const Workspace& system_workspace();

// The workspace every query below goes to: the system's unless a test put
// another in place. Returns the one it replaces; nullptr restores the system's.
const Workspace* set_workspace(const Workspace* workspace);

bool can_open_url(std::string_view url);
// Through the workspace in place; in automation mode (TELSO_AGENT set) both
// succeed without opening anything.
support::Status<std::string> open_url(std::string_view url);
support::Status<std::string> open_file(const std::string& path);
// A URL text as the system would take it: a scheme (a letter, then letters,
// digits, "+", "-" or "."), a colon, and no white space or control character.
bool is_valid_url_text(std::string_view url);
std::optional<std::string> application_path_for_bundle_id(std::string_view bundle_id);

// Installed applications by display name, with the path of their desktop
// entry ("Name=" of the "[Desktop Entry]" group; hidden entries left out).
std::map<std::string, std::string> installed_application_entries();

struct InstalledBundle {
  std::string bundle_id;  // the desktop entry's id (its file name without ".desktop")
  std::string name;

  friend bool operator==(const InstalledBundle&, const InstalledBundle&) = default;
};

// The installed applications as (identifier, name), sorted by lower-cased
// name, then identifier; an entry with the identifier of the one before it
// is left out.
std::vector<InstalledBundle> installed_bundles();

}  // namespace platform
