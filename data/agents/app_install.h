// Where the application runs from and where its `sonvale-mcp` helper is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app_bundle.h"

namespace sonvale {

enum class InstallLocation : uint8_t { Applications, Translocated, OutsideApplications };

constexpr std::string_view install_location_id(InstallLocation location) {
  constexpr std::string_view ids[] = {"ok", "translocated", "outsideApplications"};
  return ids[static_cast<uint8_t>(location)];
}

struct AppInstallInfo {
  std::string home;    // HOME, or "/Users/user" when unset
  std::string bundle;  // the running bundle, else "/Applications/QL Sonvale.app"
  std::string helper;  // `helper_executable_path(bundle)`
  InstallLocation location = InstallLocation::Applications;
};

AppInstallInfo app_install_info();

// `sonvale-mcp` inside the bundle: at the preferred place when something is
// there, else at the fallback place (not checked).
using platform::helper_executable_path;

}  // namespace sonvale
