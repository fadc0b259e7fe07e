#include "data/notes/terms.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "data/model/fold_unicode.h"
#include "support/ascii_case.h"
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

bool is_ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One character of folded text, with where its bytes lie.
struct Char {
  char32_t code_point;
  size_t at;
  size_t length;
  CharClass cls;
};

// Reads the character at byte `at`: ASCII without decoding, the rest through
// the UTF-8 reader and the class table.
Char char_at(std::string_view text, size_t at) {
  const char byte = text[at];
  if (static_cast<unsigned char>(byte) < 0x80) {
    return {static_cast<char32_t>(byte), at, 1,
            is_ascii_letter_or_digit(byte) ? CharClass::Word : CharClass::None};
  }
  const support::Utf8Char c = support::decode_utf8_at(text, at);
  return {c.code_point, at, c.length, class_of(c.code_point)};
}

// The run being gathered: its class, bytes, length in characters and its
// last two characters, which decide the suffix cut.
struct Run {
  CharClass cls = CharClass::None;
  size_t begin = 0;
  size_t end = 0;
  size_t count = 0;
  bool has_letter_or_digit = false;
  Char last{};
  Char before_last{};

  void add(const Char& c) {
    if (count == 0) begin = c.at;
    before_last = last;
    last = c;
    end = c.at + c.length;
    ++count;
    if (!has_letter_or_digit) {
      has_letter_or_digit = c.length == 1
                                ? is_ascii_letter_or_digit(static_cast<char>(c.code_point))
                                : is_letter_or_digit(c.code_point);
    }
  }
};

}  // namespace

void Terms::each(std::string_view text, const std::function<void(std::string_view)>& take) {
  const std::string folded = fold_unicode(text);
  const std::string_view chars = folded;
  Run run;
  const auto close = [&] {
    if (run.count > 0 && run.has_letter_or_digit) {
      size_t end = run.end;
      if (run.count >= 2 && run.last.code_point == U's' &&
          is_apostrophe(run.before_last.code_point)) {
        end = run.before_last.at;
      } else if (run.count >= 4 && run.last.code_point == U's' &&
                 run.before_last.code_point != U's') {
        end = run.last.at;
      }
      take(chars.substr(run.begin, end - run.begin));
    }
    run = Run{};
  };
  // An apostrophe after a word waits for the next character: it joins the
  // word only when a word character follows.
  std::optional<Char> apostrophe;
  size_t at = 0;
  // The ASCII letters and digits that follow in a word run join it as
  // adding them one by one would, without a character read for each.
  const auto add_ascii_word_characters = [&] {
    size_t end = at;
    while (end < chars.size() && is_ascii_letter_or_digit(chars[end])) ++end;
    if (end == at || run.cls != CharClass::Word) return;
    const auto ascii = [&](size_t i) {
      return Char{static_cast<char32_t>(chars[i]), i, 1, CharClass::Word};
    };
    run.before_last = end - at >= 2 ? ascii(end - 2) : run.last;
    run.last = ascii(end - 1);
    run.end = end;
    run.count += end - at;
    run.has_letter_or_digit = true;
    at = end;
  };
  while (at < chars.size()) {
    const Char c = char_at(chars, at);
    at += c.length;
    if (apostrophe) {
      const Char held = *apostrophe;
      apostrophe.reset();
      if (c.cls == CharClass::Word) {
        run.add(held);
        run.add(c);
        add_ascii_word_characters();
        continue;
      }
      close();
    }
    if (run.count > 0) {
      if (c.cls == run.cls) {
        run.add(c);
        add_ascii_word_characters();
        continue;
      }
      if (run.cls == CharClass::Word && is_apostrophe(c.code_point)) {
        apostrophe = c;
        continue;
      }
      close();
    }
    if (c.cls != CharClass::None) {
      run.cls = c.cls;
      run.add(c);
      add_ascii_word_characters();
    }
  }
  close();
}

std::vector<std::string> Terms::of(std::string_view text) {
  std::vector<std::string> terms;
  each(text, [&](std::string_view term) { terms.emplace_back(term); });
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
  // No character is shorter than a byte: a text of no more bytes than the
  // width is whole.
  if (text.size() <= width) return std::string(text);
  const auto is_ascii = [](std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  // An ASCII term folds to its lower case, as fold_unicode folds it.
  const auto fold_term = [&](const std::string& term) {
    if (!is_ascii(term)) return fold_unicode(term);
    std::string lowered = term;
    for (char& c : lowered) c = support::ascii_lower(c);
    return lowered;
  };
  // Buffers kept between calls.
  thread_local std::string folded;
  thread_local std::vector<support::Utf8Char> chars;
  thread_local std::vector<size_t> source_of_byte;
  folded.clear();
  std::optional<size_t> hit;
  const auto first_hit = [&] {
    for (const std::string& term : terms) {
      if (term.empty()) continue;
      std::string needle = fold_term(term);
      if (needle.empty()) continue;
      size_t at = folded.find(needle);
      if (at == std::string::npos) continue;
      size_t source = source_of_byte.empty() ? at : source_of_byte[at];
      if (!hit || source < *hit) hit = source;
    }
  };
  const auto cut = [&](size_t n, const auto& byte_at) {
    size_t start = 0;
    size_t end = width;
    if (hit) {
      start = *hit < width / 3 ? 0 : *hit - width / 3;
      end = std::min(start + width, n);
    }
    std::string out;
    out.reserve(byte_at(end) - byte_at(start) + 6);
    if (start > 0) out += "…";
    out.append(text.substr(byte_at(start), byte_at(end) - byte_at(start)));
    if (end < n) out += "…";
    return out;
  };

  // An ASCII text is its own characters, one a byte, folded by lowering:
  // each folded term is looked for in it in place.
  if (is_ascii(text)) {
    for (const std::string& term : terms) {
      if (term.empty()) continue;
      const bool lower = is_ascii(term) && std::none_of(term.begin(), term.end(), [](char c) {
                           return c >= 'A' && c <= 'Z';
                         });
      const std::string folded_term = lower ? std::string() : fold_term(term);
      const std::string_view needle = lower ? std::string_view(term) : folded_term;
      if (needle.empty()) continue;
      const size_t at = support::find_in_ascii_lowered(text, needle);
      if (at != std::string::npos && (!hit || at < *hit)) hit = at;
    }
    const size_t n = text.size();
    return cut(n, [&](size_t index) { return std::min(index, n); });
  }

  chars.clear();
  for (const support::Utf8Char& c : support::Utf8Chars(text)) chars.push_back(c);
  size_t n = chars.size();
  if (n <= width) return std::string(text);

  // Each source character folded on its own, remembering for every byte of
  // the folded copy which source character it came from.
  source_of_byte.clear();
  for (size_t i = 0; i < n; ++i) {
    // An ASCII character folds to itself lowered, as fold_unicode folds it.
    if (chars[i].length == 1 && static_cast<unsigned char>(text[chars[i].offset]) < 0x80) {
      folded += support::ascii_lower(text[chars[i].offset]);
      source_of_byte.push_back(i);
      continue;
    }
    std::string piece = fold_unicode(text.substr(chars[i].offset, chars[i].length));
    folded += piece;
    source_of_byte.insert(source_of_byte.end(), piece.size(), i);
  }
  first_hit();
  return cut(n, [&](size_t index) { return index < n ? chars[index].offset : text.size(); });
}

}  // namespace sonvale
