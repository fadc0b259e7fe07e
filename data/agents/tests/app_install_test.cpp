/*
 * Checks where the app believes it is installed and which helper it would use, with the bundle and
 * home folders supplied through environment variables. The location is judged from the path text,
 * so those bundles need not exist, whereas the choice of helper depends on a real file.
 */
#include "data/agents/app_install.h"

#include <gtest/gtest.h>

#include "data/agents/testing/fake_programs.h"

namespace sonvale {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

TEST(AppInstall, HelperPrefersTheHelpersFolder) {
  TempDir bundle;
  // The folder is still empty, so the fallback path is returned without the file being there.
  EXPECT_EQ(helper_executable_path(bundle.path()), bundle / "bin/sonvale-mcp");
  write_script(bundle / "Contents/Helpers/mcp/sonvale-mcp", "exit 0\n");
  EXPECT_EQ(helper_executable_path(bundle.path()), bundle / "Contents/Helpers/mcp/sonvale-mcp");
}

TEST(AppInstall, LocationOfTheBundle) {
  // Must be unset for the table, because when it is set even a bundle in Downloads is reported as
  // in Applications.
  ScopedEnv agent("TELSO_AGENT", std::nullopt);
  struct Case {
    std::string bundle;
    InstallLocation location;
  };
  const Case cases[] = {
      {"/Applications/QL Sonvale.app", InstallLocation::Applications},
      {"/Users/ana/Applications/QL Sonvale.app", InstallLocation::Applications},
      {"/private/var/folders/x/AppTranslocation/1234/d/QL Sonvale.app",
       InstallLocation::Translocated},
      {"/Users/ana/Downloads/QL Sonvale.app", InstallLocation::OutsideApplications},
      {"/Users/anabel/Applications/QL Sonvale.app", InstallLocation::OutsideApplications},
      {"/Applications", InstallLocation::OutsideApplications},
  };
  // The two final slashes must not spoil the comparison, yet the home folder is reported as given.
  // The "anabel" case shows that a similar beginning is not enough, and "/Applications" itself is
  // not inside Applications.
  ScopedEnv home("HOME", "/Users/ana//");
  for (const auto& c : cases) {
    ScopedEnv bundle("SONVALE_BUNDLE_DIR", c.bundle);
    AppInstallInfo info = app_install_info();
    EXPECT_EQ(info.bundle, c.bundle);
    EXPECT_EQ(info.home, "/Users/ana//");
    EXPECT_EQ(info.location, c.location) << c.bundle;
  }
  ScopedEnv bundle("SONVALE_BUNDLE_DIR", "/Users/ana/Downloads/QL Sonvale.app");
  // An empty value counts as set: the Downloads path from the table now gives Applications.
  ScopedEnv automation("TELSO_AGENT", "");
  EXPECT_EQ(app_install_info().location, InstallLocation::Applications);
  EXPECT_EQ(install_location_id(InstallLocation::OutsideApplications), "outsideApplications");
}

TEST(AppInstall, DefaultsWithoutBundleOrHome) {
  ScopedEnv bundle("SONVALE_BUNDLE_DIR", "/nonexistent/none");
  ScopedEnv home("HOME", std::nullopt);
  AppInstallInfo info = app_install_info();
  // Without HOME a fixed folder is reported instead of an empty string.
  EXPECT_EQ(info.home, "/Users/user");
  EXPECT_EQ(info.helper, "/nonexistent/none/bin/sonvale-mcp");
}

}  // namespace
}  // namespace sonvale
