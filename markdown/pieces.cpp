/*
 * Builds display text by walking the styled blocks in order and copying their source with edits.
 * `run` writes separators, quote bars and markers, then `content` steps through a block, skipping
 * hidden ranges and putting replacements in their place, and `copy` handles what remains visible.
 * Both edit lists come from style_markdown and are searched by position, so they must be sorted
 * and must refer to the same text as the blocks.
 */
#include "markdown/pieces.h"

#include <algorithm>

#include "markdown/style.h"
#include "support/unicode.h"

namespace telso {
namespace {

constexpr std::string_view kBullets[] = {"\xE2\x80\xA2 ", "\xE2\x97\xA6 ", "\xE2\x96\xAA "};
constexpr std::string_view kOpenTask = "\xE2\x98\x90 ";
constexpr std::string_view kDoneTask = "\xE2\x98\x91 ";
constexpr std::string_view kQuoteBar = "\xE2\x96\x8E ";
constexpr std::string_view kRule =
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
    "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";

bool is_list_item(BlockKind kind) {
  return kind == BlockKind::BulletItem || kind == BlockKind::OrderedItem ||
         kind == BlockKind::TaskItem;
}

bool is_fenced(BlockKind kind) {
  return kind == BlockKind::Fence || kind == BlockKind::CodeBody;
}

// Whether the source between two blocks holds a blank line (one that is empty or white space
// only after its quote markers), whatever its line ending.
bool blank_line_between(std::string_view text, size_t from, size_t to) {
  std::string_view between = text.substr(from, to - from);
  // A line counts only if it lies between two line feeds: "\n" alone gives false, "\n\n" gives
  // true. With "\r\n\r\n" the line is "\r", which trims to nothing and also counts.
  size_t newline = between.find('\n');
  while (newline != std::string_view::npos) {
    size_t next = between.find('\n', newline + 1);
    if (next == std::string_view::npos) break;
    std::string_view line = between.substr(newline + 1, next - newline - 1);
    QuotePrefix quote = parse_quote_prefix(line);
    if (support::trim_white_space(line.substr(quote.content_offset)).empty()) return true;
    newline = next;
  }
  return false;
}

// Keeps list items without a blank line between them, the parts of a fenced block, and adjoining
// table blocks together; other neighbours are set apart.
bool needs_separator(std::string_view text, const MarkdownBlock& prev, const MarkdownBlock& b) {
  if (is_list_item(b.kind) && is_list_item(prev.kind) &&
      !blank_line_between(text, prev.end, b.start)) {
    return false;
  }
  if (is_fenced(b.kind) && is_fenced(prev.kind)) return false;
  return !(b.kind == BlockKind::Table && prev.kind == BlockKind::Table);
}

class Assembler {
 public:
  Assembler(std::string_view text, const MarkdownStyleResult& style) : text_(text), style_(style) {}

  std::string run() {
    const MarkdownBlock* prev = nullptr;
    for (const MarkdownBlock& b : style_.blocks) {
      // The previous block already ended its line, so one more line feed makes a blank line.
      if (prev != nullptr && needs_separator(text_, *prev, b)) out_ += '\n';
      // Set before fences are skipped, so a fence still counts as the neighbour: the separator
      // comes before the opening fence and none follows between it and the code.
      prev = &b;
      if (b.kind == BlockKind::Fence) continue;
      quote_bars(b.quote_depth);
      marker(b);
      if (b.kind == BlockKind::Rule) {
        out_ += '\n';
        continue;
      }
      size_t start = b.start;
      // The marker has been written as a glyph or number, so copying starts after the one in the
      // source.
      if (is_list_item(b.kind) && !b.content_ranges.empty()) start = b.content_ranges[0].start;
      content(b, start);
      out_ += '\n';
    }
    if (!out_.empty() && out_.back() == '\n') out_.pop_back();
    // Moves the text out, so an Assembler serves for one call.
    return std::move(out_);
  }

 private:
  void quote_bars(size_t depth) {
    for (size_t i = 0; i < depth; ++i) out_ += kQuoteBar;
  }

