/*
 * Exercises the atomic file functions on a real temporary folder: replacing, creating without
 * replacing, bounded reading, permission bits, reported errors, and the naming and clean-up of
 * temporaries. The fixture tests work in dir_, made afresh by SetUp and removed by TearDown, so
 * the folder listings they compare hold only what the test itself left there. Two tests race
 * threads for one target, and another forks a helper program, found through SONVALE_BIN_DIR, and
 * kills it while it keeps rewriting a file.
 */
#include "support/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "support/testing/odd_files.h"
#include "support/tests/atomic_write_versions.h"

namespace support {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array, and dir_ is read
    // from it afterwards.
    char pattern[] = "/tmp/atomic_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type and keeps the permission, set-ID and sticky bits, so the result compares
    // directly with a mode such as 0600.
    return info.st_mode & 07777;
  }
  // Answers 0 when the path cannot be examined, so a missing file compares as different from an
  // existing one.
  static ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    // directory_iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// The last extension gives way to ".json.tmp", so "notes.md" becomes "notes.json.tmp". A name
// whose only dot comes first, such as ".hidden", has no extension and is kept whole.
TEST(AtomicFilePaths, TemporaryReplacesTheExtension) {
  struct Case {
    const char* target;
    const char* temporary;
  };
  const Case cases[] = {
      {"Meetings/abc.json", "Meetings/abc.json.tmp"},
      {"/d/settings.json", "/d/settings.json.tmp"},
      {"notes.md", "notes.json.tmp"},
      {"/d/notes", "/d/notes.json.tmp"},
      {"/d/.candidates.json", "/d/.candidates.json.tmp"},
      {"/d/.hidden", "/d/.hidden.json.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(temporary_path_for(c.target), c.temporary) << c.target;
}

TEST_F(AtomicFile, WritesReplacesAndCreatesFolders) {
  const fs::path target = dir_ / "Meetings" / "deep" / "A.json";
  // Neither "Meetings" nor "deep" exists yet, so this write has to create both.
  ASSERT_TRUE(atomic_write(target, "first").ok());
  ASSERT_TRUE(atomic_write(target, "second, longer").ok());
  EXPECT_EQ(*read_file(target), "second, longer");
  // An empty text must leave an empty file, not the previous content.
  ASSERT_TRUE(atomic_write(target, "").ok());
  EXPECT_EQ(*read_file(target), "");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"A.json"});

  // A bare file name lands in the working folder.
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the outcome is
  // checked.
  fs::current_path(dir_);
  const bool ok = atomic_write("here.json", "x").ok();
  fs::current_path(cwd);
  EXPECT_TRUE(ok);
  EXPECT_EQ(*read_file(dir_ / "here.json"), "x");
}

TEST_F(AtomicFile, PermissionBitsAreSetBeforeAnyByteEvenOnAStaleTemporary) {
  const fs::path target = dir_ / "settings.json";
  const fs::path stale = temporary_path_for(target);
  // Sits at the very name the next write uses for its temporary. Neither its mode 0644 nor the
  // tail of its longer text may carry over into the target.
  std::ofstream(stale) << "old secret that is much longer than the new text";
  ASSERT_EQ(chmod(stale.c_str(), 0644), 0);

  ASSERT_TRUE(atomic_write(target, "secret", {.permissions = 0600}).ok());
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(*read_file(target), "secret");
  EXPECT_FALSE(fs::exists(stale));

  // Without the option a new file gets the process defaults again.
  const mode_t mask = umask(022);
  // The target still has mode 0600 from the write above, so 0644 shows that a replacement does not
  // inherit the old mode. With the mask fixed at 022, the usual 0666 becomes 0644 whatever mask
  // the test was started with.
  ASSERT_TRUE(atomic_write(target, "plain").ok());
  umask(mask);
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST_F(AtomicFile, FailuresNameThePathAndTheReason) {
  // The target is a folder that is not empty: the rename fails and the
  // temporary is removed.
  const fs::path target = dir_ / "busy.json";
  fs::create_directories(target / "inside");
  auto renamed = atomic_write(target, "x");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error().path, target.string());
  // Either code may answer a rename onto a folder that has entries, so both are accepted.
  EXPECT_TRUE(renamed.error().code == EISDIR || renamed.error().code == ENOTEMPTY)
      << renamed.error().message();
  EXPECT_FALSE(fs::exists(temporary_path_for(target)));

  // A parent that is a file.
  std::ofstream(dir_ / "plain") << "x";
  auto nested = atomic_write(dir_ / "plain" / "a.json", "x");
  ASSERT_FALSE(nested.ok());
  // The error names the parent that could not serve as a folder, not the target that was asked
  // for.
  EXPECT_EQ(nested.error().path, (dir_ / "plain").string());

  auto missing = read_file(dir_ / "missing.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().message(),
            (dir_ / "missing.json").string() + ": No such file or directory (os error 2)");

  auto folder = read_file(dir_);
  ASSERT_FALSE(folder.ok());
  // reason() gives the text alone, without the path that message() puts in front.
  EXPECT_EQ(folder.error().reason(), "Is a directory (os error 21)");
}

