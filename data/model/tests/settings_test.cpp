/*
 * Covers the settings file from its JSON text to its permission bits on disk. The first tests read
 * and write strings: missing keys take defaults, other spellings are accepted, and a bad value
 * fails the whole read with an exact message and position. The later ones use a fixture with its
 * own temporary directory to save real files. There the state decides the mode, since a file that
 * holds a secret is readable by its owner only, and a failed save must leave the previous file
 * intact.
 */
#include "data/model/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/atomic_file.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

// The exact bytes written for default settings, with two-space indentation and no final line feed.
// The key order matters beyond looks, because the positional form assigns array elements in this
// same order.
constexpr const char* kDefaultFile = R"({
  "microphone": null,
  "meeting_mode": "ask",
  "summary_cli": "claude",
  "summary_model": "",
  "summary_args": "",
  "summary_prompt": "",
  "hotkey": "fn",
  "locale_identifier": "en_US",
  "play_sounds": true,
  "note_includes_computer_audio": false,
  "auto_captions": true,
  "dictionary_text": "",
  "pill_dock": "bottom",
  "learned_seen": -63114076800,
  "remote_mcp_enabled": false,
  "remote_mcp_port": 8787,
  "remote_mcp_public_url": "",
  "remote_mcp_access_code": "",
  "remote_mcp_tunnel_slug": "",
  "remote_mcp_tunnel_secret": "",
  "remote_mcp_use_custom_url": false
})";

TEST(Settings, EmptyObjectReadsAsTheDefaultsAndWritesEveryKey) {
  auto read = read_settings(" {} \n");
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(*read, AppSettingsState{});
  // Comparing with the full text catches a key that is left out, renamed or moved, which a read
  // back into the defaults would hide.
  EXPECT_EQ(*write_settings(*read), kDefaultFile);
  EXPECT_EQ(*read_settings(kDefaultFile), AppSettingsState{});
}

TEST(Settings, ReadsEveryKeyAndWritesItBack) {
  // Every field is moved away from its default, so one that is not written or not read makes the
  // round trip fail.
  AppSettingsState s;
  s.microphone = MicrophonePreference{"BuiltInMic", "MacBook \"Pro\" Mic"};
  s.meeting_mode = MeetingMode::Automatic;
  s.summary_cli = "codex";
  s.summary_model = "o3";
  s.summary_args = "--fast";
  s.summary_prompt = "Be brief.\nUse lists.";
  s.hotkey = Hotkey::RightCommand;
  s.locale_identifier = "de_DE";
  s.play_sounds = false;
  s.note_includes_computer_audio = true;
  s.auto_captions = false;
  s.dictionary_text = "Sonvale\nteh -> the";
  s.pill_dock = PillDock::Left;
  s.learned_seen = CfDate{795173400.5};
  s.remote_mcp_enabled = true;
  s.remote_mcp_port = 0;
  s.remote_mcp_public_url = "https://x.test/mcp";
  s.remote_mcp_access_code = "code";
  s.remote_mcp_tunnel_slug = "desk";
  s.remote_mcp_tunnel_secret = "secret";
  s.remote_mcp_use_custom_url = true;
  const std::string text = *write_settings(s);
  EXPECT_NE(text.find("  \"microphone\": {\n    \"uid\": \"BuiltInMic\",\n    \"name\": "
                      "\"MacBook \\\"Pro\\\" Mic\"\n  },\n  \"meeting_mode\": \"automatic\",\n"),
            std::string::npos)
      << text;
  // The half second must survive as a fraction.
  EXPECT_NE(text.find("\"learned_seen\": 795173400.5,"), std::string::npos);
  EXPECT_EQ(*read_settings(text), s);

  // Other spellings of the same values, and the positional form.
  auto other = read_settings(R"({"theme":"dark","pill_dock":{"left":null},"remote_mcp_port":65535,
      "learned_seen":"2026-03-14T09:30:00Z","microphone":{"name":"N","x":1,"uid":"U"}})");
  ASSERT_TRUE(other.ok()) << other.error().to_string();
  // A variant may also be an object with the name as its key and null as its value. 65535 is the
  // largest port that fits, the date may be ISO text instead of seconds counted from the start of
  // 2001 UTC, and the microphone's keys may come in any order.
  EXPECT_EQ(other->pill_dock, PillDock::Left);
  EXPECT_EQ(other->remote_mcp_port, 65535);
  EXPECT_EQ(other->learned_seen.seconds, 795173400.0);
  EXPECT_EQ(other->microphone, (MicrophonePreference{"U", "N"}));
  // Unknown keys are accepted on reading but not kept, so a save drops them.
  EXPECT_EQ(write_settings(*other)->find("theme"), std::string::npos);

  // Three elements fill the first three fields, and the rest, such as the locale, keep their
  // defaults.
  auto positional = read_settings(R"([{"uid":"U","name":"N"}, "off", "gemini"])");
  ASSERT_TRUE(positional.ok()) << positional.error().to_string();
  EXPECT_EQ(positional->meeting_mode, MeetingMode::Off);
  EXPECT_EQ(positional->summary_cli, "gemini");
  EXPECT_EQ(positional->locale_identifier, "en_US");
}

