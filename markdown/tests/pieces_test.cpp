/*
 * Checks the finished display text, and beneath it the hidden ranges, replacements and footnote
 * numbers it is built from. The table of cases runs whole texts through both stages; the later
 * tests call the style stage and the registry directly.
 */
#include "markdown/pieces.h"

#include <gtest/gtest.h>

#include "markdown/style.h"

namespace telso {
namespace {

TEST(BuildMarkdownPieces, DisplayText) {
  // Neighbouring items of a list are joined by one line feed, while a blank source line or a
  // change of block kind gives one blank line, however many blank lines the source has. Bullet
  // signs change with the level. A reference without a definition still gets a number.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"\n\n", ""},
      {"a\n", "a"},
      {"# Title\ntext", "Title\n\ntext"},
      {"- a\n- b\n\n- c", "• a\n• b\n\n• c"},
      {"- a\r\n- b\r\n\r\n- c", "• a\n• b\n\n• c"},
      {"- a\n  \n- b", "• a\n\n• b"},
      {"- a\n  - b\n    - c", "• a\n◦ b\n▪ c"},
      {"1. one\n3) three", "1. one\n3) three"},
      {"- [ ] todo\n- [x] done", "☐ todo\n☑ done"},
      {"> quoted\nlazy", "▎ quoted\n▎ lazy"},
      {"> a\n> b", "▎ a\n▎ b"},
      {">> deep", "▎ ▎ deep"},
      {">  two", "▎  two"},
      {"a\n***\nb", "a\n\n──────────\n\nb"},
      {"p\n```\nx\n  y\n```\nq", "p\n\nx\n  y\n\nq"},
      {"```\nx", "x"},
      {"| **a** | b |\n|---|---|", "| a | b |\n|---|---|"},
      {"a|b\n-|-\nc \\| *d*|e", "a|b\n-|-\nc | d|e"},
      {"See [^n].\n\n[^n]: Note.", "See [1].\n\n[1] Note."},
      {"[^b] [^a]\n\n[^a]: A\n[^c]: C", "[1] [2]\n\n[2] A\n\n[3] C"},
      {"x [^nodef]", "x [1]"},
      {"**bold** and *it*", "bold and it"},
      {"[site](https://host)", "site"},
      {"a\n   b", "a\nb"},
      {"- a\n  more", "• a\nmore"},
      {"# h\n- a", "h\n\n• a"},
      {"<https://youtu.be/abc>", "<https://youtu.be/abc>"},
      {"https://youtu.be/a_b_", "https://youtu.be/a_b_"},
      {"[Watch](https://youtu.be/abc)", "Watch"},
      {"<https://example.com/x>", "https://example.com/x"},
      {"a\n\n\n\nb", "a\n\nb"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(build_markdown_pieces(text), shown) << text;
}

TEST(StyleMarkdown, MergesHiddenRangesAndNumbersFootnotes) {
  // The reference registers z first, then the definition adds y, so they show as 1 and 2.
  MarkdownStyleResult style = style_markdown("> **a** [^z]\n\n[^y]: b");
  ASSERT_FALSE(style.hidden.empty());
  EXPECT_EQ(style.hidden[0], (ByteRange{0, 4}));  // "> " and "**" touch
  EXPECT_EQ(style.footnotes.numbers.at("z"), 0u);
  EXPECT_EQ(style.footnotes.numbers.at("y"), 1u);
  EXPECT_EQ(footnote_number_text(style.footnotes, "y"), "2");
  ASSERT_EQ(style.replacements.size(), 2u);
  EXPECT_EQ(style.replacements[0].content, "1");
}

TEST(FootnoteRegistry, InternsOnce) {
  FootnoteRegistry registry;
  EXPECT_EQ(intern_footnote_label(registry, "a"), 0u);
  EXPECT_EQ(intern_footnote_label(registry, "b"), 1u);
  // A repeated label returns its first number instead of taking 2.
  EXPECT_EQ(intern_footnote_label(registry, "a"), 0u);
}

TEST(FootnoteRegistryDeathTest, UnregisteredLabelIsABrokenInvariant) {
  FootnoteRegistry registry;
  // The failing call runs in a child process, so its abort does not stop the other tests.
  EXPECT_DEATH(footnote_number_text(registry, "x"), "footnote label registered before display");
}

}  // namespace
}  // namespace telso
