#include "platform/key_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/native_steps.h"

namespace platform {
namespace {

struct RecordingKeys final : KeyEventPoster {
  bool allowed = true;
  std::optional<std::uint16_t> v_code;
  std::vector<std::string> log;
  std::function<void()> during_wait;

  bool trusted() const override { return allowed; }
  void post(std::uint16_t code, std::uint64_t flags, bool down) override {
    char line[64];
    std::snprintf(line, sizeof line, "%s %u 0x%llx", down ? "down" : "up", code,
                  static_cast<unsigned long long>(flags));
    log.emplace_back(line);
  }
  void pause_ms(int ms) override {
    log.push_back("pause " + std::to_string(ms));
    if (ms == kPasteRestoreWaitMs && during_wait) during_wait();
  }
  std::optional<std::uint16_t> key_code_for_character(char32_t c) const override {
    if (c == U'v') return v_code;
    if (c == U'k') return 40;
    return std::nullopt;
  }
};

struct PasteTest : ::testing::Test {
  void SetUp() override { ::unsetenv("TELSO_AGENT"); }
  Pasteboard& board = system_pasteboard();
};

TEST_F(PasteTest, SequenceRestoresThePreviousString) {
  board.set_string("before");
  RecordingKeys keys;
  bool marked = false;
  keys.during_wait = [&] { marked = board.transient() && board.string() == "dictated"; };
  EXPECT_TRUE(paste_text_with(board, keys, "dictated"));
  EXPECT_TRUE(marked);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"down 55 0x100000", "pause 5", "down 9 0x100000",
                                                "pause 5", "up 9 0x100000", "pause 5", "up 55 0x0",
                                                "pause 5", "pause 300"}));
  EXPECT_EQ(board.string(), "before");
  EXPECT_FALSE(board.transient());

  // The layout's own key for "v"; an empty pasteboard is left empty again.
  board.clear();
  keys.v_code = 47;
  keys.log.clear();
  keys.during_wait = nullptr;
  EXPECT_TRUE(paste_text_with(board, keys, "x"));
  EXPECT_EQ(keys.log[2], "down 47 0x100000");
  EXPECT_EQ(board.string(), std::nullopt);
}

TEST_F(PasteTest, AnotherWriterOrNoPermissionKeepsTheText) {
  board.set_string("before");
  RecordingKeys keys;
  keys.during_wait = [&] { board.set_string("someone else"); };
  EXPECT_TRUE(paste_text_with(board, keys, "dictated"));
  EXPECT_EQ(board.string(), "someone else");

  keys.allowed = false;
  keys.log.clear();
  EXPECT_FALSE(paste_text_with(board, keys, "dictated"));
  EXPECT_TRUE(keys.log.empty());
  EXPECT_EQ(board.string(), "dictated");
}

TEST_F(PasteTest, WithoutAccessibilityTheTextStaysOnThePasteboard) {
  board.set_string("before");
  EXPECT_FALSE(system_native_steps().paste_text("dictated"));
  EXPECT_EQ(board.string(), "dictated");
  EXPECT_TRUE(board.transient());
}

TEST(KeyChords, NamedKeysCharactersAndErrors) {
  RecordingKeys keys;
  ASSERT_TRUE(post_key_chord_with(keys, "f5", 0x20000 | 0x100000).ok());
  ASSERT_TRUE(post_key_chord_with(keys, "k", 0x40000).ok());
  EXPECT_EQ(keys.log,
            (std::vector<std::string>{"down 96 0x120000", "pause 5", "up 96 0x120000", "pause 5",
                                      "down 40 0x40000", "pause 5", "up 40 0x40000", "pause 5"}));
  auto missing = post_key_chord_with(keys, "ж", 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "The key “ж” isn't on this keyboard layout.");
  EXPECT_EQ(named_key_code("return"), 36);
  EXPECT_EQ(named_key_code("f13"), std::nullopt);
}

}  // namespace
}  // namespace platform
