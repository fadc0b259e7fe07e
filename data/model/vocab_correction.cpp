/*
 * Replaces misheard words by comparing decoded, lower-cased characters rather than bytes. Each
 * correction makes one left-to-right pass over the text, and its result is the input of the next
 * one.
 */
#include "data/model/vocab_correction.h"

#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

struct TextChar {
  std::size_t offset;
  std::size_t length;
  bool word_part;     // alphabetic or numeric
  std::string lower;  // full lower-case mapping of the character alone
};

std::string lower_alone(char32_t c) {
  if (c < 0x80) {
    return std::string(1, support::ascii_lower(static_cast<char>(c)));
  }
  return support::to_lower(support::encode_utf8(c));
}

std::vector<TextChar> characters(std::string_view text) {
  std::vector<TextChar> chars;
  chars.reserve(text.size());
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    chars.push_back(
        TextChar{c.offset, c.length,
                 support::is_alphabetic(c.code_point) || support::is_numeric(c.code_point),
                 lower_alone(c.code_point)});
  }
  return chars;
}

std::string apply_one(std::string_view text, const VocabCorrection& correction) {
  std::vector<TextChar> wrong = characters(correction.wrong);
  // An empty wrong form would match without consuming a character, so the loop below would never
  // advance.
  if (wrong.empty()) return std::string(text);
  std::vector<TextChar> chars = characters(text);
  if (chars.size() < wrong.size()) return std::string(text);

  auto matches_at = [&](std::size_t i) {
    if (i + wrong.size() > chars.size()) return false;
    // The neighbours are taken from the input, not from out: "cat" is left alone in "concat" and
    // "cats" but replaced in "cat,".
    if (i > 0 && chars[i - 1].word_part) return false;
    std::size_t after = i + wrong.size();
    if (after < chars.size() && chars[after].word_part) return false;
    for (std::size_t j = 0; j < wrong.size(); ++j) {
      if (chars[i + j].lower != wrong[j].lower) return false;
    }
    return true;
  };

  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < chars.size()) {
    if (matches_at(i)) {
      out += correction.right;
      // Skips the matched characters, so the replacement is not searched again by this same
      // correction.
      i += wrong.size();
    } else {
      out += text.substr(chars[i].offset, chars[i].length);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string apply_vocab_corrections(std::string_view text,
                                    const std::vector<VocabCorrection>& corrections) {
  std::string result(text);
  // Order matters: a to b followed by b to c turns "a" into "c", while the reverse order gives
  // "b".
  for (const VocabCorrection& correction : corrections) result = apply_one(result, correction);
  return result;
}

}  // namespace sonvale