  void marker(const MarkdownBlock& b) {
    switch (b.kind) {
      case BlockKind::BulletItem:
        // Levels from 2 on share the last bullet.
        out_ += kBullets[std::min<size_t>(b.list_level, 2)];
        break;
      case BlockKind::TaskItem:
        out_ += b.detail != 0 ? kDoneTask : kOpenTask;
        break;
      case BlockKind::OrderedItem:
        for (const MarkdownSegment& seg : b.segments) {
          if (seg.role == SegmentRole::OrderedMarker) {
            out_ += text_.substr(seg.start, seg.end - seg.start);
            out_ += ' ';
            break;
          }
        }
        break;
      case BlockKind::Rule:
        out_ += kRule;
        break;
      default:
        break;
    }
  }

  void copy(const MarkdownBlock& b, size_t from, size_t to) {
    std::string_view piece = text_.substr(from, to - from);
    // Code and tables keep their line starts exactly; other blocks have them rewritten below.
    if (b.kind == BlockKind::CodeBody || b.kind == BlockKind::Table) {
      out_ += piece;
      return;
    }
    for (size_t pos = 0; pos < piece.size();) {
      if (piece[pos] != '\n') {
        size_t next = piece.find('\n', pos);
        if (next == std::string_view::npos) next = piece.size();
        out_ += piece.substr(pos, next - pos);
        pos = next;
        continue;
      }
      out_ += '\n';
      // Continuation lines repeat the quote bars, except in list items, and lose their leading
      // white space. Stopping at a line feed keeps empty lines.
      if (!is_list_item(b.kind)) quote_bars(b.quote_depth);
      ++pos;
      while (pos < piece.size() && piece[pos] != '\n') {
        support::Utf8Char c = support::decode_utf8_at(piece, pos);
        if (!support::is_white_space(c.code_point)) break;
        pos += c.length;
      }
    }
  }

  // Copies the block's source from `start` to its end, leaving out hidden ranges and writing
  // replacements in place of what they cover.
  void content(const MarkdownBlock& b, size_t start) {
    const auto& hidden = style_.hidden;
    const auto& repl = style_.replacements;
    const size_t end = b.end;
    size_t h =
        static_cast<size_t>(std::partition_point(hidden.begin(), hidden.end(),
                                                 [&](ByteRange r) { return r.end <= start; }) -
                            hidden.begin());
    // Starts from b.start rather than `start`, so that a replacement beginning in the skipped
    // marker still extends `covered`, although it is not written.
    size_t r = static_cast<size_t>(
        std::partition_point(repl.begin(), repl.end(),
                             [&](const Replacement& x) { return x.start < b.start; }) -
        repl.begin());
    size_t covered = 0;
    size_t pos = start;
    while (pos < end) {
      // Replacements come before the hidden test, so one is written even where its source is
      // hidden.
      while (r < repl.size() && repl[r].start <= pos) {
        const Replacement& x = repl[r++];
        if (x.start >= start && !x.content.empty()) {
          out_ += '[';
          out_ += x.content;
          out_ += ']';
          // Gives back the space that the replaced source ended with, which would otherwise vanish
          // with it.
          if (x.end > x.start && text_[x.end - 1] == ' ') out_ += ' ';
        }
        covered = std::max(covered, x.end);
      }
      while (h < hidden.size() && hidden[h].end <= pos) ++h;
      if (h < hidden.size() && hidden[h].start <= pos) {
        pos = std::min(hidden[h].end, end);
        continue;
      }
      if (covered > pos) {
        pos = std::min(covered, end);
        continue;
      }
      // Edits starting at or before `pos` have been dealt with, so `next` lies beyond `pos` and
      // the loop moves forward.
      size_t next = end;
      if (h < hidden.size()) next = std::min(next, hidden[h].start);
      if (r < repl.size()) next = std::min(next, repl[r].start);
      copy(b, pos, next);
      pos = next;
    }
  }

  std::string_view text_;
  const MarkdownStyleResult& style_;
  std::string out_;
};

}  // namespace

std::string build_markdown_pieces(std::string_view text) {
  MarkdownStyleResult style = style_markdown(text);
  return Assembler(text, style).run();
}

}  // namespace telso
