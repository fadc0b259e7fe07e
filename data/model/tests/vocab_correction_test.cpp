/*
 * Checks the dictionary's word replacement and the splitting of text into lines, both with tables
 * of exact results.
 */
#include "data/model/vocab_correction.h"

#include <gtest/gtest.h>

#include "data/model/text_lines.h"

namespace sonvale {
namespace {

TEST(VocabCorrections, ReplaceWholeWordsIgnoringCase) {
  struct Case {
    std::string text;
    std::vector<VocabCorrection> corrections;
    std::string corrected;
  };
  // Corrections run in list order, each on the result of the one before, so a becomes b and then
  // c. Within one correction, matches are taken from the left without overlap: "a a a" gives "x
  // a". Letters and digits next to a match block it, but an underscore does not; kana directly
  // after kanji also blocks. Case is compared by lower-casing, which does not make ß equal to SS.
  // An empty pattern does nothing.
  const std::vector<Case> cases = {
      {"Teh cat", {{"teh", "the"}}, "the cat"},
      {"tehran", {{"teh", "the"}}, "tehran"},
      {"teh, TEH; teh", {{"teh", "the"}}, "the, the; the"},
      {"at 9 a.m. sharp", {{"a.m.", "in the morning"}}, "at 9 in the morning sharp"},
      {"a", {{"a", "b"}, {"b", "c"}}, "c"},
      // The replacement is not scanned again by the same correction.
      {"aa", {{"aa", "aa aa"}}, "aa aa"},
      {"a a a", {{"a a", "x"}}, "x a"},
      {"teh2 teh_", {{"teh", "the"}}, "teh2 the_"},
      {"ÉCOLE école", {{"école", "school"}}, "school school"},
      {"STRASSE", {{"straße", "street"}}, "STRASSE"},
      // İ lower-cases to two characters, so it only matches itself in either case.
      {"İSTANBUL i̇stanbul", {{"İstanbul", "Istanbul"}}, "Istanbul i̇stanbul"},
      {"日本語です", {{"日本語", "Japanese"}}, "日本語です"},
      {"日本語 です", {{"日本語", "Japanese"}}, "Japanese です"},
      {"keep\r\n  spacing  ", {{"spacing", "gaps"}}, "keep\r\n  gaps  "},
      {"drop um here", {{"um", ""}}, "drop  here"},
      {"anything", {{"", "x"}}, "anything"},
      {"ab", {{"abc", "x"}}, "ab"},
      {"", {{"a", "b"}}, ""},
      {"no corrections", {}, "no corrections"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_vocab_corrections(c.text, c.corrections), c.corrected) << c.text;
  }
}

TEST(CollectLines, KeepsNonBlankLinesTrimmedOfSpacesAndTabs) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A carriage return is not trimmed, so the blank CRLF line survives as "\r". Non-breaking spaces
  // stay as well.
  const std::vector<Case> cases = {
      {"", {}},
      {"\n\n   \n\t\t\n", {}},
      {"  teh -> the\n\n\tKubernetes\t\nlast", {"teh -> the", "Kubernetes", "last"}},
      {"crlf\r\n\r\n", {"crlf\r", "\r"}},
      {"\u00a0nbsp\u00a0", {"\u00a0nbsp\u00a0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(collect_lines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace sonvale
