/*
 * Drives pasting and key chords through recording posters and checks which key events come out, in
 * what order and with which flags. The paste tests share the system pasteboard: paste_text_with
 * puts the text on it, sends four key events and, if the board is still its own, puts the former
 * content back. The poster supplies the permission, the pauses and the key code for a character.
 * The layout tests feed a table of key outputs to the lookup behind that code, and the last test
 * joins lookup and paste.
 */
#include "platform/key_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/keyboard_layout.h"
#include "platform/testing/recording_keys.h"

namespace platform {
namespace {

struct PasteTest : ::testing::Test {
  void SetUp() override { ::unsetenv("TELSO_AGENT"); }
  Pasteboard& board = system_pasteboard();
};

TEST_F(PasteTest, SequenceRestoresThePreviousString) {
  board.set_string("before");
  RecordingKeys keys;
  bool marked = false;
  // The hook runs while the paste is pausing, the one moment the borrowed state can be seen: after
  // the call the old string is back and the transient mark is gone.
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
  // Entry 0 is key 55 going down and entry 1 the pause after it, so entry 2 is the press of the
  // character key.
  EXPECT_EQ(keys.log[2], "down 47 0x100000");
  EXPECT_EQ(board.string(), std::nullopt);
}

TEST_F(PasteTest, AnotherWriterOrNoPermissionKeepsTheText) {
  board.set_string("before");
  RecordingKeys keys;
  // Overwriting the board in mid-paste plays another program. The paste still counts as done, but
  // the restore is skipped, since putting "before" back would wipe out the newer string.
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
  EXPECT_FALSE(paste_text_with(board, system_key_events(), "dictated"));
  EXPECT_EQ(board.string(), "dictated");
  EXPECT_TRUE(board.transient());
}

TEST(KeyChords, NamedKeysCharactersAndErrors) {
  RecordingKeys keys;
  // Modifiers travel as flags on the key's own two events, with no presses of their own: 0x20000 |
  // 0x100000 shows up as 0x120000 on both.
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

struct TableLayout final : KeyboardLayout {
  std::map<std::uint16_t, std::u16string> keys;
  std::u16string translate_with_command(std::uint16_t code) const override {
    auto it = keys.find(code);
    return it == keys.end() ? std::u16string() : it->second;
  }
};

TEST(KeyboardLayouts, FirstKeyWhoseLowerCasedOutputIsTheCharacter) {
  // A Dvorak-like layout: "v" sits at 47; the command key gives capitals on
  // some keys, which compare lower-cased.
  TableLayout layout;
  // Keys 47 and 50 both give a v, and the lower code wins. É (U+00C9) pairs with é, but × (U+00D7)
  // and ÷ (U+00F7), though also 0x20 apart, are no case pair, so ÷ finds no key.
  layout.keys = {{9, u"k"},       {12, u"'"},      {47, u"V"},     {50, u"v"},
                 {41, u"\u00c9"}, {42, u"\u0416"}, {43, u"\u00d7"}};
  struct Case {
    char32_t character;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {
      {U'v', 47},
      {U'V', 47},
      {U'k', 9},
      {U'\u00e9', 41},
      {U'\u00c9', 41},
      {U'\u0436', 42},
      {U'\u00f7', std::nullopt},
      {U'\u00d7', 43},
      {U'q', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_code_for_character(&layout, c.character), c.code)
        << static_cast<std::uint32_t>(c.character);
  }
  EXPECT_EQ(key_code_for_character(nullptr, U'v'), std::nullopt);
  EXPECT_EQ(current_keyboard_layout(), nullptr);
}

TEST_F(PasteTest, TheLayoutsKeyForVIsPasted) {
  TableLayout layout;
  layout.keys = {{47, u"v"}};
  struct LayoutKeys final : KeyEventPoster {
    // Borrowed, and without an initial value: it must be set before the first paste asks for a key
    // code.
    const KeyboardLayout* layout;
    std::vector<std::uint16_t> codes;
    bool trusted() const override { return true; }
    void post(std::uint16_t code, std::uint64_t, bool) override { codes.push_back(code); }
    void pause_ms(int) override {}
    std::optional<std::uint16_t> key_code_for_character(char32_t c) const override {
      // The qualification is needed because the member of the same name hides the free function.
      return platform::key_code_for_character(layout, c);
    }
  } keys;
  keys.layout = &layout;
  EXPECT_TRUE(paste_text_with(board, keys, "x"));
  EXPECT_EQ(keys.codes, (std::vector<std::uint16_t>{55, 47, 47, 55}));
}

}  // namespace
}  // namespace platform
