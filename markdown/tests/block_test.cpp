/*
 * Pins down how a text is cut into lines and blocks: the kind of each block, its quote and list
 * depth, and the exact byte ranges of its markers and content. Tests feed short literals to the
 * parser and compare either the sequence of kinds or offsets into the literal. Those offsets
 * matter because the display stage hides and replaces source ranges by them.
 */
#include "markdown/block.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

// The end is exclusive, so an empty range such as {3, 3} gives an empty string.
std::string slice(std::string_view text, ByteRange r) {
  return std::string(text.substr(r.start, r.end - r.start));
}

// Blank lines outside code make no block, so the result can be shorter than the line count.
std::vector<BlockKind> kinds(std::string_view text) {
  std::vector<BlockKind> out;
  for (const MarkdownBlock& b : parse_markdown_blocks(text)) out.push_back(b.kind);
  return out;
}

using K = BlockKind;

TEST(SplitMarkdownLines, EndingsAreNotContent) {
  EXPECT_TRUE(split_markdown_lines("").empty());
  // The lines start at 0, 3, 6 and 7. CR LF counts as one ending, and the lone CR at the very end
  // is left out of the last line's length.
  auto lines = split_markdown_lines("a\r\nbc\n\nd\r");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].start, 0u);
  EXPECT_EQ(lines[0].length, 1u);
  EXPECT_EQ(lines[1].start, 3u);
  EXPECT_EQ(lines[1].length, 2u);
  EXPECT_EQ(lines[2].length, 0u);
  EXPECT_EQ(lines[3].length, 1u);
  // A final line feed ends the line and does not open another, empty one.
  EXPECT_EQ(split_markdown_lines("a\n").size(), 1u);
}

TEST(ParseMarkdownBlocks, KindsOfSingleLines) {
  // Tabs do not count as the space after a marker or between rule characters. Ordered numbers may
  // have nine digits but not ten, and seven # signs are too many for a heading. A task box needs a
  // bullet before it and a space or the line end after it, so "1. [ ] a" and "- [x]done" stay
  // ordinary items.
  const std::pair<const char*, std::vector<K>> cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"a", {K::Paragraph}},
      {"#Title", {K::Paragraph}},
      {"# Title", {K::Heading}},
      {"#\tTitle", {K::Paragraph}},
      {"####### x", {K::Paragraph}},
      {"***", {K::Rule}},
      {"- - -", {K::Rule}},
      {"_ _ _", {K::Rule}},
      {"**", {K::Paragraph}},
      {"-- x", {K::Paragraph}},
      {"*\t**", {K::Paragraph}},
      {"- [ ] a", {K::TaskItem}},
      {"1. [ ] a", {K::OrderedItem}},
      {"[x]done", {K::Paragraph}},
      {"- [x]done", {K::BulletItem}},
      {"-x", {K::Paragraph}},
      {"1.x", {K::Paragraph}},
      {"-\tx", {K::Paragraph}},
      {"-", {K::BulletItem}},
      {"1234567890. a", {K::Paragraph}},
      {"123456789) a", {K::OrderedItem}},
      {"[^n]: text", {K::FootnoteDefinition}},
      {"[^a b]: x", {K::Paragraph}},
      {"[^]: x", {K::Paragraph}},
      {"[^a] x", {K::Paragraph}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(kinds(text), expected) << text;
}

TEST(ParseMarkdownBlocks, ParagraphRanges) {
  for (const char* text : {"a", "a\n"}) {
    auto blocks = parse_markdown_blocks(text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].content_ranges, (std::vector<ByteRange>{{0, 1}}));
  }
  // The block spans both lines up to offset 4, while its two content ranges leave out the CR LF
  // between them.
  std::string text = "a\r\nb";
  auto blocks = parse_markdown_blocks(text);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].content_ranges.size(), 2u);
  EXPECT_EQ(slice(text, blocks[0].content_ranges[0]), "a");
  EXPECT_EQ(slice(text, blocks[0].content_ranges[1]), "b");
  EXPECT_EQ(blocks[0].end, text.size());
}

TEST(ParseMarkdownBlocks, QuoteMarkers) {
  // Each > has its own segment; the space after the last one belongs to the markers, so content
  // starts at 4.
  auto deep = parse_markdown_blocks(">>> x");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].quote_depth, 3);
  EXPECT_EQ(deep[0].segments.size(), 3u);
  EXPECT_EQ(deep[0].content_ranges[0], (ByteRange{4, 5}));

  // Up to three leading spaces are allowed and stay outside the marker segment, which covers "> "
  // at 3 to 5. A fourth space makes the line plain text.
  auto indented = parse_markdown_blocks("   > x");
  EXPECT_EQ(indented[0].quote_depth, 1);
  EXPECT_EQ(indented[0].segments[0].start, 3u);
  EXPECT_EQ(indented[0].segments[0].end, 5u);
  EXPECT_EQ(parse_markdown_blocks("    > x")[0].quote_depth, 0);

  // An unquoted line continues a quoted paragraph, but a quoted line after an unquoted paragraph
  // starts a new block.
  auto lazy = parse_markdown_blocks("> a\nb");
  ASSERT_EQ(lazy.size(), 1u);
  EXPECT_EQ(lazy[0].quote_depth, 1);
  EXPECT_EQ(parse_markdown_blocks("a\n> b").size(), 2u);

  // Depth stops at 255. The other 45 of the 300 signs are left as content, which therefore starts
  // at offset 255.
  std::string many(300, '>');
  QuotePrefix prefix = parse_quote_prefix(many + " x");
  EXPECT_EQ(prefix.depth, 255);
  EXPECT_EQ(prefix.content_offset, 255u);
}

