/*
 * Splits text at line feeds and trims the parts without copying; collect_lines joins both steps
 * and copies what is left.
 */
#include "data/model/text_lines.h"

namespace sonvale {

// The parts point into the caller's text, which must outlive them. After a final line feed begin
// equals the size, where substr still gives a valid empty part: "a\n" becomes "a" and "".
std::vector<std::string_view> split_line_feeds(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(begin));
      return parts;
    }
    parts.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

std::string_view trim_spaces_and_tabs(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> collect_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view part : split_line_feeds(text)) {
    std::string_view trimmed = trim_spaces_and_tabs(part);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  return lines;
}

}  // namespace sonvale
