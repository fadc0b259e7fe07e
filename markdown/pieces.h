// The plain display text of a Markdown text.
#pragma once

#include <string>
#include <string_view>

namespace telso {

// Markup removed; list markers, task boxes, quote bars and rules as glyphs; footnotes as
// numbers; blocks separated by blank lines. Never fails.
std::string build_markdown_pieces(std::string_view text);

}  // namespace telso