TEST(ParseMarkdownBlocks, Headings) {
  std::string text = "# Title";
  auto b = parse_markdown_blocks(text)[0];
  EXPECT_EQ(b.detail, 1);
  EXPECT_EQ(slice(text, b.content_ranges[0]), "Title");
  EXPECT_EQ(b.segments[0].role, SegmentRole::Hidden);
  EXPECT_EQ(b.segments[0].end, 2u);
  // A heading without text still has one content range, empty and placed after the marker, so
  // reading the first range is valid.
  auto empty = parse_markdown_blocks("###")[0];
  EXPECT_EQ(empty.kind, K::Heading);
  EXPECT_EQ(empty.detail, 3);
  EXPECT_EQ(empty.content_ranges[0], (ByteRange{3, 3}));
  // Closing # signs are ordinary text and remain in the content.
  std::string closing = "## a ##";
  EXPECT_EQ(slice(closing, parse_markdown_blocks(closing)[0].content_ranges[0]), "a ##");
}

TEST(ParseMarkdownBlocks, ListItems) {
  // The marker covers 0 to 2 and the box 2 to 5. The space at 5 belongs to neither the box nor the
  // content, which starts at 6.
  std::string task = "- [ ] a";
  auto t = parse_markdown_blocks(task)[0];
  EXPECT_EQ(t.detail, 0);
  ASSERT_EQ(t.segments.size(), 2u);
  EXPECT_EQ(t.segments[0].role, SegmentRole::Hidden);
  EXPECT_EQ(slice(task, {t.segments[0].start, t.segments[0].end}), "- ");
  EXPECT_EQ(t.segments[1].role, SegmentRole::TaskBox);
  EXPECT_EQ(slice(task, {t.segments[1].start, t.segments[1].end}), "[ ]");
  EXPECT_EQ(slice(task, t.content_ranges[0]), "a");

  auto checked = parse_markdown_blocks("* [X] a")[0];
  EXPECT_EQ(checked.kind, K::TaskItem);
  EXPECT_EQ(checked.detail, 1);
  EXPECT_TRUE(checked.segments[1].checked);
  auto bare = parse_markdown_blocks("- [x]")[0];
  EXPECT_EQ(bare.kind, K::TaskItem);
  EXPECT_EQ(bare.content_ranges[0], (ByteRange{5, 5}));

  // The ordered marker's segment leaves out the following space, unlike the hidden bullet marker
  // above.
  std::string ordered = "1. [ ] a";
  auto o = parse_markdown_blocks(ordered)[0];
  EXPECT_EQ(slice(ordered, o.content_ranges[0]), "[ ] a");
  EXPECT_EQ(o.segments[0].role, SegmentRole::OrderedMarker);
  EXPECT_EQ(slice(ordered, {o.segments[0].start, o.segments[0].end}), "1.");

  // Two columns make one level and a tab counts as two columns, so a tab and three spaces both
  // give level 1.
  EXPECT_EQ(parse_markdown_blocks("\t- a")[0].list_level, 1);
  EXPECT_EQ(parse_markdown_blocks("   - a")[0].list_level, 1);
  EXPECT_EQ(parse_list_marker("\t- a")->indent_columns, 2u);
  EXPECT_EQ(parse_list_marker("42) x")->number, 42u);

  // Just one space belongs to the bullet marker; further spaces are content.
  std::string spaced = "-   a";
  EXPECT_EQ(slice(spaced, parse_markdown_blocks(spaced)[0].content_ranges[0]), "  a");
  // 600 columns would be level 300, but the level is capped at 255.
  EXPECT_EQ(parse_markdown_blocks(std::string(600, ' ') + "- a")[0].list_level, 255);
}

