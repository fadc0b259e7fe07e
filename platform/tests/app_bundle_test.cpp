/*
 * Checks that the bundle path comes from the environment variable when it is set, and otherwise
 * from where the running program lies.
 */
#include "platform/app_bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform {
namespace {

TEST(AppBundle, EnvironmentNamesTheBundle) {
  ::setenv("SONVALE_BUNDLE_DIR", "/opt/Sonvale Test", 1);
  EXPECT_EQ(main_app_bundle_path(), "/opt/Sonvale Test");
  ::unsetenv("SONVALE_BUNDLE_DIR");
}

TEST(AppBundle, InstallFolderIsTheOneHoldingTheHelper) {
  ::unsetenv("SONVALE_BUNDLE_DIR");
  // Test programs live in <build>/tests, the helper in <build>/bin.
  auto install = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
  // The helper may not have been built with the tests, so the expected answer follows the disk: no
  // helper, no path.
  bool built = std::filesystem::exists(install / "bin/sonvale-mcp");
  EXPECT_EQ(main_app_bundle_path().has_value(), built);
  if (built) {
    EXPECT_EQ(*main_app_bundle_path(), install.string());
  }
  EXPECT_STREQ(helper_places().fallback, "bin/sonvale-mcp");
}

}  // namespace
}  // namespace platform
