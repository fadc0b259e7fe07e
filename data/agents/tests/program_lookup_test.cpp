/*
 * Exercises the program search and the child environment against a throwaway home and PATH. The
 * fixture points HOME and PATH at temporary folders, and each test then places scripts there and
 * checks which path comes back. The folder list is the base for the rest: name lookup walks it in
 * order, and the PATH handed to a child is built from it. Lookup of claude adds a process-wide
 * cache on top, so every test starts by clearing it.
 */
#include "data/agents/program_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "data/agents/testing/fake_programs.h"

namespace sonvale {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
using testing::write_script;

// A home folder and a PATH of two folders, none of them holding anything yet.
class LookupTest : public ::testing::Test {
 protected:
  // Must stay the first member: the three folder strings are built from it, and the environment
  // members below are built from those strings.
  TempDir root;
  std::string home = root / "home";
  std::string bin1 = root / "bin1";
  std::string bin2 = root / "bin2";
  ScopedEnv home_env{"HOME", home};
  // The relative entry and the empty one between the two colons are there to be dropped. Only bin1
  // and bin2 may reach the search list.
  ScopedEnv path_env{"PATH", bin1 + ":relative/bin::" + bin2};
  ScopedEnv agent_env{"TELSO_AGENT", std::nullopt};

  void SetUp() override {
    // An answer cached by an earlier test would name a path under that test's own folder.
    reset_claude_lookup();
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(bin1);
    std::filesystem::create_directories(bin2);
  }
};

TEST_F(LookupTest, SearchDirectoriesFollowPathThenHomeThenHomebrew) {
  std::vector<std::string> tail = {home + "/.local/bin",    home + "/.local/share/mise/shims",
                                   home + "/.claude/local", home + "/.bun/bin",
                                   home + "/.cargo/bin",    home + "/.npm-global/bin",
                                   "/opt/homebrew/bin",     "/usr/local/bin"};
  // Four PATH entries shrink to two, and the fixed folders follow in exactly this order.
  std::vector<std::string> expected = {bin1, bin2};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(search_directories(home), expected);

  // Without a home, the six folders below it vanish, which leaves 2 from PATH plus 2 fixed ones.
  EXPECT_EQ(search_directories(std::nullopt),
            (std::vector<std::string>{bin1, bin2, "/opt/homebrew/bin", "/usr/local/bin"}));
  // A home that is not absolute contributes nothing.
  EXPECT_EQ(search_directories("home").size(), 4u);

  {
    // An unset PATH is not the same as an empty one: four system folders stand in for it, so 4 + 8
    // = 12 entries. An empty PATH adds nothing and leaves the 8 of the tail.
    ScopedEnv unset("PATH", std::nullopt);
    auto dirs = search_directories(home);
    ASSERT_EQ(dirs.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(dirs.begin(), dirs.begin() + 4),
              (std::vector<std::string>{"/usr/bin", "/bin", "/usr/sbin", "/sbin"}));
    EXPECT_EQ(dirs[4], home + "/.local/bin");
  }
  {
    ScopedEnv empty("PATH", "");
    EXPECT_EQ(search_directories(home), tail);
  }
}

TEST_F(LookupTest, ResolveSkipsWhatIsNotAnExecutableFile) {
  // Both earlier matches must be passed over: a file without execute bits in bin1 and a folder of
  // the same name in bin2. The search goes on to the first real executable instead of stopping at
  // the first name that fits.
  write_file(bin1 + "/tool", "not executable", 0644);
  std::filesystem::create_directories(bin2 + "/tool");
  write_script(home + "/.cargo/bin/tool", "exit 0\n");
  EXPECT_EQ(resolve_executable("tool", home), home + "/.cargo/bin/tool");

  // The first folder in list order wins.
  write_script(bin2 + "/other", "exit 0\n");
  write_script(home + "/.local/bin/other", "exit 0\n");
  EXPECT_EQ(resolve_executable("other", home), bin2 + "/other");

  EXPECT_EQ(resolve_executable("missing", home), std::nullopt);
}

TEST_F(LookupTest, ResolvePathsWithSlash) {
  write_script(home + "/tools/agent", "exit 0\n");
  // The link is expected back under its own path, not resolved to its target.
  std::filesystem::create_symlink(home + "/tools/agent", bin1 + "/linked");
  write_file(home + "/tools/plain", "", 0600);

  EXPECT_EQ(resolve_executable("~/tools/agent", home), home + "/tools/agent");
  // With no home there is nothing to put in place of the tilde, so the lookup fails instead of
  // trying a literal "~" folder.
  EXPECT_EQ(resolve_executable("~/tools/agent", std::nullopt), std::nullopt);
  EXPECT_EQ(resolve_executable(home + "/tools/agent", std::nullopt), home + "/tools/agent");
  EXPECT_EQ(resolve_executable(bin1 + "/linked", home), bin1 + "/linked");
  EXPECT_EQ(resolve_executable("~/tools/plain", home), std::nullopt);
  // A relative path is never searched for, not even under the PATH folders.
  write_script(bin1 + "/tools/agent", "exit 0\n");
  EXPECT_EQ(resolve_executable("tools/agent", home), std::nullopt);
}

// The claude cache is process-wide, so its whole story is one test.
TEST_F(LookupTest, ClaudeLookupIsTrimmedCachedAndOffInAutomation) {
  {
    ScopedEnv agent("TELSO_AGENT", "");
    write_script(bin1 + "/claude", "exit 0\n");
    EXPECT_EQ(find_claude(), std::nullopt);
    // The name still goes through the ordinary search.
    EXPECT_EQ(find_executable("claude"), bin1 + "/claude");
    std::filesystem::remove(bin1 + "/claude");
    ScopedEnv integration("SONVALE_INTEGRATION", "yes");
    EXPECT_EQ(find_claude(), std::nullopt);
  }

  write_script(home + "/.claude/local/claude", "exit 0\n");
  // Had the bin1 answer found above been cached, it would come back here. This lookup fills the
  // cache, under the trimmed name, that find_claude reads next.
  EXPECT_EQ(find_executable("  claude\t"), home + "/.claude/local/claude");

  // Within 30 seconds the earlier answer stands, even after the file went.
  std::filesystem::remove(home + "/.claude/local/claude");
  EXPECT_EQ(find_claude(), home + "/.claude/local/claude");
  // The cached answer is given even with both variables set, so they hold back a new search but
  // not an answer already found.
  ScopedEnv agent("TELSO_AGENT", "1");
  ScopedEnv integration("SONVALE_INTEGRATION", "1");
  EXPECT_EQ(find_claude(), home + "/.claude/local/claude");
}

TEST_F(LookupTest, FindExecutableTrimsOtherNames) {
  write_script(home + "/.bun/bin/gemini", "exit 0\n");
  EXPECT_EQ(find_executable(" gemini \n"), home + "/.bun/bin/gemini");
  // Trimming touches only the ends: the space inside the name survives, and the tilde is expanded
  // after the trim.
  write_script(home + "/my agent", "exit 0\n");
  EXPECT_EQ(find_executable(" ~/my agent "), home + "/my agent");
}

// Collapses the pairs the way the child sees them: a name may occur more than once, and the later
// value overwrites the earlier.
std::map<std::string, std::string> last_values(const ChildEnvironment& env) {
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : env) m[k] = v;
  return m;
}