TEST(Settings, AnOlderFileWithoutRemoteKeysTakesTheirDefaults) {
  auto read = read_settings(R"({"meeting_mode":"off","hotkey":"rightOption"})");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->remote_mcp_enabled);
  EXPECT_EQ(read->remote_mcp_port, 8787);
  EXPECT_EQ(read->remote_mcp_access_code, "");
  EXPECT_EQ(read->hotkey, Hotkey::RightOption);
}

TEST(Settings, EveryBadValueRefusesTheWholeFile) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The column is where the reader stood when it gave up: for "Automatic" that is the closing
  // quote at 27, for a missing field the object's closing brace. Variants are case-sensitive,
  // 8787.0 is refused although it is a whole number, and null is allowed only where a field is
  // optional. An empty array passes, as every setting has a default.
  const Case cases[] = {
      {R"({"meeting_mode":"Automatic"})",
       "unknown variant `Automatic`, expected one of `off`, `ask`, `automatic` at line 1 column "
       "27"},
      {R"({"hotkey":"f5"})",
       "unknown variant `f5`, expected one of `fn`, `rightOption`, `rightCommand` at line 1 column "
       "14"},
      {R"({"pill_dock":"middle"})",
       "unknown variant `middle`, expected one of `top`, `bottom`, `left`, `right` at line 1 "
       "column 21"},
      {R"({"remote_mcp_port":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {R"({"remote_mcp_port":-1})",
       "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"remote_mcp_port":8787.0})",
       "invalid type: floating point `8787.0`, expected u16 at line 1 column 25"},
      {R"({"microphone":{"uid":"U"}})", "missing field `name` at line 1 column 25"},
      {R"({"microphone":{}})", "missing field `uid` at line 1 column 16"},
      {R"({"microphone":["U"]})",
       "invalid length 1, expected struct MicrophonePreference with 2 elements at line 1 column "
       "19"},
      {R"({"play_sounds":null})", "invalid type: null, expected a boolean at line 1 column 19"},
      {R"({"summary_cli":null})", "invalid type: null, expected a string at line 1 column 19"},
      {R"({"hotkey":"fn","hotkey":"fn"})", "duplicate field `hotkey` at line 1 column 23"},
      {R"({} {})", "trailing characters at line 1 column 4"},
      {R"([])", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto read = read_settings(c.text);
    EXPECT_EQ(read.ok() ? "ok" : read.error().to_string(), c.error) << c.text;
  }
}

// Gives each test a fresh directory and a known umask, so that the expected modes do not depend on
// the environment the tests run in.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/settings_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // With 022 an ordinary new file comes out as 0644. The call returns the previous mask, which
    // TearDown puts back.
    mask_ = umask(022);
  }
  void TearDown() override {
    umask(mask_);
    fs::remove_all(dir_);
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permission and special bits.
    return info.st_mode & 07777;
  }

  fs::path dir_;
  mode_t mask_ = 0;
};

TEST_F(SettingsFile, SecretsMakeTheFileOwnerOnlyFromTheStart) {
  const fs::path path = dir_ / "data" / "settings.json";
  AppSettingsState s;
  // The "data" directory does not exist yet, so the save has to create it.
  ASSERT_TRUE(save_settings_file(path, s).ok());
  EXPECT_EQ(mode_of(path), 0644u);
  EXPECT_EQ(*support::read_file(path), kDefaultFile);

  // A stale temporary left readable by everyone: the secret must not pass
  // through it with those bits.
  const fs::path stale = support::temporary_path_for(path);
  EXPECT_EQ(stale, dir_ / "data" / "settings.json.tmp");
  std::ofstream(stale) << "left over from a failed write, longer than nothing";
  // The umask cuts the mode of a newly created file but not that of chmod, so this really sets
  // 0666.
  ASSERT_EQ(chmod(stale.c_str(), 0666), 0);

  s.remote_mcp_access_code = "123456";
  ASSERT_TRUE(save_settings_file(path, s).ok());
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(*read_settings(*support::read_file(path)), s);
  EXPECT_FALSE(fs::exists(stale));

  // Either secret alone is enough to restrict the file, so the access code is cleared before the
  // tunnel secret is tried.
  s.remote_mcp_access_code.clear();
  s.remote_mcp_tunnel_secret = "relay-secret";
  ASSERT_TRUE(save_settings_file(path, s).ok());
  EXPECT_EQ(mode_of(path), 0600u);

  // Without secrets the file is created with the ordinary bits again.
  s.remote_mcp_tunnel_secret.clear();
  ASSERT_TRUE(save_settings_file(path, s).ok());
  EXPECT_EQ(mode_of(path), 0644u);
}

TEST_F(SettingsFile, AFailedWriteIsReportedAndLeavesTheOldFile) {
  const fs::path path = dir_ / "settings.json";
  ASSERT_TRUE(save_settings_file(path, AppSettingsState{}).ok());
  // Comes after the first save, which needs the same temporary path. Opening a directory for
  // writing fails with EISDIR, error 21 on Linux.
  fs::create_directories(support::temporary_path_for(path));  // the temporary cannot be opened
  AppSettingsState s;
  s.summary_model = "changed";
  auto written = save_settings_file(path, s);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory (os error 21)");
  EXPECT_EQ(*support::read_file(path), kDefaultFile);
}

}  // namespace
}  // namespace sonvale
