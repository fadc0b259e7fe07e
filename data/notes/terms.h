// Terms: the one tokeniser of the notes search, for indexed texts and queries
// alike, and the excerpts cut around the first hit of a query's terms.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

// A term is folded text (fold_unicode) holding at least one letter or digit.
// Runs of one script class form a term: words (letters and digits, with
// inner apostrophes), or stretches of Hiragana, Katakana, Han or Hangul;
// "'s" and a plural "s" of words of four characters or more are cut.
struct Terms {
  // All terms in text order, repeats kept.
  static std::vector<std::string> of(std::string_view text);
  // The same terms handed to `take` one at a time, each valid only for the
  // call: the form for counting without a string per term.
  static void each(std::string_view text, const std::function<void(std::string_view)>& take);
  // The distinct terms, in order of first occurrence.
  static std::vector<std::string> query(std::string_view text);
  // The text itself when it has at most `width` characters; otherwise a
  // window of at most `width` characters starting a third of the width
  // before the first hit of any term (or at the start), with "…" where the
  // text was cut. Matching is on folded text; the window is of the original.
  static std::string excerpt(std::string_view text, std::span<const std::string> terms,
                             std::size_t width);
};

}  // namespace sonvale
