// Lines of a text as the notes and the dictionary settings see them: split at
// every line feed, trimmed of spaces and tabs only (a carriage return stays).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

// Every part between line feeds; a final line feed gives a final empty part.
std::vector<std::string_view> split_line_feeds(std::string_view text);

// Without spaces (U+0020) and tabs (U+0009) at either end.
std::string_view trim_spaces_and_tabs(std::string_view text);

// The parts that are not empty once trimmed, trimmed, in order.
std::vector<std::string> collect_lines(std::string_view text);

}  // namespace sonvale
