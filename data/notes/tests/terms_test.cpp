#include "data/notes/terms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/model/fold_unicode.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

using Strings = std::vector<std::string>;

TEST(Terms, CutsFoldsAndTrims) {
  struct Case {
    const char* text;
    Strings terms;
  } cases[] = {
      {"Anna's notes", {"anna", "note"}},
      {"it's its", {"it", "its"}},
      {"O’Brien’s plans", {"o’brien", "plan"}},
      {"rock 'n' roll", {"rock", "n", "roll"}},
      {"meetings news this Paris", {"meeting", "new", "thi", "pari"}},
      {"class bus gas", {"class", "bus", "gas"}},
      {"Café naïve", {"cafe", "naive"}},
      {"ＡＢＣ", {"abc"}},
      {"GPT-4o e-mail 3.14", {"gpt", "4o", "e", "mail", "3", "14"}},
      {"東京タワーで会議", {"東京", "タワー", "で", "会議"}},
      {"abc漢字", {"abc", "漢字"}},
      {"・・ ・", {}},  // katakana middle dots: no letter in the run
      {"a i 7", {"a", "i", "7"}},
      {"", {}},
      {" \t\n", {}},
      {"--- !!! ...", {}},
      {"Budget budget BUDGET", {"budget", "budget", "budget"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Terms::of(c.text), c.terms) << c.text;
}

// The tokeniser written the plain way, over a vector of code points: the
// reference the byte-wise one must answer like.
enum class Class { Hiragana, Katakana, Han, Hangul, Word, None };

Class plain_class(char32_t c) {
  if (c >= 0x3040 && c <= 0x309F) return Class::Hiragana;
  if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)) return Class::Katakana;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0xF900 && c <= 0xFAFF)) {
    return Class::Han;
  }
  if (c >= 0xAC00 && c <= 0xD7AF) return Class::Hangul;
  if (support::is_alphabetic(c) || support::is_numeric(c)) return Class::Word;
  return Class::None;
}

Strings plain_terms(std::string_view text) {
  const auto apostrophe = [](char32_t c) { return c == U'\'' || c == U'\u2019'; };
  const auto letter_or_digit = [](char32_t c) {
    return support::is_alphabetic(c) || support::is_numeric(c);
  };
  const std::string folded = fold_unicode(text);
  std::vector<char32_t> chars;
  for (const support::Utf8Char& c : support::Utf8Chars(folded)) {
    chars.push_back(c.code_point);
  }
  Strings terms;
  size_t i = 0;
  while (i < chars.size()) {
    const Class cls = plain_class(chars[i]);
    if (cls == Class::None) {
      ++i;
      continue;
    }
    std::vector<char32_t> run{chars[i++]};
    while (i < chars.size()) {
      if (plain_class(chars[i]) == cls) {
        run.push_back(chars[i++]);
      } else if (cls == Class::Word && apostrophe(chars[i]) && i + 1 < chars.size() &&
                 plain_class(chars[i + 1]) == Class::Word) {
        run.push_back(chars[i++]);
      } else {
        break;
      }
    }
    if (std::none_of(run.begin(), run.end(), letter_or_digit)) continue;
    const size_t n = run.size();
    if (n >= 2 && run[n - 1] == U's' && apostrophe(run[n - 2])) {
      run.resize(n - 2);
    } else if (n >= 4 && run[n - 1] == U's' && run[n - 2] != U's') {
      run.resize(n - 1);
    }
    std::string term;
    for (char32_t c : run) support::append_utf8(term, c);
    terms.push_back(term);
  }
  return terms;
}

TEST(Terms, AnswersLikeThePlainTokeniser) {
  // Pieces chosen to meet every rule: apostrophes of both kinds, plural and
  // possessive endings, capitals, marks that fold away, full-width forms,
  // every script class, middle dots, digits, broken UTF-8 and separators.
  const std::vector<std::string> pieces = {
      "a",        "s",        "S",  "ss", "B",  "z",    "7",    "'",        "’",     "''",
      " ",        "-",        ".",  "\n", "\t", "é",    "É",    "\xcc\x81", "ß",     "ﬁ",
      "Ａ",       "ｓ",       "　", "ı",  "İ",  "Σ",    "ς",    "ж",        "Ж",     "の",
      "ー",       "タ",       "・", "東", "한", "ㄱ",   "٣",    "Ⅻ",        "²",     "\xff",
      "\xe2\x80", "\xc0\xaf", "_",  "’s", "'s", "news", "Anna", "o’brien",  "class", "\u2019S"};
  std::mt19937 random(20261227);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    ASSERT_EQ(Terms::of(text), plain_terms(text)) << text;
  }
}

TEST(Terms, QueryKeepsFirstOccurrences) {
  EXPECT_EQ(Terms::query("Budget budget BUDGET review"), (Strings{"budget", "review"}));
  EXPECT_EQ(Terms::query("   "), Strings{});
}

