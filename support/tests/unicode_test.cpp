/*
 * Checks UTF-8 decoding and encoding, conversion to and from UTF-16, case mapping, character
 * properties and white space trimming. Decoding never drops ill-formed bytes silently: each bad
 * piece comes out as a replacement character marked invalid, with its offset and length in the
 * source. The conversions follow the same idea and write U+FFFD for what they cannot represent,
 * while trimming leaves bad bytes as they are.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {
namespace {

struct DecodeCase {
  const char* name;
  std::string text;
  // Offsets and lengths count bytes, and together the characters must cover the whole text without
  // gaps.
  std::vector<Utf8Char> chars;
};

// A sequence cut short counts as one error covering the bytes that were still a valid start, so E2
// 82 gives one item of length 2. In ED A0 80 the second byte already rules out a valid character,
// so each byte is reported separately.
TEST(Unicode, DecodesWithOffsetsAndReportsIllFormedSequences) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "ab", {{U'a', 0, 1, true}, {U'b', 1, 1, true}}},
      {"two to four bytes",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       {{U'\u00E9', 0, 2, true}, {U'\u20AC', 2, 3, true}, {U'\U0001F600', 5, 4, true}}},
      {"overlong slash",
       "\xC0\xAF",
       {{kReplacementCharacter, 0, 1, false}, {kReplacementCharacter, 1, 1, false}}},
      {"surrogate",
       "\xED\xA0\x80",
       {{kReplacementCharacter, 0, 1, false},
        {kReplacementCharacter, 1, 1, false},
        {kReplacementCharacter, 2, 1, false}}},
      {"above U+10FFFF",
       "\xF4\x90\x80\x80x",
       {{kReplacementCharacter, 0, 1, false},
        {kReplacementCharacter, 1, 1, false},
        {kReplacementCharacter, 2, 1, false},
        {kReplacementCharacter, 3, 1, false},
        {U'x', 4, 1, true}}},
      {"truncated at the end",
       "a\xE2\x82",
       {{U'a', 0, 1, true}, {kReplacementCharacter, 1, 2, false}}},
      {"truncated before ascii",
       "\xF0\x9F\x98z",
       {{kReplacementCharacter, 0, 3, false}, {U'z', 3, 1, true}}},
      {"lone continuation", "\x80", {{kReplacementCharacter, 0, 1, false}}},
      {"nul is a character", std::string("\0", 1), {{U'\0', 0, 1, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Utf8Char> got;
    for (Utf8Char ch : Utf8Chars(c.text)) got.push_back(ch);
    // Sizes must match before the loop indexes both lists.
    ASSERT_EQ(got.size(), c.chars.size());
    bool all_valid = true;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code_point, c.chars[i].code_point) << i;
      EXPECT_EQ(got[i].offset, c.chars[i].offset) << i;
      EXPECT_EQ(got[i].length, c.chars[i].length) << i;
      EXPECT_EQ(got[i].valid, c.chars[i].valid) << i;
      all_valid = all_valid && got[i].valid;
    }
    // The validity check must agree with the decoder: text is valid exactly when no decoded
    // character is marked invalid.
    EXPECT_EQ(is_valid_utf8(c.text), all_valid);
  }
}

TEST(Unicode, EncodesScalarValuesAndReplacesOthers) {
  // Values on both sides of each length change: 7F takes one byte and 80 two, 7FF two and 800
  // three, FFFF three and 10000 four. The outermost scalar values are included.
  for (char32_t cp :
       {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    const std::string bytes = encode_utf8(cp);
    const Utf8Char back = decode_utf8_at(bytes, 0);
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.code_point, cp);
    EXPECT_EQ(back.length, bytes.size());
  }
  // A surrogate and a value above 10FFFF are not scalar values, so both become the three bytes of
  // U+FFFD.
  EXPECT_EQ(encode_utf8(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(0x110000), "\xEF\xBF\xBD");
}

TEST(Unicode, Utf16RoundTripsAndReplacesUnpairedSurrogates) {
  const std::string text = "a\u00e9\u20ac\U0001F600";
  const std::u16string units = to_utf16(text);
  // U+1F600 needs a pair: less 10000 it is F600, whose upper ten bits give D83D and lower ten
  // DE00. Four characters thus make five units.
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(from_utf16(units), text);
  // A window cut through the pair leaves half of it.
  EXPECT_EQ(from_utf16(units.substr(0, 4)), "a\u00e9\u20ac\uFFFD");
  // The low half left alone is replaced just as the high half is.
  EXPECT_EQ(from_utf16(units.substr(4)), "\uFFFD");
}

// One character may become several, so the result can differ in length from the input; sharp s
// becomes SS and the fi ligature FI.
TEST(Unicode, FullCaseMappings) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"Straße", "straße", "STRASSE"},
      {"ﬁle", "ﬁle", "FILE"},
      {"İstanbul", "i\u0307stanbul", "İSTANBUL"},  // root locale: no Turkish dotless rules
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                    // final sigma in context
      {"ǅ", "ǆ", "Ǆ"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
  }
  // An ill-formed byte is replaced while the letters around it are still mapped.
  EXPECT_EQ(to_upper("a\xFF"), "A\xEF\xBF\xBD");
}

// The flags do not simply follow the category: U+0085 is a control character yet white space,
// U+200B is neither a space separator nor white space, and U+2160 is both alphabetic and numeric.
TEST(Unicode, Properties) {
  struct Case {
    char32_t cp;
    GeneralCategory category;
    bool white;
    bool alphabetic;
    bool numeric;
  };
  const Case cases[] = {
      {U' ', GeneralCategory::Zs, true, false, false},
      {U'\u00A0', GeneralCategory::Zs, true, false, false},
      {U'\u0085', GeneralCategory::Cc, true, false, false},
      {U'\u2028', GeneralCategory::Zl, true, false, false},
      {U'\u3000', GeneralCategory::Zs, true, false, false},
      {U'\u200B', GeneralCategory::Cf, false, false, false},
      {U'\uFEFF', GeneralCategory::Cf, false, false, false},
      {U'A', GeneralCategory::Lu, false, true, false},
      {U'\u01C5', GeneralCategory::Lt, false, true, false},
      {U'\u4E2D', GeneralCategory::Lo, false, true, false},
      {U'\u0301', GeneralCategory::Mn, false, false, false},
      {U'\u0661', GeneralCategory::Nd, false, false, true},
      {U'\u2160', GeneralCategory::Nl, false, true, true},
      {U'\u00BD', GeneralCategory::No, false, false, true},
      {U'-', GeneralCategory::Pd, false, false, false},
      {U'\u20AC', GeneralCategory::Sc, false, false, false},
      {U'\uE000', GeneralCategory::Co, false, false, false},
      {U'\U000E0080', GeneralCategory::Cn, false, false, false},
  };
  for (const Case& c : cases) {
    // The cast makes a failure show the code point as a number.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
    EXPECT_EQ(general_category(c.cp), c.category);
    EXPECT_EQ(is_white_space(c.cp), c.white);
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic);
    EXPECT_EQ(is_numeric(c.cp), c.numeric);
  }
}

// Trimming goes by whole characters, not bytes: U+3000 takes three bytes and is removed as one,
// while the space inside a b stays.
TEST(Unicode, TrimsWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  2026-03-14\t\n", "2026-03-14"},
      {"\u3000\u00A0a b\u2029", "a b"},
      {" \u200B ", "\u200B"},  // zero width space is not white space
      {" \xFF ", "\xFF"},      // ill-formed bytes are kept
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(UnicodeDeathTest, DecodingPastTheEndStops) {
  // Offset 2 equals the length of the text and is the first one not allowed, so callers must test
  // for the end before decoding.
  EXPECT_DEATH(decode_utf8_at("ab", 2), "decode offset inside the text");
}

}  // namespace
}  // namespace support
