// Grouped custom properties, entry by entry.
#include "engine/core-plan/computed/grouped_values.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <string>

#include "engine/core-plan/paint/paint_setters.h"
#include "engine/core-plan/tests/paint_test_support.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

using paint_test::style_id;

// Renders each value that resolve_grouped_value returns as a short text and compares it with an
// expected text for each of six styles, numbered 0 to 5. describe does the rendering and uses hex
// for colour words, so a failure prints something readable. The first test walks a table of names
// and properties, the second covers values that also carry a corner or side index, and the last
// two cover refused input and the exact bits of one number.
std::string hex(std::uint32_t c) {
  // The sign, eight digits and the terminator take 10 bytes, so 16 is enough.
  char out[16];
  std::snprintf(out, sizeof out, "#%08x", c);
  return out;
}

// The table's notation: "36 pt", "K1 2261", "K23 17.33", "unset",
// "background #l / #d", "corner 12 @3", "side #l / #d @3".
std::string describe(const ComputedValue& v) {
  using Kind = ComputedValue::Kind;
  // Unset and Unresolved must render differently: Unset is a listed entry that gives no value in
  // that style, while Unresolved means the name, property or style was not accepted at all.
  if (v.kind == Kind::Unset) return "unset";
  if (v.kind == Kind::Unresolved) return "255";
  if (v.kind == Kind::Plain) {
    const StyleValue& s = v.style;
    const auto kind = static_cast<StyleKind>(s.kind);
    switch (kind) {
      case StyleKind::Length:
        // Lengths are held in 64ths of a point, so 2304 prints as "36 pt". The integer division
        // drops any fraction, and the table lists whole points only.
        return std::to_string(first_int(s) / 64) + " pt";
      case StyleKind::Auto:
        return "K4";
      case StyleKind::Points:
      case StyleKind::Number:
      case StyleKind::Rem: {
        char out[32];
        // %g prints at most six significant digits and no trailing zeros, giving "17.33" or
        // "10000" as the table writes them.
        std::snprintf(out, sizeof out, "K%d %g", s.kind, first_float(s));
        return out;
      }
      case StyleKind::Keyword:
      case StyleKind::TextStyle:
        // These kinds keep their value in payload, unlike the default case, which prints first.
        return "K" + std::to_string(s.kind) + " " + std::to_string(s.payload);
      case StyleKind::LightDark:
        return "K7 " + hex(s.first) + " / " + hex(s.second);
      case StyleKind::PaddingEdgeLength:
        return "K2 " + std::to_string(s.first) + " " + std::to_string(s.second);
      default:
        // Kinds without a case of their own still print their number and first word, so an
        // unexpected kind shows up in the failure message.
        return "K" + std::to_string(s.kind) + " " + std::to_string(s.first);
    }
  }
  if (v.kind == Kind::Setter) {
    const SetterValue& s = v.setter;
    const std::string pair = hex(s.numbers[0]) + " / " + hex(s.numbers[1]);
    // Sub-kind and paint class are part of each match, so a setter with the right colours but
    // another class falls through to "?" and fails the comparison.
    if (s.setter == paint_setters::background && s.sub_kind == 2 && s.paint_class == 0)
      return "background " + pair;
    if (s.setter == paint_setters::side_colour && s.sub_kind == 2 && s.paint_class == 32)
      return "side " + pair + " @" + std::to_string(s.index);
    if (s.setter == paint_setters::corner_radius && s.sub_kind == 9 && s.paint_class == 33) {
      char out[32];
      // The radius is stored as float bits in the first number, so it is reinterpreted, not
      // converted, before printing.
      std::snprintf(out, sizeof out, "corner %g @%d", std::bit_cast<float>(s.numbers[0]), s.index);
      return out;
    }
  }
  // No expected text is "?", so a setter outside the three known shapes can never pass.
  return "?";
}

