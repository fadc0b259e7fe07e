/*
 * Checks named text styles in four areas: the numbers of the table, what a request changes in a
 * ComputedStyle, the lookup of a row by name, and the set that records marked nodes. The style
 * tests start from default_computed_style, apply requests and read the fields back. Where several
 * requests go to one style, their order is part of the test.
 */
#include "engine/core/style_ir/named_text_style.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// NAN as the largest size means no cap; a case that wants one overwrites the field.
NamedTextStyleRequest request(std::uint16_t style, float body, std::uint8_t variant = 0) {
  NamedTextStyleRequest r;
  r.style = style;
  r.largest = NAN;
  r.body_points = body;
  r.variant = variant;
  return r;
}

// The factors are floats widened to double, so the long decimals pin the exact float without a
// tolerance. weights is indexed by variant: row 4 gives 700 for variant 2.
TEST(NamedTextStyle, TheTableAsGiven) {
  const auto& rows = named_text_styles();
  EXPECT_EQ(rows[4].line_heights[11], 51.0f);  // headline's at the 47 pt breakpoint
  EXPECT_EQ(rows[5].line_heights[11], 56.0f);
  EXPECT_EQ(static_cast<double>(rows[0].line_factor), 1.2308000326156616);
  EXPECT_EQ(static_cast<double>(rows[1].line_factor), 1.1818000078201294);
  EXPECT_EQ(static_cast<double>(rows[2].line_factor), 1.294100046157837);
  EXPECT_EQ(static_cast<double>(rows[3].line_factor), 1.333299994468689);
  EXPECT_EQ(static_cast<double>(rows[7].line_factor), 1.2726999521255493);
  EXPECT_EQ(static_cast<double>(rows[10].line_factor), 1.2999999523162842);
  EXPECT_EQ(rows[10].weights, (std::array<std::uint16_t, 4>{400, 400, 500, 400}));
  EXPECT_EQ(rows[4].weights, (std::array<std::uint16_t, 4>{600, 600, 700, 600}));
}

