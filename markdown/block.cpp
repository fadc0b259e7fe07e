/*
 * Turns Markdown text into a flat list of blocks in one forward pass over its lines.
 * BlockParser::line tries the block forms in a fixed order, appends or extends a block and answers
 * the next line index; tables and fences consume several lines at once. The flag open_ carries
 * state between calls and tells whether a plain line may extend the last block. The parse
 * functions work on a single line or the rest of one and answer offsets relative to it, which the
 * class shifts into offsets in the whole text.
 */
#include "markdown/block.h"

#include <algorithm>

#include "support/unicode.h"

namespace telso {
namespace {

// The largest value a uint8_t holds, since quote depth and list level are stored in that type.
constexpr uint8_t kMaxDepth = 255;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

MarkdownSegment segment(size_t start, size_t end, SegmentRole role = SegmentRole::Hidden,
                        bool checked = false, std::string label = {}) {
  return MarkdownSegment{start, end, role, checked, std::move(label)};
}

// Spaces between the marks are skipped, so "- - -" counts three and passes, while the mixed "-*-"
// fails.
bool is_thematic_break(std::string_view text) {
  std::string_view t = support::trim_white_space(text);
  if (t.empty()) return false;
  char c = t[0];
  if (c != '*' && c != '-' && c != '_') return false;
  size_t count = 0;
  for (char b : t) {
    if (b == c) {
      ++count;
    } else if (b != ' ') {
      return false;
    }
  }
  return count >= 3;
}

struct FootnoteHead {
  std::string_view label;
  size_t content_offset;
};

// For "[^1]: text" the label is "1" and the content offset is 6, past the colon and the spaces. An
// empty label, as in "[^]:", is refused.
std::optional<FootnoteHead> parse_footnote_head(std::string_view text) {
  if (text.size() < 2 || text[0] != '[' || text[1] != '^') return std::nullopt;
  size_t close = text.find(']', 2);
  if (close == std::string_view::npos || close == 2) return std::nullopt;
  std::string_view label = text.substr(2, close - 2);
  // Decodes whole characters because white space can be longer than one byte.
  for (size_t pos = 0; pos < label.size();) {
    support::Utf8Char c = support::decode_utf8_at(label, pos);
    if (support::is_white_space(c.code_point)) return std::nullopt;
    pos += c.length;
  }
  if (close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
  size_t pos = close + 2;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return FootnoteHead{label, pos};
}

// The pipe is required, so a bare "---" below a line with pipes does not make a table.
bool is_table_delimiter_row(std::string_view line) {
  std::string_view t = support::trim_white_space(line);
  if (t.find('-') == std::string_view::npos || t.find('|') == std::string_view::npos) {
    return false;
  }
  return std::all_of(t.begin(), t.end(),
                     [](char c) { return c == ' ' || c == '-' || c == ':' || c == '|'; });
}

size_t first_non_white_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    support::Utf8Char c = support::decode_utf8_at(text, pos);
    if (!support::is_white_space(c.code_point)) break;
    pos += c.length;
  }
  return pos;
}

// These are the kinds after which line() leaves open_ set.
bool takes_continuation(BlockKind kind) {
  switch (kind) {
    case BlockKind::Paragraph:
    case BlockKind::BulletItem:
    case BlockKind::OrderedItem:
    case BlockKind::TaskItem:
    case BlockKind::FootnoteDefinition:
      return true;
    default:
      return false;
  }
}

class BlockParser {
 public:
  // Only a view of the text is kept, so the text must outlive the parser. The finished blocks hold
  // offsets and their own strings.
  explicit BlockParser(std::string_view text) : text_(text), lines_(split_markdown_lines(text)) {}

  // Moves the blocks out, so a parser serves for one run. The loop ends because line() answers an
  // index greater than the one it was given.
  std::vector<MarkdownBlock> run() {
    size_t i = 0;
    while (i < lines_.size()) i = line(i);
    return std::move(blocks_);
  }

 private:
  std::string_view raw(size_t i) const { return text_.substr(lines_[i].start, lines_[i].length); }
  size_t line_end(size_t i) const { return lines_[i].start + lines_[i].length; }

