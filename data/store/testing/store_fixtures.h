// Data directories for the store tests: a fresh folder with small fixture
// files, a private home folder, and the environment of a normal run.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/agents/testing/fake_programs.h"
#include "data/model/testing/meeting_fixtures.h"
#include "data/store/store.h"
#include "support/atomic_file.h"

namespace sonvale::testing {

class StoreDirTest : public ::testing::Test {
 protected:
  // Only the home folder is created; the data directory does not exist until a test makes it,
  // which lets tests start from a missing folder.
  StoreDirTest()
      : home_env_("HOME", root_ / "home"),
        agent_env_("TELSO_AGENT", std::nullopt),
        data_env_("SONVALE_DATA_DIR", std::nullopt) {
    std::filesystem::create_directories(root_ / "home");
  }

  std::filesystem::path dir() const { return std::filesystem::path(root_ / "data"); }
  std::filesystem::path at(const std::string& rest) const { return dir() / rest; }

  void put(const std::string& rest, const std::string& text) { write_file(at(rest), text); }
  std::string get(const std::string& rest) const { return read_file(at(rest).string()); }
  bool has(const std::string& rest) const { return std::filesystem::exists(at(rest)); }

  // Every file under the data directory, relative, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> found;
    // Iterating over a missing directory would throw, so it is reported as holding no files.
    if (!std::filesystem::exists(dir())) return found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir())) {
      if (e.is_regular_file()) found.push_back(std::filesystem::relative(e.path(), dir()).string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(found.begin(), found.end());
    return found;
  }

  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Masks off the file type and keeps the permission bits, so 0100600 becomes 0600. A path that
    // cannot be examined also gives 0.
    return st.st_mode & 0777;
  }

  // Must stay the first field: fields are initialized in declaration order and `home_env_` uses
  // `root_`. Destruction runs in reverse, so the folder outlives the environment overrides.
  TempDir root_;
  ScopedEnv home_env_;
  ScopedEnv agent_env_;
  ScopedEnv data_env_;
};

// A meeting file's text, as the application writes it.
inline std::string meeting_json(const Meeting& m) {
  auto bytes = write_meeting(m);
  support::expect(bytes.ok(), "fixture meeting can be written");
  return *bytes;
}

inline Meeting finished(std::string_view id, std::string title, double started,
                        std::vector<Line> lines, double length = 600) {
  Meeting m = meeting(id, std::move(title), started);
  // A start of 1000 with the default length ends at 1600. Having an end keeps `close_interrupted`
  // from changing the meeting during a load.
  m.ended_at = CfDate{started + length};
  m.lines = std::move(lines);
  m.kind = MeetingKind::Meeting;
  return m;
}

inline std::string words(int n) {
  std::string text;
  // The space goes before every word but the first, so 3 gives "w0 w1 w2" and 0 gives an empty
  // string.
  for (int i = 0; i < n; ++i) text += (i ? " w" : "w") + std::to_string(i);
  return text;
}

}  // namespace sonvale::testing