// A text of `n` characters, "·" everywhere except `word` at `at`.
std::string padded(size_t n, size_t at, const std::string& word) {
  std::string out;
  for (size_t i = 0; i < n;) {
    if (i == at) {
      out += word;
      i += word.size();
    } else {
      out += "·";
      ++i;
    }
  }
  return out;
}

std::string dots(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "·";
  return out;
}

TEST(Terms, ExcerptWindows) {
  Strings hit = {"hit"};
  // Whole texts up to the width.
  EXPECT_EQ(Terms::excerpt(dots(220), hit, 220), dots(220));
  // Hit at 500 of 1000: characters 427 to 646, both ends cut.
  std::string mid = padded(1000, 500, "hit");
  EXPECT_EQ(Terms::excerpt(mid, hit, 220), "…" + dots(73) + "hit" + dots(144) + "…");
  // Hit at 50: from the start.
  EXPECT_EQ(Terms::excerpt(padded(1000, 50, "hit"), hit, 220), dots(50) + "hit" + dots(167) + "…");
  // Hit at 950: the window is not shifted back, so it is shorter.
  EXPECT_EQ(Terms::excerpt(padded(1000, 950, "hit"), hit, 220), "…" + dots(73) + "hit" + dots(47));
  // No hit, or no terms: the first 220 characters.
  EXPECT_EQ(Terms::excerpt(mid, Strings{"miss"}, 220), dots(220) + "…");
  EXPECT_EQ(Terms::excerpt(mid, Strings{}, 220), dots(220) + "…");
  // The earliest hit of any term wins, whatever the terms' order.
  std::string two = padded(1000, 500, "hit");
  two.replace(0, 2, "x");  // "x" as character 0, the length in characters kept
  EXPECT_EQ(Terms::excerpt(two, Strings{"hit", "x"}, 220).substr(0, 1), "x");
}

TEST(Terms, ExcerptMatchesFoldedAndShowsOriginal) {
  std::string text = dots(300) + "Café" + dots(300);
  std::string excerpt = Terms::excerpt(text, Strings{"cafe"}, 220);
  EXPECT_NE(excerpt.find("Café"), std::string::npos);
  EXPECT_EQ(excerpt.substr(0, 3), "…");
  // A character that folds to two ("ß" -> "ss") still maps hits back to it.
  std::string sharp = dots(300) + "Straße" + dots(300);
  std::string cut = Terms::excerpt(sharp, Strings{"strasse"}, 220);
  EXPECT_EQ(cut, "…" + dots(73) + "Straße" + dots(141) + "…");
}

// The excerpt as first written: every character folded on its own by
// fold_unicode, each folded byte remembering its character.
std::string plain_excerpt(std::string_view text, const Strings& terms, size_t width) {
  std::vector<support::Utf8Char> chars;
  for (const support::Utf8Char& c : support::Utf8Chars(text)) chars.push_back(c);
  const size_t n = chars.size();
  if (n <= width) return std::string(text);
  std::string folded;
  std::vector<size_t> source_of_byte;
  for (size_t i = 0; i < n; ++i) {
    std::string piece = fold_unicode(text.substr(chars[i].offset, chars[i].length));
    folded += piece;
    source_of_byte.insert(source_of_byte.end(), piece.size(), i);
  }
  std::optional<size_t> hit;
  for (const std::string& term : terms) {
    std::string needle = fold_unicode(term);
    if (needle.empty()) continue;
    size_t at = folded.find(needle);
    if (at != std::string::npos && (!hit || source_of_byte[at] < *hit)) hit = source_of_byte[at];
  }
  size_t start = 0, end = width;
  if (hit) {
    start = *hit < width / 3 ? 0 : *hit - width / 3;
    end = std::min(start + width, n);
  }
  auto byte_at = [&](size_t index) { return index < n ? chars[index].offset : text.size(); };
  std::string out = start > 0 ? "…" : "";
  out.append(text.substr(byte_at(start), byte_at(end) - byte_at(start)));
  if (end < n) out += "…";
  return out;
}

TEST(Terms, ExcerptAnswersLikeFoldingEachCharacter) {
  const std::vector<std::string> pieces = {"budget ", "Review ", "PRICING", "a",       "Z", " ",
                                           "\n",      "\t",      "~",       "é",       "ß", "Σ",
                                           "東",      "Ａ",      "\xff",    "\xcc\x81"};
  const Strings words = {"budget", "review", "pricing", "ss", "σ", "東", "a", "zz", "e"};
  std::mt19937 random(20261227);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const bool ascii = random() % 2 == 0;
    const size_t length = 10 + random() % 120;
    for (size_t i = 0; i < length; ++i) text += pieces[random() % (ascii ? 7 : pieces.size())];
    Strings terms;
    for (size_t k = random() % 3; k > 0; --k) terms.push_back(words[random() % words.size()]);
    const size_t width = 20 + random() % 200;
    ASSERT_EQ(Terms::excerpt(text, terms, width), plain_excerpt(text, terms, width)) << text;
  }
}

}  // namespace
}  // namespace sonvale