  // The reference points into blocks_ and may dangle once another block is added, so finish with
  // one block before starting the next. Quote markers are added first, which keeps the segments in
  // text order.
  MarkdownBlock& start_block(BlockKind kind, size_t i, const QuotePrefix& quote) {
    MarkdownBlock& b = blocks_.emplace_back();
    b.kind = kind;
    b.start = b.outer_start = lines_[i].start;
    b.end = b.outer_end = line_end(i);
    b.quote_depth = quote.depth;
    add_markers(b, i, quote);
    return b;
  }

  void add_markers(MarkdownBlock& b, size_t i, const QuotePrefix& quote) {
    for (ByteRange m : quote.markers) {
      b.segments.push_back(segment(lines_[i].start + m.start, lines_[i].start + m.end));
    }
  }

  // Classifies line i and answers the next line to look at.
  size_t line(size_t i) {
    const std::string_view line = raw(i);
    const QuotePrefix quote = parse_quote_prefix(line);
    const std::string_view body = line.substr(quote.content_offset);
    const size_t base = lines_[i].start + quote.content_offset;
    const size_t end = line_end(i);

    // A line holding only quote markers, such as "> ", also counts as blank: it closes the open
    // block and adds none.
    if (support::trim_white_space(body).empty()) {
      open_ = false;
      return i + 1;
    }
    // Fences are recognised only outside quotes. At depth 0 the content offset is 0, so the whole
    // line and the body are the same.
    if (quote.depth == 0) {
      if (auto fence = parse_fence_line(line)) {
        open_ = false;
        return fenced(i, *fence);
      }
    }
    if (auto heading = parse_atx_heading(body)) {
      MarkdownBlock& b = start_block(BlockKind::Heading, i, quote);
      b.detail = heading->level;
      b.segments.push_back(segment(base, base + heading->content_offset));
      b.content_ranges.push_back({base + heading->content_offset, end});
      open_ = false;
      return i + 1;
    }
    // Must come before the list test, which would take "* * *" for a bullet item.
    if (is_thematic_break(body)) {
      MarkdownBlock& b = start_block(BlockKind::Rule, i, quote);
      b.segments.push_back(segment(base, end, SegmentRole::RuleMarker));
      open_ = false;
      return i + 1;
    }
    if (auto head = parse_footnote_head(body)) {
      MarkdownBlock& b = start_block(BlockKind::FootnoteDefinition, i, quote);
      b.segments.push_back(segment(base, base + head->content_offset, SegmentRole::FootnoteLabel,
                                   false, std::string(head->label)));
      b.content_ranges.push_back({base + head->content_offset, end});
      open_ = true;
      return i + 1;
    }
    // Tested before continuation, so a list marker ends an open paragraph without a blank line
    // between them.
    if (auto marker = parse_list_marker(body)) {
      list_item(i, quote, base, *marker);
      open_ = true;
      return i + 1;
    }
    // A header needs the delimiter row right below it, hence the look at line i + 1 after the
    // bounds check.
    if (quote.depth == 0 && body.find('|') != std::string_view::npos && i + 1 < lines_.size() &&
        is_table_delimiter_row(raw(i + 1))) {
      open_ = false;
      return table(i);
    }
    // An unquoted line may continue a quoted block, but a quoted line must match its depth: after
    // "> a", the line "b" joins, while ">> b" starts a new paragraph.
    if (open_ && !blocks_.empty() && takes_continuation(blocks_.back().kind) &&
        (quote.depth == 0 || quote.depth == blocks_.back().quote_depth)) {
      MarkdownBlock& b = blocks_.back();
      b.end = b.outer_end = end;
      add_markers(b, i, quote);
      // Each continued line gets its own range, which leaves line endings, quote markers and
      // indentation out of the content.
      b.content_ranges.push_back({base + first_non_white_space(body), end});
      return i + 1;
    }
    MarkdownBlock& b = start_block(BlockKind::Paragraph, i, quote);
    b.content_ranges.push_back({base, end});
    open_ = true;
    return i + 1;
  }