TEST_F(LookupTest, ChildEnvironmentWidensPath) {
  ScopedEnv tmp("TMPDIR", root.path());
  ScopedEnv marker("SONVALE_TEST_MARKER", "kept");
  auto env = child_environment("/opt/agents/bin/claude", "/fallback");
  auto values = last_values(env);
  EXPECT_EQ(values["SONVALE_TEST_MARKER"], "kept");
  std::string expected_path;
  // Each folder brings its own colon, so the program's folder can be appended last without leaving
  // a stray separator.
  for (const auto& d : search_directories(home)) expected_path += d + ":";
  expected_path += "/opt/agents/bin";
  EXPECT_EQ(values["PATH"], expected_path);
  // The widened PATH comes after the inherited one, so it replaces it.
  EXPECT_EQ(env.back().first, "PATH");
  // The inherited TMPDIR exists, so "/fallback" must not appear.
  EXPECT_EQ(values.count("TMPDIR"), 1u);
  EXPECT_EQ(values["TMPDIR"], root.path());

  // A bare name has no folder of its own to add.
  EXPECT_EQ(last_values(child_environment("claude", "/fallback"))["PATH"],
            expected_path.substr(0, expected_path.size() - std::string(":/opt/agents/bin").size()));
  // The folder of "/claude" is the root itself, which must come out as "/" and not as an empty
  // entry.
  EXPECT_TRUE(last_values(child_environment("/claude", "/f"))["PATH"].ends_with(":/"));
}

TEST_F(LookupTest, HomeWithColonKeepsInheritedPath) {
  // PATH has no way to escape a colon, so a folder under this home would split into two wrong
  // entries. The inherited value is kept whole, including its relative and empty parts.
  ScopedEnv odd_home("HOME", root / "odd:home");
  auto values = last_values(child_environment("/usr/bin/tool", "/fallback"));
  EXPECT_EQ(values["PATH"], bin1 + ":relative/bin::" + bin2);
}

TEST_F(LookupTest, MissingTmpdirFallsBack) {
  ScopedEnv tmp("TMPDIR", root / "does-not-exist");
  EXPECT_EQ(child_temp_dir(), "/tmp");
  // The two functions fall back differently: child_temp_dir to "/tmp", child_environment to the
  // folder its caller passes. That pair is appended last, so it overrides the inherited TMPDIR.
  auto env = child_environment("/usr/bin/tool", "/work/fallback");
  EXPECT_EQ(env.back(), (std::pair<std::string, std::string>{"TMPDIR", "/work/fallback"}));

  ScopedEnv good("TMPDIR", root.path());
  EXPECT_EQ(child_temp_dir(), root.path());
}

}  // namespace
}  // namespace sonvale
