/*
 * Pins down the keyword and text conversions of the scene schema: edges, keyboards, commands,
 * angles, property slots, soft hyphens, icon names and font settings. Most of the checks sit at
 * the borders, such as letter case, stray spaces, empty input and numbers just outside a range.
 * Unknown input shows up as 255, an error, an empty optional or a marker value, depending on the
 * function.
 */
#include "scene/schema_keywords.h"

#include <gtest/gtest.h>

#include "scene/font_settings.h"

namespace telso {
namespace {

// Packs four characters with the first in the highest byte, so "liga" becomes 0x6C696761. Going
// through uint8_t first keeps a negative char from spreading its sign bit over the others. The
// array size of 5 counts the terminator.
constexpr std::uint32_t tag(const char (&t)[5]) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

TEST(SchemaKeywords, EdgesAndEffects) {
  EXPECT_EQ(edge_keyword_code("bottom"), 3);
  // Matching is exact: a capital letter or a trailing space gives 255.
  EXPECT_EQ(edge_keyword_code("Bottom"), 255);
  EXPECT_EQ(edge_keyword_name(6), "end");
  EXPECT_EQ(edge_bit(0), 0);
  // Code n sets bit n - 1, so 5 gives 0x10. Code 0 sets nothing, and 9, beyond the last edge,
  // gives all six bits.
  EXPECT_EQ(edge_bit(5), 0x10);
  EXPECT_EQ(edge_bit(9), 0x3F);
  EXPECT_EQ(edge_effect_code("hard"), 2);
  EXPECT_EQ(edge_effect_code("soft "), 255);
  struct Case {
    const char* text;
    EdgeList want;
  };
  const Case cases[] = {
      {"top left", {true, 0x9}}, {" \tend\n", {true, 0x20}}, {"none", {true, 0}},
      {"left left", {false, 0}}, {"top none", {false, 0}},   {"top middle", {false, 0}},
      {"", {false, 0}},          {" \r\f ", {false, 0}},
  };
  // Surrounding whitespace is skipped, and none is valid only on its own, with an empty mask. A
  // repeated or unknown word refuses the whole list and leaves the mask at 0.
  for (const Case& c : cases) EXPECT_EQ(parse_edge_list(c.text), c.want) << c.text;
}

TEST(SchemaKeywords, KeyboardAndCommand) {
  EXPECT_EQ(*parse_keyboard_token("number"), 2);
  EXPECT_EQ(*parse_keyboard_token("search"), 7);
  EXPECT_EQ(parse_keyboard_token("Email").error(),
            "keyboard `Email` has no UIKit meaning; use a token in scene/tables/scene.json");
  // Commands ignore letter case, unlike the keyboard tokens above, where Email is refused.
  EXPECT_EQ(*parse_command_keyword("Show-Modal"), 1);
  EXPECT_EQ(*parse_command_keyword("toggle-popover"), 6);
  EXPECT_EQ(parse_command_keyword("Open").error(),
            "command `Open` has no native presentation; use show-modal, close, request-close or "
            "a popover command");
}

TEST(SchemaKeywords, Angles) {
  for (const char* text : {"90deg", "100GRAD", "0.25turn", "1.5708rad", "90"}) {
    const auto degrees = parse_angle_degrees(text);
    ASSERT_TRUE(degrees) << text;
    // 1.5708 rad is about 90.0002 degrees, hence the tolerance. A number without a unit counts as
    // degrees.
    EXPECT_NEAR(*degrees, 90.0f, 1e-3f) << text;
  }
  // 1e39 is a finite number but exceeds the range of a float, so it is refused along with infinity
  // and nan.
  for (const char* text : {"deg", "", "infdeg", "1e39", "ninety", "90 deg", "nan"})
    EXPECT_FALSE(parse_angle_degrees(text)) << text;
}

TEST(SchemaKeywords, SlotsAndPropertyNames) {
  EXPECT_EQ(schema_slot(17), 17);
  // 18 is a gap inside the range, so a check against the upper bound alone would not do.
  EXPECT_EQ(schema_slot(18), kNoSchemaSlot);
  EXPECT_EQ(schema_slot(19), 19);
  EXPECT_EQ(schema_slot(331), 331);
  EXPECT_EQ(schema_slot(332), kNoSchemaSlot);
  EXPECT_EQ(layout_property_names(0), "width");
  EXPECT_EQ(layout_property_names(64), "font_size");
  EXPECT_EQ(layout_property_names(255), "scroll_edge_effect_hidden");
}

TEST(SchemaKeywords, SoftHyphens) {
  // C2 AD is the soft hyphen in UTF-8 and CD 8F the combining grapheme joiner. Both take two
  // bytes, so the replacement keeps every byte offset.
  const std::string text = "hy\xC2\xADphen\xC2\xAD";
  EXPECT_EQ(replace_soft_hyphens(text, 0), "hy\xCD\x8Fphen\xCD\x8F");
  EXPECT_EQ(replace_soft_hyphens(text, 1), text);
  EXPECT_EQ(replace_soft_hyphens(text, 2), text);
  EXPECT_EQ(replace_soft_hyphens("plain", 0), "plain");
}

TEST(SchemaKeywords, Icons) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"arrow_back_ios", "chevron.backward"},
      {"arrow.back.ios", "chevron.backward"},
      {"back", "chevron.backward"},
      {"xmark", "xmark"},
      {"auto-awesome", "sparkles"},
      {"sf/star.fill", "star.fill"},
      {"Close", std::nullopt},
      {"no-such-icon", std::nullopt},
      {"icon|bolt|x|evenodd:1|fallback", "bolt"},
      {"icon||x|evenodd:1|fallback", "fallback"},
      {"icon|bolt|x|nonzero:1|f", std::nullopt},  // a rule other than evenodd: looked up whole
      {"icon|bolt|x", std::nullopt},
      {"icon|bolt|x||", "bolt"},
  };
  // Underscores, dots and hyphens are interchangeable in a name. In the icon| form the second
  // field is the name, and the last one steps in when the name is empty.
  for (const Case& c : cases) EXPECT_EQ(resolve_icon_name(c.text), c.want) << c.text;
}