  void list_item(size_t i, const QuotePrefix& quote, size_t base, const ListMarker& m) {
    BlockKind kind = m.ordered                   ? BlockKind::OrderedItem
                     : m.task != TaskState::None ? BlockKind::TaskItem
                                                 : BlockKind::BulletItem;
    MarkdownBlock& b = start_block(kind, i, quote);
    // Two columns make one level, so 5 columns give level 2. The clamp comes before the cast, as a
    // larger value would wrap round.
    b.list_level = static_cast<uint8_t>(std::min<size_t>(m.indent_columns / 2, kMaxDepth));
    size_t content = base + m.content_offset;
    if (kind == BlockKind::BulletItem) {
      b.segments.push_back(
          segment(base + m.marker_start, base + m.marker_end, SegmentRole::Bullet));
    } else if (kind == BlockKind::OrderedItem) {
      b.segments.push_back(
          segment(base + m.marker_start, base + m.marker_end, SegmentRole::OrderedMarker));
    } else {
      bool checked = m.task == TaskState::Checked;
      // For "- [x] a" the hidden part is bytes 0 to 2, the box 2 to 5, and the content starts at
      // 6.
      b.segments.push_back(segment(base + m.marker_start, base + m.content_offset));
      b.segments.push_back(
          segment(base + m.content_offset, base + m.box_end, SegmentRole::TaskBox, checked));
      b.detail = checked ? 1 : 0;
      content = base + m.content_after_box;
    }
    b.content_ranges.push_back({content, line_end(i)});
  }

  size_t table(size_t header) {
    size_t last = header + 1;
    // Any following line with a pipe becomes a row, even one that looks like a list item.
    while (last + 1 < lines_.size()) {
      std::string_view next = raw(last + 1);
      if (next.find('|') == std::string_view::npos || support::trim_white_space(next).empty())
        break;
      ++last;
    }
    MarkdownBlock& b = start_block(BlockKind::Table, header, QuotePrefix{});
    b.end = b.outer_end = line_end(last);
    // One range per line: the first is the header and the second the delimiter row.
    for (size_t i = header; i <= last; ++i)
      b.content_ranges.push_back({lines_[i].start, line_end(i)});
    return last + 1;
  }

  size_t fenced(size_t opener, const FenceLine& fence) {
    // The line count stands for "no closer found"; the code then runs to the end of the text.
    size_t closer = lines_.size();
    for (size_t j = opener + 1; j < lines_.size(); ++j) {
      auto f = parse_fence_line(raw(j));
      // A closer uses the same character, is at least as long as the opener and has no info
      // string. Inside a four-backtick fence, a line of three backticks is therefore code.
      if (f && f->fence_char == fence.fence_char && f->run_length >= fence.run_length &&
          f->info.empty()) {
        closer = j;
        break;
      }
    }
    const bool closed = closer < lines_.size();
    const size_t outer_start = lines_[opener].start;
    const size_t outer_end = closed ? line_end(closer) : line_end(lines_.size() - 1);
    // Opener, body and closer become separate blocks that share one outer range, so each of them
    // can give the whole region.
    auto fence_block = [&](size_t i, std::string_view payload) {
      MarkdownBlock& b = start_block(BlockKind::Fence, i, QuotePrefix{});
      b.segments.push_back(segment(b.start, b.end));
      b.payload = std::string(payload);
      b.outer_start = outer_start;
      b.outer_end = outer_end;
    };
    fence_block(opener, fence.info);
    const size_t body_end = closed ? closer : lines_.size();
    // With no line between the fences there is no CodeBody block, and body_end - 1 would be the
    // opener itself.
    if (body_end > opener + 1) {
      MarkdownBlock& b = start_block(BlockKind::CodeBody, opener + 1, QuotePrefix{});
      b.end = line_end(body_end - 1);
      b.payload = std::string(fence.info);
      b.outer_start = outer_start;
      b.outer_end = outer_end;
    }
    if (!closed) return lines_.size();
    fence_block(closer, {});
    return closer + 1;
  }

  std::string_view text_;
  std::vector<MarkdownLine> lines_;
  std::vector<MarkdownBlock> blocks_;
  // Set after a paragraph, list item or footnote definition; cleared by a blank line or any other
  // block.
  bool open_ = false;
};

}  // namespace

// A final newline adds no empty line: "a\r\nb\n" gives start 0 and start 3, each of length 1. A
// lone '\r' does not break a line.
std::vector<MarkdownLine> split_markdown_lines(std::string_view text) {
  std::vector<MarkdownLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t newline = text.find('\n', pos);
    size_t end = newline == std::string_view::npos ? text.size() : newline;
    size_t length = end - pos;
    if (length > 0 && text[pos + length - 1] == '\r') --length;
    lines.push_back({pos, length});
    pos = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  return lines;
}

