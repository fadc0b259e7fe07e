// Phrase: a trigger phrase of literal words and placeholders, its normal
// form and its matching against spoken words.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

struct PhraseToken {
  enum class Kind { Word, Placeholder };
  Kind kind = Kind::Word;
  // A word in normal form without spaces, or a placeholder's name as written.
  std::string text;

  static PhraseToken word(std::string text) { return {Kind::Word, std::move(text)}; }
  static PhraseToken placeholder(std::string name) { return {Kind::Placeholder, std::move(name)}; }
  friend bool operator==(const PhraseToken&, const PhraseToken&) = default;
};

// Placeholder name -> the captured words joined by single spaces.
using Captures = std::map<std::string, std::string>;

struct Phrase {
  std::vector<PhraseToken> tokens;

  // Folded words of letters and digits joined by single spaces; everything
  // else (punctuation, symbols, apostrophes) separates words.
  static std::string normalize(std::string_view text);
  // Splits at ASCII spaces; "{name}" pieces are placeholders, every other
  // piece gives the words of its normal form (possibly none).
  static Phrase parse(std::string_view text);
  // The identifiers written between braces anywhere in `text` (such as a URL
  // template), in order, repeats included.
  static std::vector<std::string> placeholders(std::string_view text);

  // Placeholder names, in order.
  std::vector<std::string> parameters() const;
  // Literal words, in order.
  std::vector<std::string> literal() const;

  // Matches the tokens against the words; each placeholder takes one word or
  // more, the fewest with which the rest still matches. The result holds
  // `captures` with this match's captures set (a later capture of a repeated
  // name wins).
  static std::optional<Captures> match_slice(std::span<const PhraseToken> tokens,
                                             std::span<const std::string> words, Captures captures);
  // `normalized` is already in normal form.
  static std::optional<Captures> match_normalized(const Phrase& phrase,
                                                  std::string_view normalized);

  friend bool operator==(const Phrase&, const Phrase&) = default;
};

// Letters and digits: what words of spoken or written text are made of.
bool is_word_character(char32_t c);

// The words of a normalised text, and back.
std::vector<std::string> split_words(std::string_view normalized);
std::string join_words(std::span<const std::string> words);

}  // namespace sonvale
