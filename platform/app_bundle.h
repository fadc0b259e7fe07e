// Where the running application lives and where its bundle keeps `sonvale-mcp`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder of the running application bundle, or none when the process does
// not run from one. On macOS that is the main bundle when its path ends in
// ".app". Elsewhere it is the install folder of the built programs: the folder
// that holds "bin/sonvale-mcp" next to the running executable's folder, unless
// SONVALE_BUNDLE_DIR names another one.
std::optional<std::string> main_app_bundle_path();

// Inside a bundle, `sonvale-mcp` is looked for first at the preferred place;
// when nothing is there the fallback place is used without checking.
struct HelperPlaces {
  const char* preferred;
  const char* fallback;
};
HelperPlaces helper_places();

// `sonvale-mcp` inside the bundle: at the preferred place when something is
// there, else at the fallback place (not checked).
std::string helper_executable_path(std::string_view bundle);

}  // namespace platform