// For "> > a" the markers are 0 to 2 and 2 to 4, and the content starts at 4. Spaces that lead to
// no further '>' stay in the content, because pos moves only after a marker is found.
QuotePrefix parse_quote_prefix(std::string_view line) {
  QuotePrefix prefix;
  size_t pos = 0;
  while (prefix.depth < kMaxDepth) {
    size_t p = pos;
    for (int spaces = 0; spaces < 3 && p < line.size() && line[p] == ' '; ++spaces) ++p;
    if (p >= line.size() || line[p] != '>') break;
    size_t start = p++;
    if (p < line.size() && line[p] == ' ') ++p;
    prefix.markers.push_back({start, p});
    ++prefix.depth;
    pos = p;
    prefix.content_offset = p;
  }
  return prefix;
}

std::optional<FenceLine> parse_fence_line(std::string_view line) {
  size_t pos = 0;
  while (pos < 3 && pos < line.size() && line[pos] == ' ') ++pos;
  if (pos >= line.size() || (line[pos] != '`' && line[pos] != '~')) return std::nullopt;
  char c = line[pos];
  size_t run = 0;
  while (pos + run < line.size() && line[pos + run] == c) ++run;
  if (run < 3) return std::nullopt;
  std::string_view info = support::trim_white_space(line.substr(pos + run));
  // Text such as "```a```" on one line is not a fence; tilde fences have no such limit.
  if (c == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return FenceLine{c, run, info};
}

// "## b" gives level 2 and offset 3, "#b" is refused, and hashes alone make an empty heading.
std::optional<AtxHeading> parse_atx_heading(std::string_view text) {
  size_t hashes = 0;
  while (hashes < text.size() && text[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return std::nullopt;
  size_t pos = hashes;
  if (pos < text.size()) {
    if (text[pos] != ' ') return std::nullopt;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  return AtxHeading{static_cast<uint8_t>(hashes), pos};
}

std::optional<ListMarker> parse_list_marker(std::string_view text) {
  ListMarker m;
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
    // A tab counts as two columns, which is one list level.
    m.indent_columns += text[pos] == '\t' ? 2 : 1;
    ++pos;
  }
  m.marker_start = pos;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '*' || text[pos] == '+')) {
    m.marker_end = pos + 1;
  } else {
    size_t digits = 0;
    while (pos + digits < text.size() && is_digit(text[pos + digits])) ++digits;
    // Nine digits at most keep the number within uint32_t.
    if (digits == 0 || digits > 9) return std::nullopt;
    size_t delimiter = pos + digits;
    if (delimiter >= text.size() || (text[delimiter] != '.' && text[delimiter] != ')')) {
      return std::nullopt;
    }
    m.ordered = true;
    for (size_t i = pos; i < delimiter; ++i) m.number = m.number * 10 + (text[i] - '0');
    m.marker_end = delimiter + 1;
  }
  // A marker needs a space or the end of the text after it, so "-a" and "1.5" are not items.
  if (m.marker_end < text.size() && text[m.marker_end] != ' ') return std::nullopt;
  // A marker that ends the text has no space to skip, so the offset is held at the end.
  m.content_offset = std::min(m.marker_end + 1, text.size());
  m.box_end = m.content_offset;
  m.content_after_box = m.content_offset;
  const size_t c = m.content_offset;
  // The first length test guards the reads up to c + 2, and the last test stops at the end before
  // reading c + 3.
  if (!m.ordered && c + 2 < text.size() && text[c] == '[' &&
      (text[c + 1] == ' ' || text[c + 1] == 'x' || text[c + 1] == 'X') && text[c + 2] == ']' &&
      (c + 3 == text.size() || text[c + 3] == ' ')) {
    m.task = text[c + 1] == ' ' ? TaskState::Unchecked : TaskState::Checked;
    m.box_end = c + 3;
    m.content_after_box = std::min(m.box_end + 1, text.size());
  }
  return m;
}

std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view text) {
  return BlockParser(text).run();
}

}  // namespace telso
