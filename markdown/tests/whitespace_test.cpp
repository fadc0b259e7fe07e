/*
 * Checks both outcomes of collapse_whitespace: nothing when the text can stay, the rewritten text
 * otherwise.
 */
#include "markdown/whitespace.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(CollapseWhitespace, UnchangedTexts) {
  for (const char* text : {"a b", "", "a\u202A b", "\u200Ea", "a\u00a0\u00a0b", "a\u200B b"}) {
    EXPECT_FALSE(collapse_whitespace(text)) << text;
  }
}

TEST(CollapseWhitespace, CollapsedTexts) {
  // A line break beside U+200B leaves no space, whereas the plain space after U+200B in the list
  // above stays.
  const std::pair<const char*, const char*> cases[] = {
      {" a  b \n", "a b"},
      {"a\nb", "a b"},
      {"a\r\n\tb", "a b"},
      {"a\u200B\nb", "a\u200Bb"},
      {"a\n\u200Bb", "a\u200Bb"},
      {"a \u202A b", "a \u202Ab"},
      {"  ", ""},
      {"a \u202A", "a\u202A"},
      {" \u200Fa", "\u200Fa"},
  };
  for (const auto& [text, expected] : cases) {
    auto out = collapse_whitespace(text);
    ASSERT_TRUE(out) << text;
    EXPECT_EQ(*out, expected) << text;
  }
}

}  // namespace
}  // namespace telso
