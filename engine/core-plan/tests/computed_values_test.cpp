// The computed-value resolver: the literal table, the paint classes and the
// general grammar, and viewport lengths.
#include "engine/core-plan/computed/computed_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/core-plan/paint/paint_setters.h"
#include "engine/core-plan/paint_operands.h"
#include "engine/core-plan/tests/paint_test_support.h"
#include "engine/core/core_state.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

using paint_test::bits;
using paint_test::style_id;
using Kind = ComputedValue::Kind;

// A plan with one colour theme entry "brand" = #0088ff.
Plan theme_plan() {
  testing::PlanBuilder b;
  // Being the sole entry, this row has theme index 0. The font_family cases further down rely on
  // that: 0 and "brand" name it, and 1 is out of range.
  b.tables.theme.push_back(
      ThemeRow{b.text("brand"), b.text(""), b.text("#0088ff"), 0, RowRange{0, 0}});
  return paint_test::decoded(b);
}

// The true marks a style binding, as opposed to a prop binding. Precomputed is off by default,
// which keeps the literal table out of the way, so most cases exercise the paint classes and the
// grammar themselves.
ComputedValue style(const Plan& plan, std::string_view property, const Value& value,
                    bool precomputed = false) {
  return compute_styles(plan, BindingView{style_id(property), true, precomputed}, value);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ComputedValues, PaintClassesGiveTheirSetters) {
  // Rows that yield no setter leave the later fields at their defaults, because the loop compares
  // just the kind for them. For setters, a and b are the two expected argument words and index
  // picks the side, corner or shape number.
  struct Case {
    std::string_view property;
    Value value;
    Kind kind;
    PaintSetter setter = nullptr;
    std::uint8_t sub_kind = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint8_t index = 0;
  };
  namespace s = paint_setters;
  // Some words are less obvious than the text they come from. A z-index has its presence flag in a
  // and the integer's bits in b, so -3 is 1 and 0xfffffffd; 2147483648 is one more than a signed
  // 32-bit integer holds, while -2147483648 just fits. A six-digit colour gets the alpha ff, so
  // #f2f2f7 becomes 0xf2f2f7ff, and a colour without light-dark fills both words alike. Lengths
  // and factors are stored as the bits of 32-bit floats.
  const Case cases[] = {
      // Opacity clamps to 0..1 and refuses what is not finite.
      {"opacity", Value::number(1.5), Kind::Setter, s::opacity, 7, bits(1.0f)},
      {"opacity", Value::number(-0.2), Kind::Setter, s::opacity, 7, bits(0.0f)},
      {"opacity", Value::text(" 0.25 "), Kind::Setter, s::opacity, 7, bits(0.25f)},
      {"press_opacity", Value::number(0.5), Kind::Setter, s::press_opacity, 7, bits(0.5f)},
      {"opacity", Value::number(kNaN), Kind::Unresolved},
      {"opacity", Value::number(kInf), Kind::Unresolved},
      {"opacity", Value::number(1e300), Kind::Unresolved},  // infinite as a 32-bit float
      {"opacity", Value::text("half"), Kind::Unresolved},
      {"opacity", Value::boolean(true), Kind::Unresolved},
      // z-index: integers with the presence flag, "auto" without.
      {"z_index", Value::number(2.5), Kind::Unresolved},
      {"z_index", Value::text("-3"), Kind::Setter, s::z_index, 6, 1,
       static_cast<std::uint32_t>(-3)},
      {"z_index", Value::text("+12"), Kind::Setter, s::z_index, 6, 1, 12},
      {"z_index", Value::number(7), Kind::Setter, s::z_index, 6, 1, 7},
      {"z_index", Value::text("AUTO"), Kind::Setter, s::z_index, 6, 0, 0},
      {"z_index", Value::text("-"), Kind::Unresolved},
      {"z_index", Value::text("2147483648"), Kind::Unresolved},
      {"z_index", Value::text("-2147483648"), Kind::Setter, s::z_index, 6, 1, 0x80000000u},
      // Colours: light in the low half, dark in the high half.
      {"background_color", Value::text("#f2f2f7"), Kind::Setter, s::background, 2, 0xf2f2f7ff,
       0xf2f2f7ff},
      {"background_color", Value::text("light-dark(#ffffff, #000000)"), Kind::Setter, s::background,
       2, 0xffffffff, 0x000000ff},
      {"background_color", Value::text("brand"), Kind::Setter, s::background, 2, 0x0088ffff,
       0x0088ffff},
      {"border_color_left", Value::text("#11223344"), Kind::Setter, s::side_colour, 2, 0x11223344,
       0x11223344, 3},
      {"background_color", Value::number(3), Kind::Unresolved},
      {"background_color", Value::text("bluish"), Kind::Unresolved},
      {"tint_color", Value::text("CurrentColor"), Kind::Setter, s::tint_current_colour, 1},
      {"tint_color", Value::text("#000000"), Kind::Setter, s::tint, 2, 0xff, 0xff},
      {"accent_color", Value::text("AUTO"), Kind::Setter, s::accent_automatic, 0},
      {"glass_tint", Value::text("unset"), Kind::Unset},
      {"background_color", Value::text("unset"), Kind::Unresolved},
      // Corner radii in rem or points; a negative rem is refused.
      {"border_radius_top_right", Value::text("1.5rem"), Kind::Setter, s::corner_radius_rem, 11,
       bits(1.5f), 0, 1},
      {"border_radius_top_right", Value::text("2REM"), Kind::Setter, s::corner_radius_rem, 11,
       bits(2.0f), 0, 1},
      {"border_radius_bottom_left", Value::number(1.5), Kind::Setter, s::corner_radius, 9,
       bits(1.5f), 0, 3},
      {"border_radius_top_left", Value::text("-1rem"), Kind::Unresolved},
      {"border_radius_top_left", Value::text("1e308rem"), Kind::Unresolved},
      // Translations, scales and the shape numbers.
      {"translate", Value::text("none"), Kind::Unset},
      {"translate", Value::text("10px 20%"), Kind::Setter, s::translate, 2, bits(10), bits(20)},
      {"translate", Value::text("1px 2px 3px"), Kind::Unresolved},
      {"translate_z", Value::text("4px"), Kind::Setter, s::translate_z, 9, bits(4)},
      {"scale", Value::text("1.25"), Kind::Setter, s::scale, 9, bits(1.25f)},
      {"scale", Value::number(kInf), Kind::Unresolved},
      {"r", Value::text("3px"), Kind::Setter, s::shape_number, 9, bits(3), 0, 0},
      {"stroke_opacity", Value::number(0.5), Kind::Setter, s::shape_number, 9, bits(0.5f), 0, 2},
      {"scroll_edge_effect", Value::text("Soft"), Kind::Setter, s::scroll_edge_effect, 5, 1},
      // Shadows: "none", or lists of exactly four tokens.
      {"box_shadow", Value::text("NONE"), Kind::None},
      {"box_shadow", Value::text("0 1px 2px #000000"), Kind::ApplyList},
      {"box_shadow", Value::text("0 1px 2px"), Kind::Unresolved},
      {"box_shadow", Value::text("0 1px 2px 3px #000000"), Kind::Unresolved},
      {"box_shadow", Value::text("0 1px -2px #000000"), Kind::Unresolved},
      {"box_shadow", Value::text("0 1px 2px light-dark(#000000, #ffffff)"), Kind::Unresolved},
  };
  const Plan plan = theme_plan();
  for (const Case& c : cases) {
    // A failing row is named by its property and text. Other values have no text to print, so they
    // share one label.
    SCOPED_TRACE(std::string(c.property) + " " +
                 (c.value.is_text() ? std::string(c.value.as_text()) : "(not a text)"));
    const ComputedValue got = style(plan, c.property, c.value);
    ASSERT_EQ(got.kind, c.kind);
    // The setter fields carry meaning for the Setter kind alone, so other rows end here once their
    // kind matches.
    if (c.kind != Kind::Setter) continue;
    EXPECT_EQ(got.setter.setter, c.setter);
    EXPECT_EQ(got.setter.sub_kind, c.sub_kind);
    EXPECT_EQ(got.setter.numbers[0], c.a);
    EXPECT_EQ(got.setter.numbers[1], c.b);
    EXPECT_EQ(got.setter.index, c.index);
    EXPECT_TRUE(paint_value_of(got).has_value());
  }
}

