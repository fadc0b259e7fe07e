// What a Markdown text hides and replaces on display: the first stage of the display text.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/block.h"
#include "markdown/inline.h"

namespace telso {

// Footnote labels numbered 0, 1, 2, ... in order of registration.
struct FootnoteRegistry {
  std::map<std::string, size_t, std::less<>> numbers;
};

size_t intern_footnote_label(FootnoteRegistry& registry, std::string_view label);
// The shown number of a registered label: its number plus one.
std::string footnote_number_text(const FootnoteRegistry& registry, std::string_view label);

// A source range never shown; `content` (a footnote number, or empty) is written at its start.
struct Replacement {
  size_t start;
  size_t end;
  std::string content;
};

struct MarkdownStyleResult {
  std::vector<MarkdownBlock> blocks;
  std::vector<ByteRange> hidden;          // sorted, overlapping or touching ranges merged
  std::vector<Replacement> replacements;  // sorted by start
  FootnoteRegistry footnotes;
};

MarkdownStyleResult style_markdown(std::string_view text);

// The inline parse of one block: cell by cell for a table, all content ranges at once otherwise.
void parse_block_inline(std::string_view text, const MarkdownBlock& block, InlineResult& result);

}  // namespace telso