TEST(ParseMarkdownBlocks, ContinuationLines) {
  std::string text = "- a\ncontinued";
  auto blocks = parse_markdown_blocks(text);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].kind, K::BulletItem);
  ASSERT_EQ(blocks[0].content_ranges.size(), 2u);
  EXPECT_EQ(slice(text, blocks[0].content_ranges[1]), "continued");
  // A blank line ends the item, so the text after it is a separate paragraph.
  EXPECT_EQ(kinds("- a\n\nb"), (std::vector<K>{K::BulletItem, K::Paragraph}));
  std::string indented = "a\n   b";
  // Leading spaces of a continuation line are not part of its content range.
  EXPECT_EQ(slice(indented, parse_markdown_blocks(indented)[0].content_ranges[1]), "b");
  EXPECT_EQ(kinds("# h\nb"), (std::vector<K>{K::Heading, K::Paragraph}));
  EXPECT_EQ(kinds("- a\n- b"), (std::vector<K>{K::BulletItem, K::BulletItem}));
  EXPECT_EQ(kinds("[^n]: a\nb"), (std::vector<K>{K::FootnoteDefinition}));
}

TEST(ParseMarkdownBlocks, Tables) {
  // The delimiter row keeps its own content range, and a line without a pipe ends the table.
  std::string text = "a | b\n--|--\nc | d\ne";
  auto blocks = parse_markdown_blocks(text);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].kind, K::Table);
  EXPECT_EQ(blocks[0].content_ranges.size(), 3u);
  EXPECT_EQ(slice(text, blocks[0].content_ranges[1]), "--|--");
  EXPECT_EQ(blocks[1].kind, K::Paragraph);
  // Tables are not recognised inside quotes, but one can follow a paragraph line directly, as the
  // next check shows.
  EXPECT_EQ(kinds("> a | b\n> --|--"), (std::vector<K>{K::Paragraph}));
  EXPECT_EQ(kinds("p\na | b\n|---|\n"), (std::vector<K>{K::Paragraph, K::Table}));
  EXPECT_EQ(kinds("a | b\n--|--\n\nc | d"), (std::vector<K>{K::Table, K::Paragraph}));
  EXPECT_EQ(kinds("a | b\n-x|--"), (std::vector<K>{K::Paragraph}));
}

TEST(ParseMarkdownBlocks, Fences) {
  std::string text = "```js\nx\n```";
  auto blocks = parse_markdown_blocks(text);
  ASSERT_EQ(kinds(text), (std::vector<K>{K::Fence, K::CodeBody, K::Fence}));
  EXPECT_EQ(blocks[0].payload, "js");
  EXPECT_EQ(blocks[1].payload, "js");
  EXPECT_EQ(blocks[2].payload, "");
  EXPECT_EQ(slice(text, {blocks[1].start, blocks[1].end}), "x");
  // The code body has no content ranges; its text is found through start and end alone.
  EXPECT_TRUE(blocks[1].content_ranges.empty());
  // The outer range is shared by both fences and the body, so any of them leads to the whole code
  // block.
  for (const auto& b : blocks) {
    EXPECT_EQ(b.outer_start, 0u);
    EXPECT_EQ(b.outer_end, text.size());
  }
  // An unclosed fence runs to the end of the text, taking in the blank line and what looks like a
  // heading.
  EXPECT_EQ(kinds("```\nx\n\n# y"), (std::vector<K>{K::Fence, K::CodeBody}));
  EXPECT_EQ(parse_markdown_blocks("```\nx\n\n# y")[1].end, 10u);
  // A closing fence must use the opening character, but it may be longer than the opening one.
  EXPECT_EQ(kinds("```\nx\n~~~"), (std::vector<K>{K::Fence, K::CodeBody}));
  EXPECT_EQ(kinds("```\nx\n````\ny"),
            (std::vector<K>{K::Fence, K::CodeBody, K::Fence, K::Paragraph}));
  // An empty fence has no body block, whether it is closed or not.
  EXPECT_EQ(kinds("```"), (std::vector<K>{K::Fence}));
  EXPECT_EQ(kinds("```\n```"), (std::vector<K>{K::Fence, K::Fence}));
  // A backtick after the opening run rules out a backtick fence, but not a tilde fence.
  EXPECT_EQ(kinds("``` a`b"), (std::vector<K>{K::Paragraph}));
  EXPECT_EQ(kinds("~~~ a`b\n~~~"), (std::vector<K>{K::Fence, K::Fence}));
  EXPECT_EQ(kinds("> ```\nx"), (std::vector<K>{K::Paragraph}));
}

TEST(ParseMarkdownBlocks, FootnoteDefinitionHead) {
  std::string text = "[^n]:   text";
  auto b = parse_markdown_blocks(text)[0];
  ASSERT_EQ(b.segments.size(), 1u);
  EXPECT_EQ(b.segments[0].role, SegmentRole::FootnoteLabel);
  EXPECT_EQ(b.segments[0].label, "n");
  // The label segment takes all the spaces after the colon: five bytes of head plus three spaces
  // end at 8.
  EXPECT_EQ(b.segments[0].end, 8u);
  EXPECT_EQ(slice(text, b.content_ranges[0]), "text");
}

}  // namespace
}  // namespace telso