TEST(ComputedValues, ShadowListsHoldAtMostEight) {
  const Plan plan = theme_plan();
  std::string eight;
  // The separator goes before each item but the first, so the list has no leading or trailing
  // comma and the ninth item can be appended below.
  for (int i = 0; i < 8; ++i) eight += std::string(i ? ", " : "") + "1px 2px 3px #102030ff";
  const ComputedValue got = style(plan, "box_shadow", Value::text(eight));
  ASSERT_EQ(got.kind, Kind::ApplyList);
  const auto operand = paint_value_of(got);
  ASSERT_TRUE(operand);
  PaintOverlay overlay;
  // The parsed list is checked by its effect: applying the operand fills the overlay, and the last
  // of the eight entries shows that none was lost on the way.
  paint_setters::apply_shadows(*operand, overlay);
  ASSERT_EQ(overlay.shadows.size(), 8u);
  EXPECT_EQ(overlay.shadows[7].colour, colour_pair(0x102030ff, 0x102030ff));
  EXPECT_EQ(overlay.shadows[7].blur, 3.0f);
  // A ninth shadow makes the whole list unresolved; it is not cut down to the first eight.
  EXPECT_EQ(style(plan, "box_shadow", Value::text(eight + ", 1px 2px 3px #102030ff")).kind,
            Kind::Unresolved);
}

