// The block structure of a Markdown text: a flat list of blocks with quote depth and list level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telso {

// A byte range [start, end) of the source text.
struct ByteRange {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(ByteRange, ByteRange) = default;
};

struct MarkdownLine {
  size_t start;
  size_t length;  // without the line ending
};

enum class BlockKind : uint8_t {
  Paragraph,
  Heading,
  BulletItem,
  OrderedItem,
  TaskItem,
  Rule,
  Fence,  // an opening or a closing fence line
  CodeBody,
  FootnoteDefinition,
  Table,
  MediaLink,
};

enum class SegmentRole : uint8_t {
  Hidden,  // syntax never displayed
  Bullet,
  OrderedMarker,
  TaskBox,
  RuleMarker,
  FootnoteLabel,
};

struct MarkdownSegment {
  size_t start = 0;
  size_t end = 0;
  SegmentRole role = SegmentRole::Hidden;
  bool checked = false;  // TaskBox
  std::string label;     // FootnoteLabel
};

struct MarkdownBlock {
  std::string payload;  // the info string of Fence and CodeBody blocks
  std::vector<MarkdownSegment> segments;
  std::vector<ByteRange> content_ranges;
  size_t start = 0;
  size_t end = 0;
  size_t outer_start = 0;  // the whole fenced region for Fence and CodeBody blocks
  size_t outer_end = 0;
  BlockKind kind = BlockKind::Paragraph;
  uint8_t detail = 0;  // heading level, or the checked flag of a task item
  uint8_t list_level = 0;
  uint8_t quote_depth = 0;
};

struct QuotePrefix {
  std::vector<ByteRange> markers;  // relative to the line
  uint8_t depth = 0;
  size_t content_offset = 0;
};

struct FenceLine {
  char fence_char;
  size_t run_length;
  std::string_view info;
};

struct AtxHeading {
  uint8_t level;
  size_t content_offset;
};

enum class TaskState : uint8_t { None, Unchecked, Checked };

// Offsets are relative to the text given to parse_list_marker.
struct ListMarker {
  bool ordered = false;
  uint32_t number = 0;
  size_t content_offset = 0;
  size_t box_end = 0;
  TaskState task = TaskState::None;
  size_t indent_columns = 0;
  size_t marker_start = 0;
  size_t marker_end = 0;
  size_t content_after_box = 0;
};

std::vector<MarkdownLine> split_markdown_lines(std::string_view text);
QuotePrefix parse_quote_prefix(std::string_view line);
std::optional<FenceLine> parse_fence_line(std::string_view line);
std::optional<AtxHeading> parse_atx_heading(std::string_view text);
std::optional<ListMarker> parse_list_marker(std::string_view text);

// The whole block parse: blocks in document order, never overlapping. Never fails.
std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view text);

}  // namespace telso
