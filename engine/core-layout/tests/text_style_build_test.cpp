// The text style record of a text node, field by field from its computed
// style, in tables of cases.
#include "engine/core-layout/leaf/text_style_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// Indexes 0 and 2 give no code, and 3 and 4 share one. The cases 8 and 300 carry the index itself
// in the low 16 bits: 300 is 0x012C, which gives 0xFFFD012C.
TEST(TextStyleBuild, FontFamilyCodes) {
  struct Case {
    std::uint16_t index;
    std::uint8_t flag;
    std::uint32_t code;
  };
  const Case cases[] = {
      {0, 0, 0},           {2, 0, 0},
      {1, 1, 0xFFFFFF08u}, {3, 0, 0xFFFFFF01u},
      {4, 0, 0xFFFFFF01u}, {5, 0, 0xFFFFFF02u},
      {6, 1, 0xFFFFFF0Au}, {7, 0, 0xFFFFFF03u},
      {8, 0, 0xFFFC0008u}, {300, 1, 0xFFFD012Cu},
  };
  for (const Case& c : cases) {
    // The cast compares the bit pattern, so the expected codes can be written as unsigned
    // hexadecimal.
    EXPECT_EQ(static_cast<std::uint32_t>(font_family_code(c.index, c.flag)), c.code)
        << c.index << " " << int(c.flag);
  }
}

// An absolute height is in 64ths of a point: 1.5 × 16 × 64 = 1536, and a length of 20 is 20 × 64 =
// 1280. Without a usable value the flag is 0 and line_height holds a small code instead: zero,
// negative and NaN values of kinds 2 and 3 all give 1, and kind 4 ignores its value.
TEST(TextStyleBuild, LineHeights) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint8_t kind;
    float value;
    std::uint32_t absolute;
    std::int32_t line_height;
  };
  // At 16 pt: 1.5 gives 24 pt = 1536.
  const Case cases[] = {
      {4, 1.5f, 0, 4},      // normal
      {2, 1.5f, 1, 1536},   // a number times the size
      {3, 20.0f, 1, 1280},  // a length
      {0, 1.5f, 1, 1536},   // another kind with a value
      {0, 0.0f, 0, 0},     {2, 0.0f, 0, 1}, {3, -2.0f, 0, 1}, {2, nan, 0, 1},
  };
  for (const Case& c : cases) {
    ComputedStyle s = default_computed_style();
    // The computed style stores the size in 64ths of a point, while the record has it in points,
    // so 1024 must come back as 16.
    s.font_size = 16 * 64;
    s.line_height_kind = c.kind;
    s.line_height = c.value;
    const LeafRecord r = text_style_build(s, 1);
    EXPECT_EQ(r.line_height_absolute, c.absolute) << int(c.kind) << " " << c.value;
    EXPECT_EQ(r.line_height, c.line_height) << int(c.kind) << " " << c.value;
    EXPECT_EQ(r.font_size, 16.0f);
  }
}

StyleValue keyword(std::uint16_t payload) {
  StyleValue v = style_value(StyleKind::Keyword);
  v.payload = payload;
  return v;
}

// White space value 9 stands for one outside the known range and reads like 0. With value 2, a key
// 85 of 1 raises the wrap mode from 1 to 2 and leaves the text mode alone.
TEST(TextStyleBuild, WrappingBytesWeightAndTheKey58Length) {
  struct Case {
    std::uint16_t white_space;
    std::optional<std::uint16_t> flags;  // key 85
    std::uint8_t wrap_mode;
    std::uint8_t text_mode;
  };
  const Case cases[] = {
      {0, std::nullopt, 0, 0},
      {1, std::nullopt, 0, 3},
      {2, std::nullopt, 1, 1},
      {3, std::nullopt, 0, 4},
      {4, std::nullopt, 0, 2},
      {9, std::nullopt, 0, 0},
      {2, 1, 2, 1},
  };
  for (const Case& c : cases) {
    ComputedStyle s = default_computed_style();
    s.entries.push_back({0x8000 | 60, keyword(c.white_space)});
    if (c.flags) s.entries.push_back({0x8000 | 85, keyword(*c.flags)});
    const LeafRecord r = text_style_build(s, 1);
    EXPECT_EQ(r.wrap_mode, c.wrap_mode) << c.white_space;
    EXPECT_EQ(r.text_mode, c.text_mode) << c.white_space;
  }

  ComputedStyle s = default_computed_style();
  // The number is stored in 64ths: 1.25 × 64 = 80.
  s.entries.push_back({0x8000 | 58, float_value(StyleKind::Number, 1.25f)});
  s.entries.push_back({0x8000 | 69, keyword(1)});  // hyphens: the value plus one
  // A weight of 0 counts as unset, so the second field supplies 700.
  s.font_weight = 0;
  s.font_weight_again = 700;
  s.key_54 = 2;
  const LeafRecord r = text_style_build(s, 1);
  EXPECT_EQ(r.number_length, 80);
  EXPECT_EQ(r.hyphens, 2);
  EXPECT_EQ(r.font_weight, 700);
  EXPECT_EQ(r.text_keyword, 4);
  EXPECT_EQ(r.closing[0], 2);
  EXPECT_EQ(text_style_build(default_computed_style(), 1).font_weight, 400);
}

}  // namespace
}  // namespace telso
