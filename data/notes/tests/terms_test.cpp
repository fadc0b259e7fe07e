#include "data/notes/terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace sonvale
