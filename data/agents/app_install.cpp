/*
 * Finds the home folder, the running bundle and the helper inside it, and sorts the bundle by
 * where it lies. Helper and location are derived from the bundle, so it is settled first.
 */
#include "data/agents/app_install.h"

#include <cstdlib>

#include "platform/app_bundle.h"
#include "platform/automation_mode.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

InstallLocation location_of(std::string_view bundle, std::string_view home) {
  if (platform::is_automation_mode()) return InstallLocation::Applications;
  if (bundle.find("/AppTranslocation/") != std::string_view::npos) {
    return InstallLocation::Translocated;
  }
  while (home.ends_with('/')) home.remove_suffix(1);
  // The closing slash keeps "/ApplicationsOld/" out. Trailing slashes of `home` are gone by now,
  // so "/Users/a/" gives "/Users/a/Applications/".
  if (bundle.starts_with("/Applications/") ||
      bundle.starts_with(std::string(home) + "/Applications/")) {
    return InstallLocation::Applications;
  }
  return InstallLocation::OutsideApplications;
}

}  // namespace

AppInstallInfo app_install_info() {
  AppInstallInfo info;
  const char* home = std::getenv("HOME");
  info.home = home && support::is_valid_utf8(home) ? home : "/Users/user";
  info.bundle = platform::main_app_bundle_path().value_or("/Applications/QL Sonvale.app");
  info.helper = helper_executable_path(info.bundle);
  info.location = location_of(info.bundle, info.home);
  return info;
}

}  // namespace sonvale