TEST(GroupedValues, EveryEntryOfTheTable) {
  // One row covers several properties when they must all resolve alike. The position in styles is
  // the style number, so the order of the six texts matters.
  struct Row {
    std::vector<std::string_view> properties;
    std::string_view name;
    std::array<std::string_view, 6> styles;
  };
  // Marks a style in which the entry is listed but sets nothing; it must equal the text describe
  // gives for Unset.
  const std::string_view u = "unset";
  const std::string_view ta = "K7 #0088ffff / #0091ffff";
  const std::string_view bw = "K7 #000000ff / #ffffffff";
  const std::string_view hc = "K7 #3c3c4399 / #ebebf599";
  const std::string_view fa = "background #00000008 / #ffffff08";
  const std::string_view f3 = "background #ffffffff / #000000ff";
  const std::string_view fb = "background #ffffffff / #1c1c1eff";
  const std::string_view g0 = "background #00000000 / #00000000";
  const std::string_view gb = "background #f2f2f7ff / #000000ff";
  // In the first row, for example, width under section-width is unset in styles 0, 1, 4 and 5 and
  // "K3 10000" in styles 2 and 3.
  const Row rows[] = {
      {{"width"}, "section-width", {u, u, "K3 10000", "K3 10000", u, u}},
      {{"min_height"}, "row-min-height", {"36 pt", "52 pt", "36 pt", "52 pt", "52 pt", "52 pt"}},
      {{"max_width"}, "section-max-width", {u, u, "744 pt", "720 pt", u, u}},
      {{"padding_top"}, "footer-padding-top", {"8 pt", "8 pt", "10 pt", "8 pt", "8 pt", "8 pt"}},
      {{"padding_top"},
       "header-padding-top",
       {"10 pt", "10 pt", "0 pt", "10 pt", "10 pt", "10 pt"}},
      {{"padding_top", "padding_bottom"},
       "lines-padding-block",
       {"0 pt", "0 pt", "0 pt", "0 pt", "0 pt", "0 pt"}},
      {{"padding_top", "padding_bottom"},
       "row-padding-block",
       {"10 pt", "15 pt", "10 pt", "15 pt", "15 pt", "15 pt"}},
      {{"padding_bottom"},
       "footer-padding-bottom",
       {"6 pt", "6 pt", "1 pt", "6 pt", "6 pt", "6 pt"}},
      {{"padding_bottom"},
       "header-padding-bottom",
       {"10 pt", "10 pt", "10 pt", "10 pt", "10 pt", "10 pt"}},
      {{"padding_right", "padding_left"},
       "label-inset",
       {"32 pt", "K2 1024 1280", "30 pt", "16 pt", "32 pt", "32 pt"}},
      {{"padding_right"},
       "row-padding-end",
       {"10 pt", "20 pt", "10 pt", "16 pt", "16 pt", "16 pt"}},
      {{"padding_left"}, "row-inset", {"10 pt", "20 pt", "10 pt", "16 pt", "16 pt", "16 pt"}},
      {{"margin_top"},
       "section-top-first",
       {"K1 2261", "K1 2261", "K1 1280", "K1 1024", "K1 2261", "K1 2261"}},
      {{"margin_top"}, "section-top-header", {"0 pt", "0 pt", "30 pt", "0 pt", "0 pt", "0 pt"}},
      {{"margin_right", "margin_left"},
       "card-inset",
       {"K1 1280", "K1 1024", "K1 1280", "K1 1024", "K1 1024", "K1 1024"}},
      {{"margin_right", "margin_left"}, "section-margin-inline", {u, u, "K4", "K4", u, u}},
      {{"margin_bottom"},
       "section-bottom",
       {"K23 17.33", "K23 17.33", "10 pt", "16 pt", "K23 17.33", "K23 17.33"}},
      {{"margin_bottom"},
       "section-bottom-footer",
       {"0 pt", "0 pt", "30 pt", "0 pt", "0 pt", "0 pt"}},
      {{"row_gap"}, "separator-gap", {"1 pt", u, "1 pt", u, u, u}},
      {{"row_gap", "column_gap"}, "row-gap", {"8 pt", "8 pt", "8 pt", "8 pt", "8 pt", "8 pt"}},
      {{"border_width_top", "border_width_right", "border_width_bottom", "border_width_left"},
       "card-edge-width",
       {u, u, u, "K14 1", u, u}},
      {{"border_style_top", "border_style_right", "border_style_bottom", "border_style_left"},
       "card-edge-style",
       {u, u, u, "K13 2", u, u}},
      {{"font_size"}, "footer-font", {"K15 8", "K15 8", "K15 7", "K15 8", "K15 8", "K15 8"}},
      {{"font_size"}, "header-font", {"K15 5", "K28 1", "K15 5", "K15 5", "K15 5", "K15 5"}},
      {{"font_weight"},
       "header-weight",
       {"K13 600", "K13 600", "K13 700", "K13 600", "K13 600", "K13 600"}},
      {{"text_color"}, "action-color", {ta, ta, bw, ta, ta, ta}},
      {{"text_color"}, "header-color", {hc, hc, bw, bw, hc, hc}},
      {{"background_color"}, "card-fill", {fa, fb, fa, f3, fb, fb}},
      {{"background_color"}, "ground", {g0, gb, g0, f3, gb, gb}},
      {{"background_color"}, "page-ground", {g0, gb, g0, f3, gb, gb}},
  };
  for (const Row& row : rows) {
    // Rows hold the name without its prefix, which is joined here; a name outside the prefix
    // therefore cannot be a row and needs its own check below.
    const std::string name = "-telso-grouped-" + std::string(row.name);
    for (std::string_view property : row.properties) {
      // Every property of a row is tried in all six styles, so a row with four border sides makes
      // 24 checks.
      for (std::uint8_t s = 0; s < 6; ++s) {
        // The style is a byte, but to_string promotes it to int and prints the digit, not a
        // character.
        SCOPED_TRACE(name + " " + std::string(property) + " style " + std::to_string(s));
        EXPECT_EQ(describe(resolve_grouped_value(style_id(property), false, Value::text(name), s)),
                  row.styles[s]);
      }
    }
  }
  // The heading weight is not under the grouped prefix.
  const std::array<std::string_view, 6> weights = {"K13 700", u, u, "K13 700", u, "K13 700"};
  for (std::uint8_t s = 0; s < 6; ++s) {
    EXPECT_EQ(describe(resolve_grouped_value(style_id("font_weight"), false,
                                             Value::text("-telso-heading-title-weight"), s)),
              weights[s]);
  }
}

