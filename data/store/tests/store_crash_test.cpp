// A writer killed in the middle of a stream of store writes leaves every
// file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "data/model/folder_list.h"
#include "data/store/testing/store_fixtures.h"

namespace sonvale {
namespace {

using namespace sonvale::testing;
namespace fs = std::filesystem;

using StoreCrash = StoreDirTest;

TEST_F(StoreCrash, KilledWriterLeavesEveryFileWholeAndReadable) {
  const char* bin = std::getenv("SONVALE_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const fs::path helper = fs::path(bin) / "store_write_child";
  ASSERT_TRUE(fs::exists(helper)) << helper;

  std::mt19937 random(4242);
  int interrupted_writes = 0;
  for (int round = 0; round < 12; ++round) {
    fs::remove_all(dir());
    fs::create_directories(dir());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(helper.c_str(), helper.c_str(), dir().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Let every file be written once, then kill at a random later moment.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has("suggestions.json") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own with " << status;

    for (const auto& e : fs::recursive_directory_iterator(dir())) {
      const std::string name = e.path().filename().string();
      interrupted_writes += name.size() > 9 && name.substr(name.size() - 9) == ".json.tmp";
    }

    auto settings = read_settings(get("settings.json"));
    ASSERT_TRUE(settings.ok()) << "round " << round << ": " << settings.error().to_string();
    // A file holding an access code is never readable by others.
    if (!settings->remote_mcp_access_code.empty()) {
      EXPECT_EQ(mode_of(at("settings.json")) & 077, 0u) << "round " << round;
    }
    auto history = read_history(get("history.json"));
    ASSERT_TRUE(history.ok()) << "round " << round;
    auto folders = read_folder_list(get("Meetings/folders.json"));
    ASSERT_TRUE(folders.ok()) << "round " << round;
    auto suggestions = read_suggestions(get("suggestions.json"));
    ASSERT_TRUE(suggestions.ok()) << "round " << round;
    size_t meetings = 0;
    for (const auto& e : fs::directory_iterator(at("Meetings"))) {
      const std::string name = e.path().filename().string();
      if (name == "folders.json" || name.size() < 5 || name.substr(name.size() - 5) != ".json") {
        continue;
      }
      ASSERT_TRUE(read_meeting(read_file(e.path().string())).ok())
          << "round " << round << " " << name;
      ++meetings;
    }
    EXPECT_EQ(meetings, 1u);

    // The next start reads it all and sets nothing aside.
    SonvaleStore loaded = SonvaleStore::load(dir());
    EXPECT_EQ(loaded.history, *history);
    EXPECT_EQ(loaded.meetings.size(), 1u);
    EXPECT_FALSE(has("history.json.corrupt"));
  }
  // A temporary left behind means the kill landed inside a write.
  EXPECT_GT(interrupted_writes, 0);
}

}  // namespace
}  // namespace sonvale
