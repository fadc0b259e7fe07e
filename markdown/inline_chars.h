// The working sequence of the inline parser: the characters of a list of source ranges.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "markdown/block.h"

namespace telso {

struct InlineChar {
  size_t pos;  // byte offset in the source
  char32_t code_point;
  uint32_t length;  // bytes; 0 for the line feed that joins two ranges
};

struct InlineChars {
  std::vector<InlineChar> chars;
  size_t end_pos = 0;  // the end of the last range: the position of every index past the end

  size_t size() const { return chars.size(); }
  char32_t at(size_t i) const { return i < chars.size() ? chars[i].code_point : 0; }
  size_t pos(size_t i) const { return i < chars.size() ? chars[i].pos : end_pos; }
  size_t char_end(size_t i) const {
    return i < chars.size() ? chars[i].pos + chars[i].length : end_pos;
  }
};

// Every character of the ranges in order, one line feed between two consecutive ranges.
InlineChars inline_chars(std::string_view text, const std::vector<ByteRange>& ranges);

}  // namespace telso
