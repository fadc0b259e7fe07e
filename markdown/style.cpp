/*
 * Works out which source ranges of a Markdown text are hidden or replaced on display.
 * style_markdown cuts the text into blocks, marks media links, then walks the blocks three times.
 * The first two walks fill the footnote registry, references before definitions; the third
 * collects ranges from block segments and from the inline parse. The order matters because a
 * footnote's number text may be asked for only once its label is registered. All ranges are byte
 * offsets into the same text.
 */
#include "markdown/style.h"

#include <algorithm>

#include "markdown/segment.h"
#include "support/check.h"
#include "support/unicode.h"

namespace telso {
namespace {

// Both inline passes use this test, so "[^x]" inside code is never numbered or replaced.
bool has_inline_text(BlockKind kind) {
  return kind != BlockKind::Rule && kind != BlockKind::Fence && kind != BlockKind::CodeBody;
}

// The offset comes from pointer subtraction, so the trimmed view must point into the same buffer
// as text.
ByteRange trimmed(std::string_view text, ByteRange r) {
  std::string_view t = support::trim_white_space(text.substr(r.start, r.end - r.start));
  size_t start = static_cast<size_t>(t.data() - text.data());
  return {start, start + t.size()};
}

// Parses each cell of one table line on its own, so that no construct crosses a cell border.
void parse_table_line(std::string_view text, ByteRange line, InlineResult& result) {
  ByteRange r = trimmed(text, line);
  if (r.start < r.end && text[r.start] == '|') ++r.start;
  // An escaped closing pipe, as in "a \|", is cell content and stays. The inner bound keeps the
  // look-back from reading before the range.
  if (r.start < r.end && text[r.end - 1] == '|' &&
      !(r.end - 1 > r.start && text[r.end - 2] == '\\')) {
    --r.end;
  }
  size_t cell = r.start;
  // The loop includes r.end so that the last cell is parsed too: "a|b" yields {0, 1} at i = 1 and
  // {2, 3} at i = 3.
  for (size_t i = r.start; i <= r.end;) {
    if (i < r.end && text[i] == '\\') {
      // Skipping two bytes keeps an escaped pipe inside its cell. Without the clamp, a trailing
      // backslash would step past r.end and lose the last cell.
      i = std::min(i + 2, r.end);
      continue;
    }
    if (i >= r.end || text[i] == '|') {
      ByteRange piece = trimmed(text, {cell, std::min(i, r.end)});
      parse_inline(text, {piece}, result);
      cell = i + 1;
    }
    ++i;
  }
}

// True for an address-only line, whose angle brackets must stay visible; a link with its own text
// still gets the inline parse.
bool media_link_shown_as_written(std::string_view text, const MarkdownBlock& block) {
  if (block.content_ranges.empty()) return false;
  ByteRange r = block.content_ranges[0];
  auto link = parse_link_line(text.substr(r.start, r.end - r.start));
  return link && !link->image && link->link_text.empty();
}

void merge_ranges(std::vector<ByteRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](ByteRange a, ByteRange b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  for (ByteRange r : ranges) {
    if (!merged.empty() && r.start <= merged.back().end) {
      // The maximum matters for nested ranges: {0, 10} followed by {2, 4} must still end at 10.
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  ranges = std::move(merged);
}

}  // namespace

size_t intern_footnote_label(FootnoteRegistry& registry, std::string_view label) {
  auto it = registry.numbers.find(label);
  if (it != registry.numbers.end()) return it->second;
  // Nothing is ever erased, so the current size is the next free number.
  size_t number = registry.numbers.size();
  registry.numbers.emplace(std::string(label), number);
  return number;
}

std::string footnote_number_text(const FootnoteRegistry& registry, std::string_view label) {
  auto it = registry.numbers.find(label);
  support::expect(it != registry.numbers.end(), "footnote label registered before display");
  return std::to_string(it->second + 1);
}

void parse_block_inline(std::string_view text, const MarkdownBlock& block, InlineResult& result) {
  if (block.kind == BlockKind::Table) {
    for (ByteRange line : block.content_ranges) parse_table_line(text, line, result);
    return;
  }
  parse_inline(text, block.content_ranges, result);
}

MarkdownStyleResult style_markdown(std::string_view text) {
  MarkdownStyleResult style;
  style.blocks = parse_markdown_blocks(text);
  classify_media_links(text, style.blocks);

  // References are numbered in the order they first occur, then unreferenced definitions.
  for (const MarkdownBlock& block : style.blocks) {
    if (!has_inline_text(block.kind)) continue;
    // A cheap search spares blocks without "[^" an extra inline parse.
    bool mentions =
        std::any_of(block.content_ranges.begin(), block.content_ranges.end(), [&](ByteRange r) {
          return text.substr(r.start, r.end - r.start).find("[^") != std::string_view::npos;
        });
    if (!mentions) continue;
    InlineResult found;
    parse_block_inline(text, block, found);
    for (const FootnoteReference& ref : found.footnotes) {
      intern_footnote_label(style.footnotes, ref.label);
    }
  }
  // For "[^b] [^a]" followed by definitions of a and c, a keeps number 1 and c gets 2.
  for (const MarkdownBlock& block : style.blocks) {
    for (const MarkdownSegment& seg : block.segments) {
      if (seg.role == SegmentRole::FootnoteLabel) intern_footnote_label(style.footnotes, seg.label);
    }
  }

  for (const MarkdownBlock& block : style.blocks) {
    for (const MarkdownSegment& seg : block.segments) {
      switch (seg.role) {
        case SegmentRole::Hidden:
          style.hidden.push_back({seg.start, seg.end});
          break;
        case SegmentRole::FootnoteLabel:
          style.replacements.push_back(
              {seg.start, seg.end, footnote_number_text(style.footnotes, seg.label)});
          break;
        case SegmentRole::Bullet:
        case SegmentRole::TaskBox:
        case SegmentRole::RuleMarker:
          // Empty content drops the source marker without writing text here.
          style.replacements.push_back({seg.start, seg.end, {}});
          break;
        // Ordered markers stay visible as typed, so "3)" is not renumbered.
        case SegmentRole::OrderedMarker:
          break;
      }
    }
    // Segments come first because rules and fences have them but no inline text.
    if (!has_inline_text(block.kind)) continue;
    if (block.kind == BlockKind::MediaLink && media_link_shown_as_written(text, block)) continue;
    InlineResult found;
    parse_block_inline(text, block, found);
    style.hidden.insert(style.hidden.end(), found.hidden.begin(), found.hidden.end());
    for (const FootnoteReference& ref : found.footnotes) {
      style.replacements.push_back(
          {ref.start, ref.end, footnote_number_text(style.footnotes, ref.label)});
    }
  }

  // Quote markers and inline markers can touch: "> **a**" gives {0, 2} and {2, 4}, merged to {0,
  // 4}.
  merge_ranges(style.hidden);
  std::stable_sort(style.replacements.begin(), style.replacements.end(),
                   [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  return style;
}

}  // namespace telso
