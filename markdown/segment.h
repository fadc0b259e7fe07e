// Whole-line links and the media-link pass over the block list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/block.h"

namespace telso {

struct LinkLine {
  std::string destination;     // backslash escapes resolved
  std::string_view link_text;  // trimmed; empty for address-only lines
  bool image = false;
};

// A line that is one angle-bracket address, one bare web address, or one link or image.
std::optional<LinkLine> parse_link_line(std::string_view line);

// Gives one-line paragraphs that link to a page of a known media service the kind MediaLink.
void classify_media_links(std::string_view text, std::vector<MarkdownBlock>& blocks);

// The text without the backslash before each ASCII punctuation character.
std::string unescape_link_destination(std::string_view text);

// The longest prefix of ASCII letters, digits, '-' and '_', or nothing when it is empty.
std::optional<std::string_view> read_media_id(std::string_view text);

}  // namespace telso
