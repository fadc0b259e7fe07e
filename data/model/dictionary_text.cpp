/*
 * Splits the text into lines and sorts each into terms, corrections or both. The first arrow
 * decides: a line without one is a term, and one with text on both sides is a correction whose
 * right side also goes through add_term. All terms share one set of lower-cased keys, so after
 * "Anna" a later "ANNA" is dropped and the first spelling stays.
 */
#include "data/model/dictionary_text.h"

#include <set>

#include "data/model/text_lines.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr std::string_view kArrow = "->";
constexpr std::string_view kArrowSign = "\u2192";

// Where the line's first arrow of either form starts, and its length.
std::pair<size_t, size_t> first_arrow(std::string_view line) {
  size_t ascii = line.find(kArrow);
  size_t sign = line.find(kArrowSign);
  if (ascii == std::string_view::npos && sign == std::string_view::npos) return {line.npos, 0};
  if (sign == std::string_view::npos || (ascii != std::string_view::npos && ascii < sign)) {
    return {ascii, kArrow.size()};
  }
  return {sign, kArrowSign.size()};
}

}  // namespace

DictionaryText DictionaryText::parse(std::string_view text) {
  DictionaryText parsed;
  std::set<std::string> seen;
  auto add_term = [&](std::string_view term) {
    if (seen.insert(support::to_lower(term)).second) parsed.terms.emplace_back(term);
  };
  for (const std::string& line : collect_lines(text)) {
    auto [at, length] = first_arrow(line);
    if (at == std::string_view::npos) {
      add_term(line);
      continue;
    }
    std::string_view view = line;
    std::string_view wrong = support::trim_white_space(view.substr(0, at));
    std::string_view right = support::trim_white_space(view.substr(at + length));
    // A half-filled line such as "-> Anna" gives neither a correction nor a term.
    if (!wrong.empty() && !right.empty()) {
      parsed.corrections.push_back({std::string(wrong), std::string(right)});
      add_term(right);
    }
  }
  return parsed;
}

}  // namespace sonvale
