/*
 * Checks case mapping, the token style, whole text runs and role parsing against worked values.
 * Style entries are built by hand, and since the code under test finds them by binary search, a
 * test that passes several must list them in key order or sort them first. The run test keeps
 * changing one style object, so its later expectations rest on fields set before them.
 */
#include "engine/core/text_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "engine/core/node_role.h"

namespace telso {
namespace {

std::string transformed(std::string_view text, std::uint32_t transform) {
  auto out = transform_text_case(text, transform);
  if (auto* s = std::get_if<std::string>(&out)) return *s;
  return std::string(std::get<std::string_view>(out));
}

TEST(TextRuns, TextTransforms) {
  EXPECT_EQ(transformed("hello world-wide", 3), "Hello World-Wide");
  // The literals are split because a hex escape takes every hex digit after it: \x9F followed
  // directly by "a" would be read as one longer escape. The n of "2nd" stays small because a digit
  // does not end a word.
  EXPECT_EQ(transformed("\xC3\x9F"
                        "ad 2nd",
                        3),
            "SSad 2nd");  // ß upper-cases to SS
  EXPECT_EQ(transformed("ab\xC3\xA9"
                        "c d",
                        3),
            "Ab\xC3\xA9"
            "c D");  // é is a letter
  EXPECT_EQ(transformed("Stra\xC3\x9F"
                        "e",
                        2),
            "STRASSE");
  // The small sigma takes its word-final form, which needs the whole text lowered at once and not
  // character by character.
  EXPECT_EQ(transformed("\xCE\x9F\xCE\xA3", 1), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(transformed("MiXed", 4), "MiXed");
  EXPECT_TRUE(std::holds_alternative<std::string_view>(transform_text_case("x", 0)));
}

StyleEntry keyword_entry(std::uint16_t key, std::uint16_t payload, std::uint8_t kind = 13) {
  StyleEntry e;
  e.key = key;
  e.value.kind = kind;
  e.value.payload = payload;
  return e;
}

TEST(TextRuns, TokenTextStyle) {
  EXPECT_EQ(token_text_style({}), std::nullopt);
  // Key 0x8039 is 57, one below the token range, so its payload 5 is not read; key 0x803C is 60
  // and holds keyword 0.
  std::vector<StyleEntry> entries = {keyword_entry(0x8039, 5), keyword_entry(0x803C, 0)};
  EXPECT_EQ(token_text_style(entries), std::nullopt);  // every value zero
  StyleEntry fraction;
  fraction.key = 0x803A;
  fraction.value.kind = 14;
  fraction.value.first = std::bit_cast<std::uint32_t>(0.25f);
  entries = {fraction,
             keyword_entry(0x803C, 7),
             keyword_entry(0x8045, 2),
             keyword_entry(0x8055, 3),
             keyword_entry(0x8056, 2),
             keyword_entry(0x803D, 9, 12)};
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.key < b.key; });
  const auto token = token_text_style(entries);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->fraction, 0.25f);
  EXPECT_EQ(token->keyword, 7);
  EXPECT_EQ(token->keyword_69, 3);
  EXPECT_EQ(token->bits_85_86, 3 | (2 << 2));
  EXPECT_EQ(token->keyword_61, 0);  // an entry of another kind is ignored
}

TEST(TextRuns, RunRecordOfOneLeaf) {
  ComputedStyle style;
  style.precise_font_size = 0.0f;
  style.font_size = 960;  // 15 pt
  style.line_height_kind = 2;
  style.line_height = 1.5f;
  style.colour = 11;
  style.second_colour = 22;
  style.font_weight_again = 700;
  style.entries = {keyword_entry(0x8047, 2), keyword_entry(0xFFFC, 1)};
  // 960 / 64 gives 15 points, and 15 * 1.5 a line height of 22.5. The second colour 22 matches the
  // root word passed in, so the block word is 0; with root word 5 it stays 22.
  TextRun run = make_text_run(style, "Go", 22);
  EXPECT_EQ(run.text, "GO");
  EXPECT_EQ(run.font_size, 15.0f);
  EXPECT_EQ(run.line_height, 22.5f);
  EXPECT_EQ(run.line_height_set, 1u);
  EXPECT_EQ(run.weight, 700);
  EXPECT_EQ(run.run_word, 11u);
  EXPECT_EQ(run.block_word, 0u);  // equal to the root's
  EXPECT_EQ(run.decoration_bits, 1);
  EXPECT_EQ(make_text_run(style, "Go", 5).block_word, 22u);

  style.precise_font_size = std::numeric_limits<float>::infinity();
  style.line_height_kind = 4;
  style.font_weight_again = 0;
  run = make_text_run(style, "x", 0);
  EXPECT_EQ(run.font_size, 16.0f);
  EXPECT_EQ(run.line_height_set, 0u);
  EXPECT_EQ(run.weight, 400);
  style.precise_font_size = -2.0f;
  EXPECT_EQ(make_text_run(style, "x", 0).font_size, 16.0f);
  style.precise_font_size = 16.0f;
  style.line_height_kind = 2;
  EXPECT_EQ(make_text_run(style, "x", 0).line_height, 24.0f);
  style.line_height_kind = 3;
  style.line_height = 30.0f;
  EXPECT_EQ(make_text_run(style, "x", 0).line_height, 30.0f);
}

// Unknown tokens are skipped until one matches in whole, so "foo" before "switch" is passed over,
// but "buttons" does not match "button". Role 0 is a real answer, distinct from no role.
TEST(NodeRole, FirstRecognisedToken) {
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {"nav main", 43},
      {"BUTTON", 3},
      {"img", 6},
      {"image", 6},
      {"presentation", 0},
      {"none", 0},
      {"   \t ", std::nullopt},
      {"foo bar", std::nullopt},
      {"\tfoo\n\fswitch\r", 77},
      {"buttons", std::nullopt},
      {"treeitem", 89},
      {"graphics-symbol", 34},
  };
  for (const auto& [text, role] : cases) EXPECT_EQ(parse_role(text), role) << text;
}

}  // namespace
}  // namespace telso
