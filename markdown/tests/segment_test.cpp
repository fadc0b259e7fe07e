/*
 * Table-driven checks of link-line parsing, backslash removal, media id reading and the
 * recognition of media links. The first three tests call their function directly, while the last
 * goes through parse_markdown_blocks and then classify_media_links, because classification works
 * on blocks that are already parsed. The tables stream the input line into each check, so a
 * failing row names itself.
 */
#include "markdown/segment.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(ParseLinkLine, Forms) {
  struct Case {
    const char* line;
    const char* destination;
    const char* text;
    bool image;
  };
  const Case cases[] = {
      {"<https://host/x>", "https://host/x", "", false},
      {"  https://host/x  ", "https://host/x", "", false},
      {"[t](u)", "u", "t", false},
      {"![a](i.png)", "i.png", "a", true},
      {"[t](<u> 'x')", "u", "t", false},
      {"[t](u v)", "u", "t", false},
      {"[ t ](u)", "u", "t", false},
      {"[](u)", "u", "", false},
      {"[t](u\\_v)", "u_v", "t", false},
      {"[t](  u  )", "u", "t", false},
      {"![a]()", "", "a", true},
  };
  for (const Case& c : cases) {
    auto link = parse_link_line(c.line);
    // ASSERT because link is dereferenced below; the first line that fails to parse ends the whole
    // test.
    ASSERT_TRUE(link) << c.line;
    EXPECT_EQ(link->destination, c.destination) << c.line;
    EXPECT_EQ(link->link_text, c.text) << c.line;
    EXPECT_EQ(link->image, c.image) << c.line;
  }
  // Refused lines. Text after the closing parenthesis, nested brackets and even balanced
  // parentheses in a destination are not accepted, and "[t]( )" fails although the image "![a]()"
  // above may be empty.
  for (const char* line : {"<mailto:a>", "<https://a b>", "[t](u) more", "[a[b]](u)", "[t]( )",
                           "[t](<u>", "[t](u(v)", "https://a b", "[t]", "plain", "[t](a(b)c)"}) {
    EXPECT_FALSE(parse_link_line(line)) << line;
  }
}

TEST(UnescapeLinkDestination, RemovesEscapingBackslashesOnly) {
  EXPECT_EQ(unescape_link_destination("a\\_b\\c"), "a_b\\c");
  // The input is a, three backslashes and a star: the first pair yields one backslash, the third
  // frees the star.
  EXPECT_EQ(unescape_link_destination("a\\\\\\*"), "a\\*");
  EXPECT_EQ(unescape_link_destination("plain"), "plain");
}

TEST(ReadMediaId, LongestIdPrefix) {
  EXPECT_EQ(read_media_id("abc-_9?x"), "abc-_9");
  // No id character at the start gives nothing, not an empty id.
  EXPECT_FALSE(read_media_id("?x"));
  EXPECT_FALSE(read_media_id(""));
}

bool is_media(std::string_view line) {
  std::vector<MarkdownBlock> blocks = parse_markdown_blocks(line);
  classify_media_links(line, blocks);
  // Demands exactly one block, so a link followed by a second line does not count.
  return blocks.size() == 1 && blocks[0].kind == BlockKind::MediaLink;
}

TEST(ClassifyMediaLinks, KnownServices) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.youtube.com/watch?v=abc&x=1", true},
      {"https://youtube.com/watch?x=1&v=abc#t", true},
      {"https://www.youtube.com/watch?x=1", false},
      {"https://youtube.com/channel/abc", false},
      {"https://m.YouTube.com/shorts/abc", true},
      {"https://youtube-nocookie.com/embed/abc", true},
      {"https://youtube.com/live/?", false},
      {"https://youtu.be/abc-_9", true},
      {"https://youtu.be/", false},
      {"https://twitter.com/user/status/123", true},
      {"https://x.com/user/status/12a", false},
      {"https://mobile.twitter.com/user/status/1/photo", true},
      {"https://instagram.com/p/Cabc/", true},
      {"https://instagram.com/stories/abc", false},
      {"https://www.tiktok.com/@someone/video/123", true},
      {"https://tiktok.com/someone/video/123", false},
      {"https://vm.tiktok.com/ZMabc/", true},
      {"https://example.com/watch?v=abc", false},
      {"<https://youtu.be/abc>", true},
      {"[Watch](https://youtu.be/abc)", true},
      {"![Watch](https://youtu.be/abc)", false},
      {"> https://youtu.be/abc", false},
      {"https://youtu.be/abc\nmore", false},
  };
  for (const auto& [line, media] : cases) EXPECT_EQ(is_media(line), media) << line;
}

}  // namespace
}  // namespace telso