TEST(ComputedValues, TheLiteralTableOnlyForPrecomputedBindings) {
  const Plan plan = theme_plan();
  // Lengths are counted in 1/64 point, so 460 becomes 460 * 64 = 29440. The general grammar gives
  // the same result for this value, as the next test shows.
  const ComputedValue width = style(plan, "width", Value::number(460), true);
  ASSERT_EQ(width.kind, Kind::Plain);
  EXPECT_EQ(width.style, length_value(29440));
  const ComputedValue background =
      style(plan, "background_color", Value::text("-telso-background"), true);
  ASSERT_EQ(background.kind, Kind::Setter);
  EXPECT_EQ(background.setter.setter, paint_setters::background);
  // The literal stands for a light and dark pair: opaque white in the first word and opaque black
  // in the second.
  EXPECT_EQ(background.setter.numbers[0], 0xffffffffu);
  EXPECT_EQ(background.setter.numbers[1], 0x000000ffu);
  // Without the flag the same text goes through the colour class, which refuses it.
  EXPECT_EQ(style(plan, "background_color", Value::text("-telso-background")).kind,
            Kind::Unresolved);
  // A miss in the table goes on to the later stages.
  EXPECT_EQ(style(plan, "opacity", Value::number(0.5), true).kind, Kind::Setter);
}

TEST(ComputedValues, TheGeneralGrammar) {
  struct Case {
    std::string_view property;
    Value value;
    std::optional<StyleValue> expected;  // none: unresolved
  };
  // Percentages are kept in hundredths, so 50% is 5000 and -10% is -1000. The sign is judged by
  // property: a margin may be negative and a width may not. A font_family number is an index into
  // the theme entries, and a role's name resolves to the same index.
  const Case cases[] = {
      {"width", Value::number(460), length_value(29440)},
      {"width", Value::text("50%"), percent_value(5000)},
      {"width", Value::text("-10%"), std::nullopt},
      {"margin_left", Value::text("-10%"), percent_value(-1000)},
      {"width", Value::text("auto"), style_value(StyleKind::Auto)},
      {"width", Value::text("wide"), std::nullopt},
      {"width", Value::list({}), std::nullopt},
      {"font_family", Value::number(0), keyword_value(0)},
      {"font_family", Value::number(1), std::nullopt},  // one theme entry
      {"font_family", Value::text("brand"), keyword_value(0)},
  };
  const Plan plan = theme_plan();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    const ComputedValue got = style(plan, c.property, c.value);
    if (!c.expected) {
      EXPECT_EQ(got.kind, Kind::Unresolved);
      continue;
    }
    ASSERT_EQ(got.kind, Kind::Plain);
    EXPECT_EQ(got.style, *c.expected);
    EXPECT_FALSE(paint_value_of(got).has_value());  // plain values are never painted
  }
  // A prop binding has no grammar here.
  EXPECT_EQ(compute_styles(plan, BindingView{0, false, false}, Value::text("x")).kind,
            Kind::Unresolved);
}

