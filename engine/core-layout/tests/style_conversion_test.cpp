// Style conversion: one row per rule (slots, keywords, borders, kinds and
// refusals in their order), edge-relative lengths and scroll insets.
#include "engine/core-layout/convert/style_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "layout/api/layout_style_eq.h"

namespace telso {
namespace {

// Converts hand-built computed styles through one driver and checks either the resulting layout
// style or the refusal status. The table tests start from the default style, let a lambda make the
// edit under test, and compare with an expected result written as a difference from the default's
// conversion. Lengths go in as 64ths of a point and come out as points, so 640 becomes 10. The
// last two tests also depend on driver state: the current node, its edge record, the root font
// callback and the safe area insets. Their steps run in a fixed order, since each conversion sees
// what earlier calls left in the driver.
constexpr CoreId kNode{7, 1};

// Inserts at the first position whose key is not less than the new one, so the entries stay sorted
// by key. A key already present is not replaced; the new entry lands in front of the old one.
void put_entry(ComputedStyle& s, std::uint16_t key, StyleValue v) {
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), key,
                             [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  s.entries.insert(it, StyleEntry{key, v});
}
StyleValue pts(float p) {
  return float_value(StyleKind::Points, p);
}
// Style and width go together because a width counts only under a style that draws: the
// hidden-border case below keeps 1.5 pt but sets style 1, and its converted width is 0.
void solid_top(ComputedStyle& s, float w) {
  s.border_styles[0] = 2;
  s.border_widths[0] = w;
}

struct ConversionTest : ::testing::Test {
  // Edge records and scroll insets are stored under the current node, so it has to be set before a
  // conversion that reads or writes them.
  ConversionTest() { driver.set_current_node(kNode); }
  support::Result<LayoutStyle, CoreStatus> convert(std::uint32_t kind, const ComputedStyle& s) {
    return convert_layout_style(driver, kind, s);
  }
  // EXPECT_TRUE is used here because gtest's ASSERT macros return without a value, which does not
  // compile in a function that returns one.
  LayoutStyle base(std::uint32_t kind = 0) {
    auto b = convert(kind, default_computed_style());
    EXPECT_TRUE(b.ok());
    return b.value();
  }
  CoreLayoutDriver driver;
};

// Anchors base() to literal values. The table test builds its expectations on base(), so a wrong
// default conversion would shift both sides there and show up only here.
TEST_F(ConversionTest, TheDefaultStyleConvertsToTheLayoutDefaults) {
  LayoutStyle expected;
  expected.align_items = 1;  // stretch
  expected.box_sizing = 1;
  EXPECT_TRUE(layout_style_eq(base(), expected));
}

// An empty expect is a real check: it says the edit must leave the result equal to the default's
// conversion.
struct Row {
  const char* name;
  std::uint32_t kind;
  std::function<void(ComputedStyle&)> set;
  std::function<void(LayoutStyle&)> expect;  // applied to the default's conversion
};

TEST_F(ConversionTest, EachRuleGivesItsLayoutStyle) {
  const Row rows[] = {
      {"width 50%", 0, [](auto& s) { s.keys_1_2_11_48[0] = percent_value(5000); },
       [](auto& e) { e.width = StyleLength::decimal(5000, -4); }},
      {"width 10 pt", 0, [](auto& s) { s.keys_1_2_11_48[0] = length_value(640); },
       [](auto& e) { e.width = StyleLength::points(10); }},
      {"height 2.5 pt as points", 0, [](auto& s) { s.keys_1_2_11_48[1] = pts(2.5f); },
       [](auto& e) { e.height = StyleLength::points(2.5f); }},
      {"min-content width", 0, [](auto& s) { s.keys_1_2_11_48[0] = keyword_value(0); },
       [](auto& e) { e.intrinsic_keyword_bits = 1; }},
      {"fit-content height, max-content basis", 0,
       [](auto& s) {
         // Each keyword is stored plus one in a two-bit field: width at bit 0, height at bit 2,
         // basis at bit 4. Height keyword 2 gives 3 << 2 and basis keyword 1 gives 2 << 4,
         // together 44, while the width field stays 0.
         s.keys_1_2_11_48[1] = keyword_value(2);
         s.keys_1_2_11_48[3] = keyword_value(1);
       },
       [](auto& e) { e.intrinsic_keyword_bits = 3 << 2 | 2 << 4; }},
      {"negative margins and insets stay", 0,
       [](auto& s) {
         // -64 units are -1 pt and -128 are -2 pt. Margins and insets keep their sign, unlike an
         // edge extension, which counts as 0 when negative, and a border width, which is refused.
         s.keys_49_52[2] = length_value(-64);
         s.keys_19_22[3] = length_value(-128);
       },
       [](auto& e) {
         e.margin[2] = StyleLength::points(-1);
         e.inset[3] = StyleLength::points(-2);
       }},
      {"gaps: column from key 25, row from key 24", 0,
       [](auto& s) {
         // The two amounts differ so that swapped row and column gaps would be noticed.
         s.keys_24_25[0] = length_value(64);
         s.keys_24_25[1] = length_value(128);
       },
       [](auto& e) {
         e.row_gap = StyleLength::points(1);
         e.column_gap = StyleLength::points(2);
       }},
      {"1.5 pt solid border is 96", 0, [](auto& s) { solid_top(s, 1.5f); },
       [](auto& e) { e.border_widths[0] = 96; }},
      {"1.5 pt hidden border is 0", 0,
       [](auto& s) {
         // Has to follow solid_top, which writes the same style slot.
         solid_top(s, 1.5f);
         s.border_styles[0] = 1;
       },
       [](auto&) {}},
      {"0.5/64 pt rounds half up", 0, [](auto& s) { solid_top(s, 0.5f / 64); },
       [](auto& e) { e.border_widths[0] = 1; }},
      {"edge extension is added to every side", 0,
       [](auto& s) {
         // Only the length part of the extension counts; its 50% adds nothing. The top side gets
         // 64 + 32 = 96, and the three sides without a border get 32 each.
         solid_top(s, 1.0f);
         s.keys_1_2_11_48[2] = word_value(StyleKind::LengthPercent, 32, 5000);
       },
       [](auto& e) {
         e.border_widths = {96, 32, 32, 32};
       }},
      {"a negative extension counts 0", 0, [](auto& s) { s.keys_1_2_11_48[2] = pts(-3); },
       [](auto&) {}},
      {"display flex, none, grid", 0, [](auto& s) { s.display = 1; },
       [](auto& e) { e.display = 5; }},
      {"display none", 0, [](auto& s) { s.display = 2; }, [](auto& e) { e.display = 1; }},
      {"display grid", 0, [](auto& s) { s.display = 3; }, [](auto& e) { e.display = 7; }},
      {"sticky is 4", 0, [](auto& s) { s.position = 3; }, [](auto& e) { e.position_type = 4; }},
      {"overflow clip is 2, scroll 3", 0,
       [](auto& s) {
         // Key 45 feeds the x axis and key 46 the y axis, and the numbering changes on the way: 4
         // becomes 2 and 2 becomes 3.
         s.key_45 = 4;
         s.key_46 = 2;
       },
       [](auto& e) {
         e.overflow = {2, 3};
       }},
      {"row-reverse is 1, column 2", 0, [](auto& s) { s.key_7 = 2; },
       [](auto& e) { e.flex_direction = 1; }},
      {"align items center 6, baseline 7", 0, [](auto& s) { s.key_8 = 6; },
       [](auto& e) { e.align_items = 7; }},
      {"align self stretch 2", 0, [](auto& s) { s.keys_26_27_44_23[2] = 7; },
       [](auto& e) { e.align_self = 2; }},
      {"justify content flex-start 1", 0, [](auto& s) { s.keys_26_27_44_23[0] = 4; },
       [](auto& e) { e.justify_content = 1; }},
      {"align content stretch 1", 0, [](auto& s) { s.keys_26_27_44_23[1] = 9; },
       [](auto& e) { e.align_content = 1; }},
      {"justify items normal 1", 0,
       [](auto& s) { put_entry(s, kEntryJustifyItems, keyword_value(0)); },
       [](auto& e) { e.justify_items = 1; }},
      {"grid lines: line -1, span 3, tag 3 auto", 0,
       [](auto& s) {
         // The top two bits of each word are the tag and the low bits the value. Tag 1 is a line
         // number, read as a signed 16-bit value, so 0xFFFF is -1 and widens to 0xFFFFFFFF. Tag 2
         // is a span, here 3.
         put_entry(s, kEntryGridColumn,
                   word_value(StyleKind::GridPlacement, 1u << 30 | 0xFFFF, 2u << 30 | 3));
         // Tag 3 converts to auto and its 5 is dropped, just like the plain 0 for the end line, so
         // the expectation names no row lines.
         put_entry(s, kEntryGridRow, word_value(StyleKind::GridPlacement, 3u << 30 | 5, 0));
       },
       [](auto& e) {
         e.grid_placement.lines[0] = {1, 0xFFFFFFFF};
         e.grid_placement.lines[1] = {2, 3};
       }},
      {"auto ratio", 0,
       [](auto& s) {
         put_entry(s, kEntryAspectRatio, float_pair_value(StyleKind::AutoRatio, 4, 3));
       },
       [](auto& e) {
         // The auto form sets content_extra beside the ratio; the plain ratio given to kind 23
         // below leaves it alone.
         e.has_aspect_ratio = true;
         e.aspect_numerator = 4;
         e.aspect_denominator = 3;
         e.content_extra = 1;
       }},
      {"a zero denominator is no ratio", 0,
       [](auto& s) { put_entry(s, kEntryAspectRatio, float_pair_value(StyleKind::Ratio, 4, 0)); },
       [](auto&) {}},
      {"flex factors", 0,
       [](auto& s) {
         s.key_47 = 2;
         s.key_13 = 0;
       },
       [](auto& e) {
         e.flex_grow = 2;
         e.flex_shrink = 0;
       }},
      {"text is leaf class 2", 1, [](auto&) {}, [](auto& e) { e.content_kind = 2; }},
      {"a content-sized field is class 2", 5,
       [](auto& s) { put_entry(s, kEntryFieldSizing, keyword_value(1)); },
       [](auto& e) { e.content_kind = 2; }},
      {"a replaced kind without a ratio is class 3 with the natural-ratio flag", 14, [](auto&) {},
       [](auto& e) {
         e.content_kind = 3;
         e.content_detail = 1;
       }},
      {"a plain ratio clears the natural-ratio flag", 23,
       [](auto& s) { put_entry(s, kEntryAspectRatio, float_pair_value(StyleKind::Ratio, 2, 1)); },
       [](auto& e) {
         // content_detail is not mentioned, so it must equal the default's value, in contrast to
         // kind 14, where the missing ratio sets it to 1.
         e.content_kind = 3;
         e.has_aspect_ratio = true;
         e.aspect_numerator = 2;
         e.aspect_denominator = 1;
       }},
      {"kind 26 positioned absolutely is not replaced", 26, [](auto& s) { s.position = 2; },
       [](auto& e) { e.position_type = 2; }},
      {"a scroll mount's overflow y is auto", 6, [](auto&) {}, [](auto& e) { e.overflow[1] = 4; }},
      {"unless the node sets it", 6,
       [](auto& s) {
         s.key_46 = 1;
         // A key's bit in set_keys is its number less one, so bit 45 stands for key 46. It marks
         // the value as the node's own, which keeps it from becoming the scroll mount's 4.
         s.set_keys |= std::uint64_t{1} << 45;
       },
       [](auto& e) { e.overflow[1] = 1; }},
      {"kind 24 without sizes is 300 x 150 pt", 24, [](auto&) {},
       [](auto& e) {
         e.width = StyleLength::points(300);
         e.height = StyleLength::points(150);
       }},
      {"kind 24 with only a width is 2 : 1", 24,
       [](auto& s) { s.keys_1_2_11_48[0] = length_value(40 * 64); },
       [](auto& e) {
         // With one size given, the 300 x 150 fallback is not used. The height stays as in the
         // default and the ratio is supplied instead.
         e.width = StyleLength::points(40);
         e.has_aspect_ratio = true;
         e.aspect_numerator = 2;
         e.aspect_denominator = 1;
       }},
      {"kind 9 is ten font sizes wide", 9,
       [](auto& s) {
         // 1024 units are a 16 pt font, so the width is 160 pt and the height 16 pt. The
         // box_sizing of 0 has no bit in set_keys and does not survive: the expectation keeps the
         // default's 1.
         s.font_size = 1024;
         s.box_sizing = 0;
       },
       [](auto& e) {
         e.content_kind = 2;
         e.width = StyleLength::points(160);
         e.height = StyleLength::points(16);
         e.min_width = StyleLength::points(0);
       }},
      {"kind 21 pads unset sides by 1 pt", 21,
       [](auto& s) {
         s.keys_28_31[0] = length_value(128);
         // Bit 27 marks key 28, the top padding, as set. It keeps its 2 pt while the other three
         // sides receive 1 pt.
         s.set_keys |= std::uint64_t{1} << 27;
       },
       [](auto& e) {
         const auto one = StyleLength::points(1);
         e.padding = {StyleLength::points(2), one, one, one};
       }},
      {"kind 27 is border-box without paddings", 27,
       [](auto& s) {
         // The empty expectation means that both edits vanish: box sizing returns to 1 and the
         // four 1 pt paddings are dropped.
         s.box_sizing = 0;
         for (auto& p : s.keys_28_31) p = length_value(64);
       },
       [](auto&) {}},
      {"kind 29 keeps a box sizing it sets", 29,
       [](auto& s) {
         s.box_sizing = 0;
         // Bit 11 marks the box sizing as set by the node, which is what lets the 0 through here.
         s.set_keys |= std::uint64_t{1} << 11;
       },
       [](auto& e) { e.box_sizing = 0; }},
      {"kind 30 with a percentage width gets min width 0", 30,
       [](auto& s) { s.keys_1_2_11_48[0] = percent_value(10000); },
       [](auto& e) {
         // 10000 with exponent -4 is 1.0, that is 100%.
         e.width = StyleLength::decimal(10000, -4);
         e.min_width = StyleLength::points(0);
       }},
      {"kind 7 block centres its content", 7, [](auto&) {},
       [](auto& e) {
         e.align_content = 6;
         e.content_kind = 4;
       }},
  };
  // The expectation starts from kind 0 whatever the row's kind, so everything a kind changes by
  // itself must be spelled out in expect. A refused conversion ends the test, because there is no
  // value to compare; a mismatch is reported and the loop goes on.
  for (const Row& row : rows) {
    ComputedStyle s = default_computed_style();
    row.set(s);
    LayoutStyle expected = base();
    row.expect(expected);
    auto got = convert(row.kind, s);
    ASSERT_TRUE(got.ok()) << row.name << ": " << static_cast<int>(got.error());
    EXPECT_TRUE(layout_style_eq(got.value(), expected)) << row.name;
  }
}

// Width and height hold the same 1 pt + 50%, so both must point at one calc record. In it 64 units
// appear as 1.0 pt, and the percentage stays decimal, 5000 with exponent -4.
TEST_F(ConversionTest, ALengthPlusPercentageIsInternedOnce) {
  ComputedStyle s = default_computed_style();
  s.keys_1_2_11_48[0] = word_value(StyleKind::LengthPercent, 64, 5000);
  s.keys_1_2_11_48[1] = s.keys_1_2_11_48[0];
  auto got = convert(0, s);
  ASSERT_TRUE(got.ok());
  // Asserted before calc_index() is read, since the index belongs to the Calc tag.
  ASSERT_EQ(got.value().width.tag, StyleLength::Tag::Calc);
  EXPECT_EQ(got.value().width.calc_index(), got.value().height.calc_index());
  const CalcRecord& r = driver.store().table.calc.record(got.value().width.calc_index());
  EXPECT_EQ(r, (CalcRecord{1.0, 0.0, 5000, -4}));
}

// Rows with one fault fix the status each gives alone. The last four combine two faults whose
// statuses differ, so the answer tells which check ran first.
TEST_F(ConversionTest, RefusalsComeInTheirOrder) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::uint32_t kind;
    std::function<void(ComputedStyle&)> set;
    CoreStatus status;
  } rows[] = {
      {"-1 pt border", 0, [](auto& s) { solid_top(s, -1); }, CoreStatus::OutOfBounds},
      {"NaN border", 0, [&](auto& s) { solid_top(s, static_cast<float>(kNan)); },
       CoreStatus::OutOfBounds},
      {"border reaching 2^31", 0, [](auto& s) { solid_top(s, 33554432.0f); },
       CoreStatus::OutOfBounds},
      {"border plus extension overflows", 0,
       [](auto& s) {
         // The border is 96 units, and 96 + (max - 10) passes the 32-bit limit, though each part
         // fits. That is an overflow, whereas a border too large by itself, 33554432 pt x 64 =
         // 2^31, is out of bounds.
         solid_top(s, 1.5f);
         s.keys_1_2_11_48[2] = length_value(std::numeric_limits<std::int32_t>::max() - 10);
       },
       CoreStatus::IntegerOverflow},
      {"NaN extension", 0, [&](auto& s) { s.keys_1_2_11_48[2] = pts(static_cast<float>(kNan)); },
       CoreStatus::OutOfBounds},
      {"extension of a number", 0,
       [](auto& s) { s.keys_1_2_11_48[2] = float_value(StyleKind::Number, 1); },
       CoreStatus::MalformedStyle},
      {"reversed scroll", 6, [](auto& s) { s.key_7 = 3; },
       layout_refused(LayoutRefusalReason::ReverseScroll)},
      {"position 4", 0, [](auto& s) { s.position = 4; }, CoreStatus::MalformedStyle},
      {"width of a number", 0,
       [](auto& s) { s.keys_1_2_11_48[0] = float_value(StyleKind::Number, 1); },
       CoreStatus::MalformedStyle},
      {"margin bottom relative to an edge", 0,
       [](auto& s) { s.keys_49_52[2] = word_value(StyleKind::EdgeLength, 64); },
       CoreStatus::MalformedStyle},
      {"padding of kind 1", 0,
       [](auto& s) { s.keys_28_31[0] = word_value(StyleKind::EdgeLength, 64); },
       CoreStatus::MalformedStyle},
      {"overflow 5", 0, [](auto& s) { s.key_45 = 5; }, CoreStatus::MalformedStyle},
      {"flex wrap 3", 0, [](auto& s) { s.keys_26_27_44_23[3] = 3; }, CoreStatus::MalformedStyle},
      {"align self 9", 0, [](auto& s) { s.keys_26_27_44_23[2] = 9; }, CoreStatus::MalformedStyle},
      {"justify content 10", 0, [](auto& s) { s.keys_26_27_44_23[0] = 10; },
       CoreStatus::MalformedStyle},
      {"align content 10", 0, [](auto& s) { s.keys_26_27_44_23[1] = 10; },
       CoreStatus::MalformedStyle},
      {"justify items 8 (baseline is the last)", 0,
       [](auto& s) { put_entry(s, kEntryJustifyItems, keyword_value(8)); },
       CoreStatus::MalformedStyle},
      {"a layout template", 0,
       [](auto& s) { put_entry(s, kEntryLayoutTemplate, word_value(StyleKind::GridTemplate, 1)); },
       CoreStatus::MalformedStyle},
      {"a style function without a root font", 0,
       [](auto& s) { s.keys_1_2_11_48[0] = word_value(StyleKind::FunctionRef, 1); },
       CoreStatus::MalformedStyle},
      // Two faults: the earlier in the order is answered.
      {"extension before position", 0,
       [&](auto& s) {
         // Alone, the NaN extension is out of bounds and position 4 is malformed, so the expected
         // status shows that the extension is checked first.
         s.keys_1_2_11_48[2] = pts(static_cast<float>(kNan));
         s.position = 4;
       },
       CoreStatus::OutOfBounds},
      {"reversed scroll before position", 6,
       [](auto& s) {
         // Direction 2 converts normally for kind 0; it is the scroll mount, kind 6, that makes it
         // a refusal.
         s.key_7 = 2;
         s.position = 4;
       },
       layout_refused(LayoutRefusalReason::ReverseScroll)},
      {"width before borders", 0,
       [](auto& s) {
         // With the next case this fixes the sequence width, then borders, then overflow.
         solid_top(s, -1);
         s.keys_1_2_11_48[0] = float_value(StyleKind::Number, 1);
       },
       CoreStatus::MalformedStyle},
      {"borders before overflow", 0,
       [](auto& s) {
         solid_top(s, -1);
         s.key_45 = 5;
       },
       CoreStatus::OutOfBounds},
  };
  for (const auto& row : rows) {
    ComputedStyle s = default_computed_style();
    row.set(s);
    auto got = convert(row.kind, s);
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), row.status) << row.name;
  }
}