TEST(GroupedValues, CornersAndSidesCarryTheirIndex) {
  // The order is part of the test: the position in this array, clockwise from the top left, is the
  // index expected after the @.
  const char* corners[] = {"border_radius_top_left", "border_radius_top_right",
                           "border_radius_bottom_right", "border_radius_bottom_left"};
  // Sides run top, right, bottom, left, and the position is again the expected index, so bottom
  // must come back as "@2".
  const char* sides[] = {"border_color_top", "border_color_right", "border_color_bottom",
                         "border_color_left"};
  // Texts, not numbers, because they are joined into the rendered form: style 1 on the second
  // corner must read "corner 26 @1".
  const std::array<std::string_view, 6> radius = {"10", "26", "10", "12", "26", "26"};
  for (int i = 0; i < 4; ++i) {
    for (std::uint8_t s = 0; s < 6; ++s) {
      EXPECT_EQ(describe(resolve_grouped_value(style_id(corners[i]), false,
                                               Value::text("-telso-grouped-card-radius"), s)),
                "corner " + std::string(radius[s]) + " @" + std::to_string(i));
      // Only style 2 has its own pair of separator colours; the other five share one.
      const std::string colours = s == 2 ? "#efefefff / #333333ff" : "#3c3c431f / #54545880";
      EXPECT_EQ(describe(resolve_grouped_value(style_id(sides[i]), false,
                                               Value::text("-telso-grouped-separator"), s)),
                "side " + colours + " @" + std::to_string(i));
    }
  }
}

TEST(GroupedValues, AnythingElseIsUnresolved) {
  struct Case {
    std::string_view property;
    bool precomputed;
    Value value;
    std::uint8_t style;
  };
  // Most cases change one thing in a lookup that would otherwise resolve: the property, the
  // precomputed flag, a trailing space, letter case, or style 6, one past the last. Names are thus
  // matched whole and case-sensitively. The first uses a name that is listed, but for row_gap and
  // column_gap rather than padding_top.
  const Case cases[] = {
      {"padding_top", false, Value::text("-telso-grouped-row-gap"), 0},  // not listed there
      {"opacity", false, Value::text("-telso-grouped-card-fill"), 0},
      {"background_color", true, Value::text("-telso-grouped-card-fill"), 0},
      {"background_color", false, Value::text("-telso-grouped-card-fill "), 0},
      {"background_color", false, Value::text("-telso-grouped-"), 0},
      {"background_color", false, Value::text("-TELSO-GROUPED-CARD-FILL"), 0},
      {"background_color", false, Value::text("-telso-grouped-card-fill"), 6},
      {"background_color", false, Value::number(1), 0},
      {"font_weight", false, Value::text("-telso-grouped-heading-title-weight"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    EXPECT_EQ(resolve_grouped_value(style_id(c.property), c.precomputed, c.value, c.style).kind,
              ComputedValue::Kind::Unresolved);
  }
  // The property id is given directly here, and a name that is listed for other properties must
  // still not resolve under it.
  EXPECT_EQ(resolve_grouped_value(300, false, Value::text("-telso-grouped-row-gap"), 0).kind,
            ComputedValue::Kind::Unresolved);
}

TEST(GroupedValues, TheSectionBottomBitPattern) {
  const ComputedValue v = resolve_grouped_value(style_id("margin_bottom"), false,
                                                Value::text("-telso-grouped-section-bottom"), 0);
  // The checks below read style, which describe also uses only for Plain values, so another kind
  // has to stop the test here.
  ASSERT_EQ(v.kind, ComputedValue::Kind::Plain);
  // These are the bits of 17.33 as a 32-bit float. The rendered text rounds to six digits, so a
  // neighbouring float would also print "K23 17.33"; this check pins the exact value.
  EXPECT_EQ(v.style.first, 0x418aa3d7u);
  EXPECT_EQ(v.style.kind, 23);
}

}  // namespace
}  // namespace telso
