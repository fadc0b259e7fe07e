/*
 * Pins the text rules of the URL helpers with literal inputs and outputs: normalisation, fragment,
 * query lookup, decoding and encoding. The cases concentrate on the order of steps, such as
 * supplying the slash before trimming, and on malformed input, which yields a result instead of an
 * error.
 */
#include "route/url_text.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

TEST(NormalizeUrl, SlashTrimAndEscapes) {
  struct Case {
    const char* text;
    const char* normalised;
  };
  // Path and query escape different sets: '|' and '^' are escaped in the path but kept in the
  // query, where the apostrophe is escaped instead. Existing escapes such as %20 are not escaped
  // again, yet %2E%2e still counts as a ".." segment.
  const Case cases[] = {
      {"a/b", "/a/b"},
      {"", "/"},
      {"/a/./b/../c", "/a/c"},
      {"/a/b/..", "/a/"},
      {"/..", "/"},
      {"/a/%2E%2e", "/"},
      {"/a\\b", "/a/b"},
      {"\\a\\b", "//a/b"},  // the supplied slash comes before the converted backslash
      {"/a b?x y#frag", "/a%20b?x%20y"},
      {"/a?", "/a"},
      {"/a%20b", "/a%20b"},
      {" a", "/%20a"},  // the slash is supplied before trimming
      {"/a\t\n  ", "/a"},
      {"  /a", "/%20%20/a"},
      {"/a|b^c", "/a%7Cb%5Ec"},
      {"/q?a|b^c'd", "/q?a|b^c%27d"},
      {"/caf\xC3\xA9", "/caf%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_url(c.text), c.normalised) << c.text;
}

TEST(UrlFragment, EscapedTextAfterTheFirstHash) {
  EXPECT_EQ(url_fragment("/a#b c"), "b%20c");
  EXPECT_EQ(url_fragment("/a"), "");
  EXPECT_EQ(url_fragment("/a#x#y`"), "x#y%60");
  EXPECT_EQ(url_fragment("/a#b  "), "b");  // the URL is trimmed first
}

TEST(QueryParamValue, FirstMatchDecoded) {
  EXPECT_EQ(query_param_value("/p?a=1&a=2", "a"), "1");
  EXPECT_EQ(query_param_value("/p?x=a+b%21", "x"), "a b!");
  EXPECT_EQ(query_param_value("/p?flag&x=1", "flag"), "");
  // The '?' here comes after the '#', so it belongs to the fragment and starts no query.
  EXPECT_EQ(query_param_value("/p#f?a=1", "a"), "");
  EXPECT_EQ(query_param_value("/p?&&my+key=v", "my key"), "v");
  EXPECT_EQ(query_param_value("/p?a=b=c", "a"), "b=c");
  EXPECT_EQ(query_param_value("/p", "a"), "");
}

TEST(PercentDecode, EscapesPlusAndInvalidBytes) {
  EXPECT_EQ(percent_decode("a%2fb%2F", PlusSign::Kept), "a/b/");
  EXPECT_EQ(percent_decode("100%", PlusSign::Kept), "100%");
  // "%zz" has no hex digits and "%4" is one digit short, so both stay as written.
  EXPECT_EQ(percent_decode("%zz%4", PlusSign::Kept), "%zz%4");
  EXPECT_EQ(percent_decode("a+b", PlusSign::Kept), "a+b");
  EXPECT_EQ(percent_decode("a+b", PlusSign::AsSpace), "a b");
  // A lone C3 byte starts a two-byte sequence that never ends, so it becomes the three bytes of
  // U+FFFD.
  EXPECT_EQ(percent_decode("%C3", PlusSign::Kept), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("caf%C3%A9", PlusSign::Kept), "caf\xC3\xA9");
}

TEST(EncodeUriComponent, MarksAndAlphanumericsStay) {
  EXPECT_EQ(encode_uri_component("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(encode_uri_component("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(encode_uri_component("!'()*-._~Az09"), "!'()*-._~Az09");
  EXPECT_EQ(encode_uri_component("%+?#&="), "%25%2B%3F%23%26%3D");
}

TEST(EscapeFragmentText, TrailingSpaceAndBreaksGo) {
  // The last space and \x01 are trimmed, then the tab and line breaks vanish from the middle. The
  // leading space is kept and escaped.
  EXPECT_EQ(escape_fragment_text(" a\tb\nc\r <> \x01"), "%20abc%20%3C%3E");
}

TEST(NetworkPath, OnlyTwoLeadingSlashes) {
  // A slash is supplied in front of the backslashes, which are themselves turned into slashes, so
  // the result starts with at least two.
  EXPECT_TRUE(is_network_path(normalize_url("\\\\evil.example/x")));
  EXPECT_TRUE(is_network_path("//a/b"));
  EXPECT_FALSE(is_network_path("/a//b"));
  EXPECT_FALSE(is_network_path("/"));
}

}  // namespace
}  // namespace telso