TEST(NamedTextStyle, SizesFollowTheBodySize) {
  struct Case {
    std::uint16_t style;
    float body;
    float largest;
    double points;
  };
  // Outside the breakpoints the size scales with the body: style 0 at 6.5 gives 26 * 6.5 / 13 = 13
  // pt, and style 10 at 60 gives 60 * 40 / 53, about 45.28 pt.
  const Case cases[] = {
      {5, 17, NAN, 17},               // body at body 17
      {4, 18, NAN, 18},               // halfway between 17 and 19
      {0, 6.5f, NAN, 26 * 6.5 / 13},  // below the first breakpoint
      {10, 60, NAN, 60.0 * 40 / 53},  // above the last
      {0, 17, 20, 20},                // capped
      {1, 15.5f, NAN, 26.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ComputedStyle s = default_computed_style();
    NamedTextStyleRequest r = request(c.style, c.body);
    r.largest = c.largest;
    ASSERT_EQ(apply_named_text_style(s, r), CoreStatus::Success);
    // Narrowed to float before scaling, as in set_font_size_points, so both round alike: 45.28 pt
    // becomes 2898.
    const float size = static_cast<float>(c.points);
    EXPECT_EQ(s.font_size, static_cast<std::int32_t>(static_cast<double>(size) * 64 + 0.5));
    EXPECT_TRUE(s.flags & kFlagFontSizeSet);
    EXPECT_FALSE(s.inherit_mask & kInheritFontSize);
  }
  // Body 17 in 1/64 pt: 1088 / 64, size 17, whole 1/64 pt so no precise size.
  ComputedStyle s = default_computed_style();
  // The body size comes from body_64 here, with body_points at 0. Variant 1 also sets a line
  // height, kept as a ratio to the size: 22 / 17, about 1.294.
  NamedTextStyleRequest r = request(5, 0, 1);
  r.body_64 = 1088;
  ASSERT_EQ(apply_named_text_style(s, r), CoreStatus::Success);
  EXPECT_EQ(s.font_size, 17 * 64);
  EXPECT_EQ(s.precise_font_size, 0.0f);
  EXPECT_FLOAT_EQ(s.line_height, 22.0f / 17.0f);
  EXPECT_EQ(s.line_height_kind, static_cast<std::uint8_t>(LineHeightKind::Number));
}

TEST(NamedTextStyle, Refusals) {
  ComputedStyle s = default_computed_style();
  const ComputedStyle before = s;
  // The table's last row is 10, so 11 is the first style refused.
  EXPECT_EQ(apply_named_text_style(s, request(11, 17)), CoreStatus::MalformedStyle);
  EXPECT_EQ(apply_named_text_style(s, request(5, 4.0e6f)), static_cast<CoreStatus>(13));
  NamedTextStyleRequest negative = request(5, 17);
  negative.largest = -1;
  EXPECT_EQ(apply_named_text_style(s, negative), static_cast<CoreStatus>(13));
  // One comparison after the three refusals is enough: a write by any of them would show here.
  EXPECT_TRUE(computed_style_eq(s, before));
}

TEST(NamedTextStyle, WeightsAndLineHeightsAndTheirOverrides) {
  ComputedStyle s = default_computed_style();
  // Set beforehand so that the check below proves the field is overwritten.
  s.font_weight_again = 1;
  ASSERT_EQ(apply_named_text_style(s, request(4, 17, 2)), CoreStatus::Success);
  EXPECT_EQ(s.font_weight, 700);
  EXPECT_EQ(s.font_weight_again, 700);
  EXPECT_EQ(s.line_height, 1.2308f);
  // An override request sets them; a plain one later leaves them.
  NamedTextStyleRequest over = request(10, 17, 2);
  over.override_rules = 1;
  ASSERT_EQ(apply_named_text_style(s, over), CoreStatus::Success);
  EXPECT_EQ(s.font_weight, 500);
  EXPECT_EQ(s.line_height, 1.3f);
  // Row 4 has weight 600 for variant 0, so the 500 below can only be left from the override
  // request.
  ASSERT_EQ(apply_named_text_style(s, request(4, 17, 0)), CoreStatus::Success);
  EXPECT_EQ(s.font_weight, 500);
  EXPECT_EQ(s.line_height, 1.3f);
  // Variants 0 and 3 have no fixed line height; keeping it leaves it.
  ComputedStyle plain = default_computed_style();
  ASSERT_EQ(apply_named_text_style(plain, request(5, 17, 3)), CoreStatus::Success);
  EXPECT_EQ(plain.line_height, 0.0f);
  EXPECT_EQ(plain.line_height_kind, static_cast<std::uint8_t>(LineHeightKind::Normal));
  NamedTextStyleRequest keep = request(5, 17, 2);
  keep.keep_line_height = 1;
  ASSERT_EQ(apply_named_text_style(plain, keep), CoreStatus::Success);
  EXPECT_EQ(plain.line_height, 0.0f);
  // A node with its own weight keeps it.
  ComputedStyle own = default_computed_style();
  own.flags |= kFlagWeightSet;
  own.font_weight = 300;
  // over has override_rules set, yet a weight marked by kFlagWeightSet still wins.
  ASSERT_EQ(apply_named_text_style(own, over), CoreStatus::Success);
  EXPECT_EQ(own.font_weight, 300);
}

TEST(NamedTextStyle, FindByName) {
  // Case and outer white space don't matter, the no-break space included. A prefix is required and
  // the whole name must match. The two prefixes don't take the same names: large-title is found
  // under one and not under the other.
  const struct {
    const char* text;
    std::optional<std::uint16_t> row;
  } cases[] = {
      {"-TELSO-Title1", 1},
      {" -apple-system-body ", 5},
      {"-telso-large-title", 0},
      {"\u00a0-telso-caption2\t", 10},
      {"-apple-system-callout", std::nullopt},
      {"-apple-system-large-title", std::nullopt},
      {"title1", std::nullopt},
      {"-telso-title", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_named_text_style(c.text), c.row) << c.text;
}

TEST(NamedNodeSet, MarkingTogglesAndKeepsTheUsedWords) {
  NamedNodeSet set = new_named_node_set(9);
  std::vector<ChangeRecord> changes;
  toggle_named_node(set, 5);  // beyond the words: ignored
  EXPECT_TRUE(set.used.empty());
  // Node 130 falls in word 2, as 130 / 64 = 2, so the words have to grow. used lists the words in
  // ascending order, although word 2 was marked before word 0.
  ASSERT_EQ(mark_named_node(set, {130, 1}, true, changes), CoreStatus::Success);
  ASSERT_EQ(mark_named_node(set, {3, 2}, true, changes), CoreStatus::Success);
  EXPECT_EQ(set.words.size(), 4u);
  EXPECT_EQ(set.used, (std::vector<std::uint32_t>{0, 2}));
  ASSERT_EQ(mark_named_node(set, {130, 1}, false, changes), CoreStatus::Success);
  // A word that becomes 0 leaves used but keeps its place in words.
  EXPECT_EQ(set.used, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(set.words[2], 0u);
  // Each mark or unmark adds one record in call order, so changes[1] is the mark of node 3; its
  // kind is the 9 the set was created with.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1].kind, 9);
  EXPECT_EQ(changes[1].node, (CoreId{3, 2}));
  EXPECT_EQ(set.value, 9u);
}

}  // namespace
}  // namespace telso
