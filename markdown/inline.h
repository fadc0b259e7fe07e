// Inline text of one block or table cell: the syntax to hide and the footnote references.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markdown/block.h"

namespace telso {

struct FootnoteReference {
  size_t start;  // the whole "[^label]"
  size_t end;
  std::string label;
};

struct InlineResult {
  std::vector<ByteRange> hidden;
  std::vector<FootnoteReference> footnotes;
};

// Parses the ranges of `text` as one inline text (a line feed joins two ranges) and adds what
// it finds to `result`. Never fails: text that forms no construct stays visible.
void parse_inline(std::string_view text, const std::vector<ByteRange>& ranges,
                  InlineResult& result);

bool is_ascii_punctuation(char32_t c);
// Punctuation for the flanking tests: ASCII punctuation, and any other character that is
// neither white space nor alphabetic nor numeric.
bool is_flanking_punctuation(char32_t c);

}  // namespace telso