TEST(ComputedValues, ViewportLengths) {
  // The expected lengths are percentages of one extent: 720 is 90% of the height 800, while 384
  // and 380 are 96% and 95% of the width 400. The kinds count from 1, so 0 and 4 fall outside the
  // three rows and give nothing.
  const ViewportExtent viewport{400, 800};
  EXPECT_EQ(resolve_viewport_length(3, viewport, false), 720.0f);
  EXPECT_EQ(resolve_viewport_length(1, viewport, false), 384.0f);
  EXPECT_EQ(resolve_viewport_length(2, viewport, false), 380.0f);
  EXPECT_EQ(resolve_viewport_length(0, viewport, false), std::nullopt);
  EXPECT_EQ(resolve_viewport_length(4, viewport, false), std::nullopt);
  // The last argument says whether a negative result may stand: 96% of -100 is -96, which is
  // raised to 0 without it. An infinite extent gives nothing even when negatives are allowed.
  EXPECT_EQ(resolve_viewport_length(1, {-100, 800}, false), 0.0f);
  EXPECT_EQ(resolve_viewport_length(1, {-100, 800}, true), -96.0f);
  EXPECT_EQ(resolve_viewport_length(1, {std::numeric_limits<float>::infinity(), 1}, true),
            std::nullopt);
  // Rows passed in replace the built-in ones, and kind 1 reads the first of them. The first field
  // picks the extent, 2 for width and 3 for height, so the results are 50% of 400 and 50% of 800.
  const ViewportLengthRow rows[] = {{2, 50}, {3, 50}};
  EXPECT_EQ(resolve_viewport_length(1, viewport, false, rows), 200.0f);
  EXPECT_EQ(resolve_viewport_length(2, viewport, false, rows), 400.0f);
}

TEST(ComputedValues, RemCornersScaleByTheRootFont) {
  const ComputedValue got = style(theme_plan(), "border_radius_top_right", Value::text("1.5rem"));
  const auto operand = paint_value_of(got);
  ASSERT_TRUE(operand);
  // A rem radius can't be turned into points when the value is computed, because the root font
  // size is read from the core. The operand therefore keeps the factor 1.5 and its setter
  // multiplies when it runs.
  EXPECT_EQ(operand->kind, PaintOperandKind::RemSetter);
  CoreState core;
  CoreCallContext context{core, {}};
  PaintOverlay overlay;
  core.seam.root_font = {1024, 0};  // 16 pt in 1/64 pt, no stated size
  // The root font is 1024 / 64 = 16 points, so the radius is 1.5 * 16 = 24. Entry 1 of the radii
  // is the top right corner.
  operand->setter(overlay, operand->words[0], operand->words[1], context);
  EXPECT_EQ(overlay.corner_radii[1].horizontal, 24.0f);
  core.seam.root_font = {1024, bits(20.0f)};  // the stated size wins
  // The same operand runs again with no new computation and picks up the changed font: 1.5 * 20 =
  // 30, although the 1024 is still set.
  operand->setter(overlay, operand->words[0], operand->words[1], context);
  EXPECT_EQ(overlay.corner_radii[1].vertical, 30.0f);
}

}  // namespace
}  // namespace telso