TEST_F(ConversionTest, EdgeRelativeLengthsReadTheNodesEdgeRecord) {
  ComputedStyle s = default_computed_style();
  s.keys_49_52[0] = word_value(StyleKind::EdgeLength, 64);              // margin top
  s.keys_49_52[1] = word_value(StyleKind::EdgeLength, 128);             // margin right
  // The second word is added to the first: 192 + 64 = 256 units, the 4 pt expected while no edges
  // are recorded.
  s.keys_28_31[3] = word_value(StyleKind::PaddingEdgeLength, 192, 64);  // padding left, +1 pt
  auto own = convert(0, s);
  ASSERT_TRUE(own.ok());
  EXPECT_TRUE(style_length_eq(own.value().margin[0], StyleLength::points(1)));
  EXPECT_TRUE(style_length_eq(own.value().margin[1], StyleLength::points(2)));
  EXPECT_TRUE(style_length_eq(own.value().padding[3], StyleLength::points(4)));
  ASSERT_NE(driver.observations(), nullptr);
  EXPECT_TRUE(driver.observations()->edges.contains(kNode));  // made empty on first use

  // The style stays the same, so the changes come from the record alone. The right margin takes
  // 640 units, 10 pt, and the left padding 320 + 64 = 384, 6 pt. The amounts 128 and 192 are not
  // added to the edges, and the top margin falls to 0.
  driver.writable_observations().edges[kNode].edges = EdgeRecord::Edges{320, 640};
  auto edged = convert(0, s);
  ASSERT_TRUE(edged.ok());
  EXPECT_TRUE(style_length_eq(edged.value().margin[0], StyleLength::points(0)));
  EXPECT_TRUE(style_length_eq(edged.value().margin[1], StyleLength::points(10)));
  EXPECT_TRUE(style_length_eq(edged.value().padding[3], StyleLength::points(6)));

  // The left padding's extra 64 units no longer fit on top of the largest 32-bit edge, and that
  // one side refuses the whole conversion.
  driver.writable_observations().edges[kNode].edges =
      EdgeRecord::Edges{std::numeric_limits<std::int32_t>::max(), 0};
  auto overflow = convert(0, s);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error(), CoreStatus::IntegerOverflow);

  // Without a current node there is no edge record to consult, so the same style is now refused as
  // malformed.
  driver.set_current_node(std::nullopt);
  auto nobody = convert(0, s);
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.error(), CoreStatus::MalformedStyle);
}

