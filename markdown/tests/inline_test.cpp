/*
 * Checks which inline markers the parser hides and which footnote references it reports. Most
 * tests pass the whole text as one range through visible and compare what is left, while the
 * line-break test passes one range per line. A marker that stays in the shown text was therefore
 * not accepted as part of a construct. The last tests cover the character classes that decide
 * whether an underscore or asterisk can open or close emphasis.
 */
#include "markdown/inline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace telso {
namespace {

// The text with every hidden range removed.
std::string visible(std::string_view text, InlineResult* out = nullptr) {
  InlineResult result;
  parse_inline(text, {ByteRange{0, text.size()}}, result);
  // One flag per byte makes the order and overlap of hidden ranges irrelevant here.
  std::vector<bool> hidden(text.size(), false);
  for (ByteRange r : result.hidden) {
    for (size_t i = r.start; i < r.end; ++i) hidden[i] = true;
  }
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) shown += text[i];
  }
  // The assignment replaces the caller's old result, so one variable can serve several calls.
  if (out != nullptr) *out = result;
  return shown;
}

TEST(ParseInline, ShownText) {
  // Underscores inside a word stay while asterisks there form emphasis: "a_b_c" is unchanged and
  // "a*b*c" becomes "abc". Strikethrough needs exactly two tildes on each side. A code span loses
  // one space at each end unless it holds only spaces. Bare addresses keep the underscores and
  // asterisks inside them.
  const std::pair<const char*, const char*> cases[] = {
      {"**a**", "a"},
      {"*a**", "a*"},
      {"a_b_c", "a_b_c"},
      {"a*b*c", "abc"},
      {"_a_", "a"},
      {"__a__ b", "a b"},
      {"***a***", "a"},
      {"*a **b** c*", "a b c"},
      {"**a*", "*a"},
      {"*a", "*a"},
      {"a * b * c", "a * b * c"},
      {"*(a)*", "(a)"},
      {"~~a~~", "a"},
      {"~a~", "~a~"},
      {"~~~a~~~", "~~~a~~~"},
      {"`code`", "code"},
      {"`` a ` b ``", "a ` b"},
      {"`  `", "  "},
      {"`a", "`a"},
      {"``a`", "``a`"},
      {"`*a*`", "*a*"},
      {"\\*a\\*", "*a*"},
      {"\\a", "\\a"},
      {"\\\\*a*", "\\a"},
      {"[t](u)", "t"},
      {"[t](u 'x')", "t"},
      {"[t](<u v> \"x\")", "t"},
      {"[t](u (x))", "t"},
      {"[t]", "[t]"},
      {"[t](b c)", "t"},
      {"[t]()", "t"},
      {"[t](<u)", "[t](<u)"},
      {"[*t*](u)", "t"},
      {"[a [b](c) d](e)", "a b d"},
      {"![a *b*](i.png)", "a *b*"},
      {"[`]`](u)", "]"},
      {"<https://host>", "https://host"},
      {"<a@b>", "a@b"},
      {"<a>", "<a>"},
      {"<@b>", "<@b>"},
      {"<a b>", "<a b>"},
      {"<x:y>", "<x:y>"},
      {"see https://host/a_b_ and", "see https://host/a_b_ and"},
      {"_https://host/a_b_", "https://host/a_b"},
      {"*http://x.org/*a*", "http://x.org/*a"},
      {"*http://x_y.org*", "http://x_y.org"},
      {"a_http://x_", "a_http://x_"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(visible(text), shown) << text;
}

TEST(ParseInline, FootnoteReferences) {
  InlineResult r;
  // A reference is reported but not hidden; the style stage later puts its number in place of
  // bytes 2 to 6.
  EXPECT_EQ(visible("a [^1] b", &r), "a [^1] b");
  ASSERT_EQ(r.footnotes.size(), 1u);
  EXPECT_EQ(r.footnotes[0].label, "1");
  EXPECT_EQ(r.footnotes[0].start, 2u);
  EXPECT_EQ(r.footnotes[0].end, 6u);
  // A following "(u)" turns the bracket into a link, and a label that is empty or contains a space
  // is no reference.
  visible("[^1](u)", &r);
  EXPECT_TRUE(r.footnotes.empty());
  visible("[^ 1]", &r);
  EXPECT_TRUE(r.footnotes.empty());
  visible("[^]", &r);
  EXPECT_TRUE(r.footnotes.empty());
  // References inside link text are still found.
  visible("[see [^x]](u)", &r);
  ASSERT_EQ(r.footnotes.size(), 1u);
  EXPECT_EQ(r.footnotes[0].label, "x");
}

TEST(ParseInline, ConstructsOverLineBreaksAcrossRanges) {
  // Two ranges of "[t](u" and "'title')": the tail is joined by a line feed, so it stays shown.
  std::string text = "[t](u\n'title')";
  InlineResult r;
  parse_inline(text, {ByteRange{0, 5}, ByteRange{6, text.size()}}, r);
  EXPECT_TRUE(r.hidden.empty());
  // Emphasis may span the two lines; its markers are on one line each.
  std::string em = "*a\nb*";
  InlineResult e;
  parse_inline(em, {ByteRange{0, 2}, ByteRange{3, 5}}, e);
  EXPECT_EQ(e.hidden.size(), 2u);
}

TEST(ParseInline, DeepLinkNestingLeavesTheInnermostTextAlone) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "[";
  text += "*x*";
  for (int i = 0; i < 40; ++i) text += "](u)";
  std::string shown = visible(text);
  // The outer 32 of 40 links are resolved and the inner 8 stay raw, along with the asterisks
  // inside them. The 32 compared bytes are 8 brackets, 3 for "*x*" and 21 of the remaining tails.
  EXPECT_EQ(shown.substr(0, 32), std::string(8, '[') + "*x*" + "](u)](u)](u)](u)](u)]");
}

TEST(FlankingPunctuation, UnicodeProperties) {
  EXPECT_TRUE(is_flanking_punctuation(U'!'));
  EXPECT_FALSE(is_flanking_punctuation(U'a'));
  EXPECT_FALSE(is_flanking_punctuation(U'7'));
  EXPECT_FALSE(is_flanking_punctuation(U' '));
  EXPECT_FALSE(is_flanking_punctuation(U'é'));
  EXPECT_FALSE(is_flanking_punctuation(U'٣'));    // Arabic-Indic digit
  EXPECT_FALSE(is_flanking_punctuation(0x3000));  // ideographic space
  EXPECT_TRUE(is_flanking_punctuation(U'—'));
  // Currency signs count as punctuation here, just as dashes do.
  EXPECT_TRUE(is_flanking_punctuation(U'€'));
  EXPECT_TRUE(is_ascii_punctuation(U'~'));
  EXPECT_FALSE(is_ascii_punctuation(U'§'));
}

TEST(ParseInline, UnicodeFlanking) {
  // The accented letter makes the underscore part of a word, while the dash lets it open and close
  // emphasis.
  EXPECT_EQ(visible("é_a_é"), "é_a_é");
  EXPECT_EQ(visible("—_a_—"), "—a—");
  EXPECT_EQ(visible("**a**\u00a0b"), "a\u00a0b");
}

}  // namespace
}  // namespace telso
