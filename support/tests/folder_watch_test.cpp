/*
 * Checks when a folder watch reports a change, on real files in a temporary directory. One test
 * makes a single change per fresh watch and asks twice, since asking uses the report up. The other
 * takes the folder away, where the answer must stay "changed" because nothing can vouch for the
 * contents any more.
 */
#include "support/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

namespace support {
namespace {

namespace fs = std::filesystem;

class FolderWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/folder_watch_test.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable array.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ / "Meetings";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "a.json") << "a";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path folder_;
};

TEST_F(FolderWatchTest, EveryKindOfChangeIsToldOnce) {
  const struct {
    const char* what;
    std::function<void(const fs::path&, const fs::path&)> change;
  } cases[] = {
      {"a new file", [](auto& f, auto&) { std::ofstream(f / "b.json") << "b"; }},
      {"bytes written in place",
       [](auto& f, auto&) { std::ofstream(f / "a.json", std::ios::app) << "more"; }},
      {"a new time", [](auto& f, auto&) { fs::last_write_time(f / "a.json", {}); }},
      {"new bits", [](auto& f, auto&) { ::chmod((f / "a.json").c_str(), 0600); }},
      {"a rename", [](auto& f, auto&) { fs::rename(f / "a.json", f / "c.json"); }},
      {"a removal", [](auto& f, auto&) { fs::remove(f / "a.json"); }},
      {"a file moved in",
       [](auto& f, auto& r) {
         // Written outside the watched folder first, so the rename is the one event the watch can
         // see.
         std::ofstream(r / "in.json") << "in";
         fs::rename(r / "in.json", f / "in.json");
       }},
      {"a file moved out", [](auto& f, auto& r) { fs::rename(f / "a.json", r / "out.json"); }},
  };
  for (const auto& c : cases) {
    // Each case starts from a folder holding just a.json, whatever the case before it renamed or
    // removed.
    fs::remove_all(folder_);
    fs::remove(root_ / "out.json");
    fs::create_directories(folder_);
    std::ofstream(folder_ / "a.json") << "a";
    FolderWatch watch;
    ASSERT_TRUE(watch.watch(folder_)) << c.what;
    EXPECT_FALSE(watch.changed()) << c.what;
    c.change(folder_, root_);
    EXPECT_TRUE(watch.changed()) << c.what;
    // One change may raise several events, such as create, write and close; the first call must
    // have drained them together.
    EXPECT_FALSE(watch.changed()) << c.what;
    EXPECT_TRUE(watch.watching()) << c.what;
  }
}

TEST_F(FolderWatchTest, WithoutTheFolderEverythingMayHaveChanged) {
  FolderWatch watch;
  EXPECT_TRUE(watch.changed());  // not watching
  EXPECT_FALSE(watch.watch(root_ / "missing"));
  EXPECT_FALSE(watch.watch(folder_ / "a.json"));  // a file is no folder
  EXPECT_TRUE(watch.changed());

  ASSERT_TRUE(watch.watch(folder_));
  // The watch must end when its folder is renamed, not follow it to the new name.
  fs::rename(folder_, root_ / "Moved");
  EXPECT_TRUE(watch.changed());
  EXPECT_FALSE(watch.watching());
  EXPECT_TRUE(watch.changed());

  // The same object can be started again after its watch has ended.
  ASSERT_TRUE(watch.watch(root_ / "Moved"));
  fs::remove_all(root_ / "Moved");
  EXPECT_TRUE(watch.changed());
  EXPECT_FALSE(watch.watching());

  fs::create_directories(folder_);
  ASSERT_TRUE(watch.watch(folder_));
  watch.stop();
  EXPECT_TRUE(watch.changed());
}

}  // namespace
}  // namespace support