TEST_F(ConversionTest, StyleFunctionsEvaluateAndScrollContainersRecordTheirInsets) {
  // Stands in for real style functions: reference 0 has no result, and another reference n gives n
  // points and reports that it read the top safe area inset.
  driver.install_root_font([](std::uint32_t reference, const EvaluationContext& c, bool,
                              StyleFunctionDriver&) -> std::optional<StyleLength> {
    // Returns before the flag is written, so reference 0 counts as reading no inset.
    if (reference == 0) return std::nullopt;
    c.out->safe_area_read = 1;  // the top edge
    return StyleLength::points(static_cast<float>(reference));
  });
  driver.set_safe_area_insets(std::array<std::int32_t, 4>{640, 0, 0, 0}.data());
  ComputedStyle s = default_computed_style();
  s.keys_1_2_11_48[0] = word_value(StyleKind::FunctionRef, 0);  // none: auto
  s.keys_49_52[0] = word_value(StyleKind::FunctionRef, 0);      // none: 0 pt
  s.keys_28_31[0] = word_value(StyleKind::FunctionRef, 3);
  // Makes the node a scroll container on the y axis, so that its insets are recorded.
  s.key_46 = 1;  // hidden
  auto got = convert(0, s);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value().width.tag, StyleLength::Tag::Auto);
  EXPECT_TRUE(style_length_eq(got.value().margin[0], StyleLength::points(0)));
  EXPECT_TRUE(style_length_eq(got.value().padding[0], StyleLength::points(3)));
  ASSERT_NE(driver.observations(), nullptr);
  // This reference points into the driver's map, and the next conversion removes the record, so it
  // must not be used after that.
  const auto& insets = driver.observations()->scroll_insets.at(kNode);
  // The 1 is the mask the callback reported and 640 the top safe area inset, not the padding,
  // which would be 3 x 64 = 192. The right side has no function and stays at zero.
  EXPECT_EQ(insets.sides[0], (SideInset{1, 640}));
  EXPECT_EQ(insets.sides[1], (SideInset{0, 0}));

  // A plain padding reads no inset, and the functions left in width and margin use reference 0,
  // which reads none either. Converting again must therefore drop the old record, not just leave
  // it unrefreshed.
  s.keys_28_31[0] = length_value(0);
  ASSERT_TRUE(convert(0, s).ok());
  EXPECT_FALSE(driver.observations()->scroll_insets.contains(kNode));
  EXPECT_TRUE(style_uses_functions(s));  // the width and margin still do
}

}  // namespace
}  // namespace telso
