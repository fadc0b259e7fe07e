/*
 * Checks that syncing a folder succeeds for a real one and otherwise reports the path and the
 * system's error code.
 */
#include "support/sync_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace support {
namespace {

TEST(SyncFolder, SyncsAFolderAndNamesWhatItCouldNotOpen) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sync_folder_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(sync_folder(folder).ok());
  EXPECT_TRUE(sync_folder("").ok());  // the current folder

  const auto missing = sync_folder(folder / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().path, (folder / "missing").string());
  EXPECT_EQ(missing.error().code, ENOENT);

  std::ofstream(folder / "file") << "x";
  const auto file = sync_folder(folder / "file");
  ASSERT_FALSE(file.ok());
  // An existing plain file must be refused as not being a folder, rather than synced.
  EXPECT_EQ(file.error().code, ENOTDIR);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace support