TEST(FontSettings, FeatureTexts) {
  FontFeatureSettings f;
  EXPECT_EQ(font_features_text(f), "normal");
  // A value of 1 is the default and is left out of the text, while 0 and 2 are written.
  f.entries[0] = {tag("liga"), 1};
  f.count = 1;
  EXPECT_EQ(font_features_text(f), "\"liga\"");
  f.entries[0].value = 0;
  EXPECT_EQ(font_features_text(f), "\"liga\" 0");
  f.entries[0].value = 1;
  f.entries[1] = {tag("ss01"), 2};
  f.count = 2;
  EXPECT_EQ(font_features_text(f), "\"liga\", \"ss01\" 2");
  f.entries[0] = {tag("a\"b\\"), 1};
  // Entry 1 is still filled in, but count decides how many entries are written.
  f.count = 1;
  EXPECT_EQ(font_features_text(f), "\"a\\\"b\\\\\"");
}

TEST(FontSettings, VariationTexts) {
  FontVariationSettings v;
  EXPECT_EQ(font_variations_text(v), "normal");
  v.entries[0] = {tag("wght"), 400};
  v.entries[1] = {tag("wdth"), 87.5f};
  // 0.1f has no exact binary form and prints with the digits of its value as a double, whereas
  // 87.5 is exact and stays short.
  v.entries[2] = {tag("a\"b\\"), 0.1f};
  v.count = 3;
  EXPECT_EQ(font_variations_text(v), "\"wght\" 400, \"wdth\" 87.5, \"a\"b\\\" 0.10000000149011612");
}

}  // namespace
}  // namespace telso
