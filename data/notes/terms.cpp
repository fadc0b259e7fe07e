#include "data/notes/terms.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "data/model/fold_unicode.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

enum class CharClass { Hiragana, Katakana, Han, Hangul, Word, None };

CharClass class_of(char32_t c) {
  if (c >= 0x3040 && c <= 0x309F) return CharClass::Hiragana;
  if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) return CharClass::Katakana;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0xF900 && c <= 0xFAFF)) {
    return CharClass::Han;
  }
  if (c >= 0xAC00 && c <= 0xD7AF) return CharClass::Hangul;
  if (support::is_alphabetic(c) || support::is_numeric(c)) return CharClass::Word;
  return CharClass::None;
}

bool is_apostrophe(char32_t c) {
  return c == U'\'' || c == U'\u2019';
}

bool is_letter_or_digit(char32_t c) {
  return support::is_alphabetic(c) || support::is_numeric(c);
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (const support::Utf8Char& c : support::Utf8Chars(text)) out.push_back(c.code_point);
  return out;
}

void trim_suffix(std::vector<char32_t>& run) {
  size_t n = run.size();
  if (n >= 2 && run[n - 1] == U's' && (run[n - 2] == U'\'' || run[n - 2] == U'\u2019')) {
    run.resize(n - 2);
    return;
  }
  if (n >= 4 && run[n - 1] == U's' && run[n - 2] != U's') run.resize(n - 1);
}

std::string to_utf8(const std::vector<char32_t>& run) {
  std::string out;
  for (char32_t c : run) support::append_utf8(out, c);
  return out;
}

}  // namespace

std::vector<std::string> Terms::of(std::string_view text) {
  std::vector<std::string> terms;
  std::vector<char32_t> chars = code_points(fold_unicode(text));
  size_t i = 0;
  while (i < chars.size()) {
    CharClass cls = class_of(chars[i]);
    if (cls == CharClass::None) {
      ++i;
      continue;
    }
    std::vector<char32_t> run{chars[i++]};
    while (i < chars.size()) {
      if (class_of(chars[i]) == cls) {
        run.push_back(chars[i++]);
      } else if (cls == CharClass::Word && is_apostrophe(chars[i]) && i + 1 < chars.size() &&
                 class_of(chars[i + 1]) == CharClass::Word) {
        run.push_back(chars[i++]);
      } else {
        break;
      }
    }
    if (std::none_of(run.begin(), run.end(), is_letter_or_digit)) continue;
    trim_suffix(run);
    terms.push_back(to_utf8(run));
  }
  return terms;
}

std::vector<std::string> Terms::query(std::string_view text) {
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (std::string& term : of(text)) {
    if (seen.insert(term).second) distinct.push_back(std::move(term));
  }
  return distinct;
}

std::string Terms::excerpt(std::string_view text, std::span<const std::string> terms,
                           std::size_t width) {
  std::vector<support::Utf8Char> chars;
  for (const support::Utf8Char& c : support::Utf8Chars(text)) chars.push_back(c);
  size_t n = chars.size();
  if (n <= width) return std::string(text);

  // Each source character folded on its own, remembering for every byte of
  // the folded copy which source character it came from.
  std::string folded;
  std::vector<size_t> source_of_byte;
  for (size_t i = 0; i < n; ++i) {
    std::string piece = fold_unicode(text.substr(chars[i].offset, chars[i].length));
    folded += piece;
    source_of_byte.insert(source_of_byte.end(), piece.size(), i);
  }
  std::optional<size_t> hit;
  for (const std::string& term : terms) {
    if (term.empty()) continue;
    std::string needle = fold_unicode(term);
    if (needle.empty()) continue;
    size_t at = folded.find(needle);
    if (at == std::string::npos) continue;
    size_t source = source_of_byte[at];
    if (!hit || source < *hit) hit = source;
  }
  size_t start = 0;
  size_t end = width;
  if (hit) {
    start = *hit < width / 3 ? 0 : *hit - width / 3;
    end = std::min(start + width, n);
  }
  auto byte_at = [&](size_t index) { return index < n ? chars[index].offset : text.size(); };
  std::string out;
  if (start > 0) out += "…";
  out.append(text.substr(byte_at(start), byte_at(end) - byte_at(start)));
  if (end < n) out += "…";
  return out;
}

}  // namespace sonvale