TEST_F(AtomicFile, UniqueTemporariesLetSeveralWritersShareATarget) {
  const fs::path target = dir_ / "remote_mcp_oauth.json";
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      // Writer w repeats its own letter 1000 + w times, so the length tells which writer the
      // content must come from: 1002 bytes must all be 'c'. A mixture of two writes would fail
      // that comparison.
      const std::string text(1000 + w, static_cast<char>('a' + w));
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(
            atomic_write(target, text, {.permissions = 0600, .unique_temporary = true}).ok());
      }
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string text = *read_file(target);
  // Must hold before the subtraction below, which would wrap around for a shorter text.
  ASSERT_GE(text.size(), 1000u);
  const std::size_t w = text.size() - 1000;
  ASSERT_LT(w, 4u);
  EXPECT_EQ(text, std::string(1000 + w, static_cast<char>('a' + w)));
  EXPECT_EQ(mode_of(target), 0600u);
  // After 200 writes under separate temporary names, none of those temporaries may remain.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"remote_mcp_oauth.json"});
}

TEST_F(AtomicFile, NewFilesNeverReplaceATakenName) {
  const fs::path target = dir_ / "Proposed" / "search.json";
  ASSERT_TRUE(create_new_file(target, "first", {.permissions = 0600}).ok());
  EXPECT_EQ(*read_file(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);

  auto taken = create_new_file(target, "second");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().code, EEXIST);
  EXPECT_EQ(taken.error().path, target.string());
  // The refused call must leave the first content untouched.
  EXPECT_EQ(*read_file(target), "first");

  // A dangling link is something under the name too.
  const fs::path dangling = dir_ / "Proposed" / "link.json";
  fs::create_symlink(dir_ / "nowhere", dangling);
  EXPECT_EQ(create_new_file(dangling, "x").error().code, EEXIST);
  EXPECT_EQ(names_in(dir_ / "Proposed"), (std::vector<std::string>{"link.json", "search.json"}));

  // Many writers racing for one name: exactly one wins, the others are told.
  const fs::path raced = dir_ / "raced.json";
  std::atomic<int> won{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      // One repeated letter per writer, so content put together from two writers would show up in
      // the comparison with text[0] below.
      auto r = create_new_file(raced, std::string(5000, static_cast<char>('a' + w)));
      if (r.ok()) {
        ++won;
      } else {
        EXPECT_EQ(r.error().code, EEXIST);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(won.load(), 1);
  const std::string text = *read_file(raced);
  ASSERT_EQ(text.size(), 5000u);
  EXPECT_EQ(text, std::string(5000, text[0]));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Proposed", "raced.json"}));
}

// Each round lets a helper process rewrite the target, kills it with SIGKILL, which a process
// cannot catch, and then requires the target to hold a complete text. Temporaries left behind show
// that kills really interrupted writes.
TEST_F(AtomicFile, AWriterKilledMidStreamLeavesAWholeVersion) {
  const char* bin = std::getenv("SONVALE_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const fs::path helper = fs::path(bin) / "atomic_write_child";
  ASSERT_TRUE(fs::exists(helper)) << helper;
  const fs::path target = dir_ / "history.json";
  ASSERT_TRUE(atomic_write(target, "v0\n").ok());

  // Forty rounds at least, and more while no kill has yet landed inside a
  // write, so a slow or busy machine still tries the case that matters.
  std::mt19937 random(12345);
  int interrupted_writes = 0;
  // If 400 rounds pass without an interrupted write, the loop ends and the check after it fails
  // the test.
  for (int round = 0; round < 40 || (interrupted_writes == 0 && round < 400); ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(helper.c_str(), helper.c_str(), target.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and the buffered output that
      // the child copied from the test process.
      _exit(127);
    }
    // Kill only once the child has replaced the file at least once (the inode
    // changes with each rename), then at a random point of a later write.
    const ino_t before = inode_of(target);
    // Bounds the wait for a helper that never writes; `replaced` then stays false and fails the
    // round.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inode_of(target) == before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool replaced = inode_of(target) != before;
    if (replaced) std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
    // The child is killed and reaped before `replaced` is asserted, so a round that fails there
    // leaves no helper running.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(replaced) << "the writer never finished a write";
    ASSERT_TRUE(WIFSIGNALED(status)) << "helper ended on its own with " << status;

    const auto text = read_file(target);
    ASSERT_TRUE(text.ok()) << text.error().message();
    ASSERT_TRUE(*text == "v0\n" || testing::is_whole_version(*text))
        << "round " << round << ": torn file of " << text->size() << " bytes";
    // A temporary left behind means the kill landed inside a write.
    interrupted_writes += fs::exists(temporary_path_for(target));
  }
  EXPECT_GT(interrupted_writes, 0) << "no kill landed inside a write";
}

// Opening a FIFO for reading can wait for a writer, and /dev/zero has no end, so read_file has to
// turn such things away instead of reading until they finish.
TEST_F(AtomicFile, ReadsOnlyRegularFilesUpToTheBoundAndNeverBlocks) {
  using testing::OddFile;
  for (OddFile kind : testing::odd_files()) {
    // The kind's number makes each path distinct and keeps it short enough for a socket address.
    const fs::path path = dir_ / ("odd" + std::to_string(static_cast<int>(kind)));
    ASSERT_TRUE(testing::make_odd_file(kind, path)) << testing::odd_file_name(kind);
    auto read = read_file(path);
    ASSERT_FALSE(read.ok()) << testing::odd_file_name(kind);
    // A socket cannot even be opened.
    const std::string expected =
        kind == OddFile::Folder         ? "Is a directory (os error 21)"
        : kind == OddFile::Socket       ? "No such device or address (os error 6)"
        : kind == OddFile::OverTheBound ? "larger than 256 MiB, the most read"
                                        : "not a regular file";
    EXPECT_EQ(read.error().reason(), expected) << testing::odd_file_name(kind);
    EXPECT_EQ(read.error().path, path.string());
  }
  // The bound is the caller's to choose; a file of exactly the bound is read.
  std::ofstream(dir_ / "small") << "12345";
  EXPECT_EQ(*read_file(dir_ / "small", 5), "12345");
  // The same five bytes are one past a bound of 4, which is reported as EFBIG.
  EXPECT_EQ(read_file(dir_ / "small", 4).error().code, EFBIG);
}

// Two forms belong to "settings": the plain "settings.json.tmp" and the one with a unique part in
// the middle. That part must have the right shape, since "x" and an empty one are refused, and
// nothing may follow ".tmp".
TEST(AtomicFilePaths, TemporariesOfAStoredFile) {
  for (auto [name, own] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"settings.json.tmp", true},
           {"settings.1234-0-0a1b2c3d4e5f6a7b.json.tmp", true},
           {"settings.json", false},
           {"settings.x.json.tmp", false},
           {"settings..json.tmp", false},
           {"settingsjson.tmp", false},
           {"other.json.tmp", false},
           {"settings.json.tmp.bak", false}}) {
    EXPECT_EQ(is_temporary_of(name, "settings"), own) << name;
  }
}

TEST_F(AtomicFile, StaleTemporariesAreRemovedAndFreshOnesKept) {
  const auto put = [&](const std::string& name, int age_seconds) {
    std::ofstream(dir_ / name) << "x";
    // Both the access and the modification time are moved age_seconds into the past, so no test
    // has to wait for a file to grow old.
    const timespec when{::time(nullptr) - age_seconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
  };
  // Temporaries aged 7200 and 3700 seconds must go and the one aged 60 must stay, so the age limit
  // lies somewhere between 60 and 3700. "old.json" is as old as the first but does not have a
  // temporary's name, so it stays too.
  put("a.1-0-ff.json.tmp", 7200);
  put("settings.json.tmp", 3700);
  put("b.2-0-ee.json.tmp", 60);
  put("old.json", 7200);
  fs::create_directory(dir_ / "folder.json.tmp");
  remove_stale_temporaries(dir_);
  EXPECT_EQ(names_in(dir_),
            (std::vector<std::string>{"b.2-0-ee.json.tmp", "folder.json.tmp", "old.json"}));
  // A folder that does not exist must be tolerated; returning normally is all that is asked here.
  remove_stale_temporaries(dir_ / "missing");
}

}  // namespace
}  // namespace support
