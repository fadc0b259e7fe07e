/*
 * Table tests for URL path normalisation, text trimming and escaping. Rows pair one input with its
 * full expected output, and the input is streamed into the failure message so that a failing row
 * can be found.
 */
#include "location/location_path.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

TEST(NormalizeUrlPath, DotSegmentsSlashesAndEscapes) {
  struct Case {
    const char* text;
    const char* normalised;
  };
  // Dot segments count in escaped form too, so "/a/%2E%2e" climbs to "/", while an escape such as
  // "%20" passes through unchanged.
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"a/b", "/a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/a/b/..", "/a/"},  // a trailing dot segment keeps the slash
      {"/a/b/.", "/a/b/"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"/a/%2E%2e", "/"},
      {"/a/.%2E/b", "/b"},
      {"/a/%2e./b", "/b"},
      {"/a/%2e/b", "/a/b"},
      {"/a\\b", "/a/b"},
      {"/\\a\\b", "//a/b"},
      {"/a//b", "/a//b"},  // empty segments stay
      {"/a b?x y#frag", "/a%20b?x%20y"},
      {"/a?", "/a"},  // an empty query goes
      {"/a%20b", "/a%20b"},
      {"/ a", "/%20a"},
      {"/a|b^c", "/a%7Cb%5Ec"},
      {"/a?|^'", "/a?|^%27"},
      {"/a?b#c?d", "/a?b"},
      {"/\xc3\xa9", "/%C3%A9"},
      {"/{x}`<>\"", "/%7Bx%7D%60%3C%3E%22"},
      {"/a?\"#", "/a?%22"},
      {"/...", "/..."},  // three dots are an ordinary segment
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_url_path(c.text), c.normalised) << c.text;
  }
}

// If an escape were escaped again, "%20" would become "%2520" on the second pass.
TEST(NormalizeUrlPath, IsStableOnItsOwnAnswers) {
  for (const char* text : {"/a/b/..", "//x/./y?q r", "/%2e%2E/a\\b?c'd", "x/../../y/"}) {
    const std::string once = normalize_url_path(text);
    EXPECT_EQ(normalize_url_path(once), once) << text;
  }
}

TEST(TrimUrlText, EndsAndEmbeddedBreaks) {
  // Control bytes go from the ends along with spaces, and tabs and line breaks go from the middle
  // too, but the inner space stays.
  EXPECT_EQ(trim_url_text(" \x01/a\tb\n\r c\x1f "), "/ab c");
  EXPECT_EQ(trim_url_text("\xc2\xa0/a"), "\xc2\xa0/a");  // other white space stays
  EXPECT_EQ(trim_url_text("   "), "");
}

TEST(EscapeSets, EachSetEscapesItsOwnMarks) {
  struct Case {
    EscapeSet set;
    const char* text;
    const char* escaped;
  };
  // Only Path escapes '?', only Query escapes the single quote, and Fragment leaves '#' alone.
  const Case cases[] = {
      {EscapeSet::Path, "a?#^`{|}\"<>'", "a%3F%23%5E%60%7B%7C%7D%22%3C%3E'"},
      {EscapeSet::Query, "a?#^`{|}\"<>'", "a?%23^`{|}%22%3C%3E%27"},
      {EscapeSet::Fragment, "a?#^`{|}\"<>' %", "a?#^%60{|}%22%3C%3E'%20%"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.text, c.set), c.escaped) << c.text;
}

}  // namespace
}  // namespace telso
