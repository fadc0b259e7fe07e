/*
 * Turns a text value holding one of a fixed set of names into a computed value for one style
 * property and one of six grouped styles. resolve_grouped_value scans the rows of grouped_rows for
 * one that lists the property and bears the name, takes the cell at the grouped style's position,
 * and has build turn that cell into a ComputedValue. The property's position in the row's list
 * goes along as the side or corner index. A known name whose cell sets nothing gives Unset, while
 * a failed lookup gives Unresolved, so the two results must stay distinct.
 */
#include "engine/core-plan/computed/grouped_values.h"

#include <array>
#include <bit>
#include <string_view>
#include <vector>

#include "engine/core-plan/computed/computed_values.h"
#include "engine/core-plan/paint/paint_setters.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "plan/property_registry.h"

namespace telso {
namespace {

// One result of the table, built for the property's side or corner index.
struct Cell {
  // The form decides which of the fields below build reads: style for Plain, light and dark for
  // Background and Side, radius for Corner. The others stay at their defaults.
  enum class Form : std::uint8_t { Unset, Plain, Background, Corner, Side };
  Form form = Form::Unset;
  StyleValue style;
  std::uint32_t light = 0;
  std::uint32_t dark = 0;
  float radius = 0;
};

Cell unset() {
  return {};
}
Cell plain(StyleValue v) {
  return {Cell::Form::Plain, v, 0, 0, 0};
}
// Lengths are handed on in 64ths of a point, so pt(36) passes 2304 to length_value.
Cell pt(std::int32_t points) {
  return plain(length_value(points * 64));
}
Cell k(StyleKind kind, std::uint32_t first, std::uint32_t second = 0) {
  return plain(word_value(kind, first, second));
}
Cell keyword(StyleKind kind, std::uint16_t payload) {
  StyleValue v = style_value(kind);
  v.payload = payload;
  return plain(v);
}
Cell background(std::uint32_t light, std::uint32_t dark) {
  return {Cell::Form::Background, {}, light, dark, 0};
}
Cell corner(float r) {
  return {Cell::Form::Corner, {}, 0, 0, r};
}
Cell side(std::uint32_t light, std::uint32_t dark) {
  return {Cell::Form::Side, {}, light, dark, 0};
}

struct Row {
  // The order matters for Corner and Side cells, because a property's position here becomes the
  // index given to the setter.
  std::vector<std::string_view> properties;
  std::string_view name;  // after "-telso-grouped-", or the whole heading name
  // Indexed by grouped style. A row written with fewer than six cells still compiles, and the
  // missing ones become Unset cells without notice.
  std::array<Cell, kGroupedStyles> styles;
};

constexpr std::string_view kPrefix = "-telso-grouped-";
constexpr std::string_view kHeadingTitleWeight = "-telso-heading-title-weight";

// The rows are built on the first call and only read afterwards, so the returned reference stays
// valid for later lookups.
const std::vector<Row>& grouped_rows() {
  static const std::vector<Row> rows = [] {
    const Cell label_inset_1 = k(StyleKind::PaddingEdgeLength, 1024, 1280);
    const Cell top_first = k(StyleKind::EdgeLength, 2261);
    const Cell inset_1280 = k(StyleKind::EdgeLength, 1280);
    const Cell inset_1024 = k(StyleKind::EdgeLength, 1024);
    const Cell autos = plain(style_value(StyleKind::Auto));
    const Cell bottom = plain(float_value(StyleKind::Points, 17.33f));
    const Cell font8 = keyword(StyleKind::TextStyle, 8);
    const Cell font5 = keyword(StyleKind::TextStyle, 5);
    const Cell w600 = keyword(StyleKind::Keyword, 600);
    const Cell w700 = keyword(StyleKind::Keyword, 700);
    const Cell action = k(StyleKind::LightDark, 0x0088ffff, 0x0091ffff);
    const Cell black_white = k(StyleKind::LightDark, 0x000000ff, 0xffffffff);
    const Cell header = k(StyleKind::LightDark, 0x3c3c4399, 0xebebf599);
    const Cell card_a = background(0x00000008, 0xffffff08);
    const Cell card_3 = background(0xffffffff, 0x000000ff);
    const Cell card_b = background(0xffffffff, 0x1c1c1eff);
    // Zero colours are still a set value: this cell builds a background setter with zero numbers,
    // which differs from unset().
    const Cell ground_a = background(0, 0);
    const Cell ground_b = background(0xf2f2f7ff, 0x000000ff);
    const Cell separator = side(0x3c3c431f, 0x54545880);
    const Cell separator_2 = side(0xefefefff, 0x333333ff);
    // Spells out six copies. If kGroupedStyles grows, this list has to grow with it, or the added
    // styles become Unset.
    const auto all = [](Cell c) { return std::array<Cell, kGroupedStyles>{c, c, c, c, c, c}; };
    const std::vector<std::string_view> borders_w = {"border_width_top", "border_width_right",
                                                     "border_width_bottom", "border_width_left"};
    const std::vector<std::string_view> borders_s = {"border_style_top", "border_style_right",
                                                     "border_style_bottom", "border_style_left"};
    // Corners run clockwise from the top left, giving indexes 0 to 3. Reordering them would send a
    // radius to another corner.
    const std::vector<std::string_view> radii = {
        "border_radius_top_left", "border_radius_top_right", "border_radius_bottom_right",
        "border_radius_bottom_left"};
    // Sides run top, right, bottom, left as indexes 0 to 3. The width and style lists above keep
    // the same order, but their cells are Plain and ignore the index.
    const std::vector<std::string_view> colours = {"border_color_top", "border_color_right",
                                                   "border_color_bottom", "border_color_left"};
    // A property may stand in several rows, as padding_top does, so a row is found by property and
    // name together. The cells of a row follow the grouped styles 0 to 5.
    return std::vector<Row>{
        {{"width"},
         "section-width",
         {unset(), unset(), k(StyleKind::Percent, 10000), k(StyleKind::Percent, 10000), unset(),
          unset()}},
        {{"min_height"}, "row-min-height", {pt(36), pt(52), pt(36), pt(52), pt(52), pt(52)}},
        {{"max_width"},
         "section-max-width",
         {unset(), unset(), pt(744), pt(720), unset(), unset()}},
        {{"padding_top"}, "footer-padding-top", {pt(8), pt(8), pt(10), pt(8), pt(8), pt(8)}},
        {{"padding_top"}, "header-padding-top", {pt(10), pt(10), pt(0), pt(10), pt(10), pt(10)}},
        {{"padding_top", "padding_bottom"}, "lines-padding-block", all(pt(0))},
        {{"padding_top", "padding_bottom"},
         "row-padding-block",
         {pt(10), pt(15), pt(10), pt(15), pt(15), pt(15)}},
        {{"padding_bottom"}, "footer-padding-bottom", {pt(6), pt(6), pt(1), pt(6), pt(6), pt(6)}},
        {{"padding_bottom"}, "header-padding-bottom", all(pt(10))},
        {{"padding_right", "padding_left"},
         "label-inset",
         {pt(32), label_inset_1, pt(30), pt(16), pt(32), pt(32)}},
        {{"padding_right"}, "row-padding-end", {pt(10), pt(20), pt(10), pt(16), pt(16), pt(16)}},
        {{"padding_left"}, "row-inset", {pt(10), pt(20), pt(10), pt(16), pt(16), pt(16)}},
        {{"margin_top"},
         "section-top-first",
         {top_first, top_first, k(StyleKind::EdgeLength, 1280), k(StyleKind::EdgeLength, 1024),
          top_first, top_first}},
        {{"margin_top"}, "section-top-header", {pt(0), pt(0), pt(30), pt(0), pt(0), pt(0)}},
        {{"margin_right", "margin_left"},
         "card-inset",
         {inset_1280, inset_1024, inset_1280, inset_1024, inset_1024, inset_1024}},
        {{"margin_right", "margin_left"},
         "section-margin-inline",
         {unset(), unset(), autos, autos, unset(), unset()}},
        {{"margin_bottom"}, "section-bottom", {bottom, bottom, pt(10), pt(16), bottom, bottom}},
        {{"margin_bottom"}, "section-bottom-footer", {pt(0), pt(0), pt(30), pt(0), pt(0), pt(0)}},
        {{"row_gap"}, "separator-gap", {pt(1), unset(), pt(1), unset(), unset(), unset()}},
        {{"row_gap", "column_gap"}, "row-gap", all(pt(8))},
        {borders_w,
         "card-edge-width",
         {unset(), unset(), unset(), plain(float_value(StyleKind::Number, 1.0f)), unset(),
          unset()}},
        {borders_s,
         "card-edge-style",
         {unset(), unset(), unset(), keyword(StyleKind::Keyword, 2), unset(), unset()}},
        {{"font_size"},
         "footer-font",
         {font8, font8, keyword(StyleKind::TextStyle, 7), font8, font8, font8}},
        {{"font_size"},
         "header-font",
         {font5, plain(float_value(StyleKind::Rem, 1.0f)), font5, font5, font5, font5}},
        {{"font_weight"}, "header-weight", {w600, w600, w700, w600, w600, w600}},
        {{"font_weight"}, kHeadingTitleWeight, {w700, unset(), unset(), w700, unset(), w700}},
        {{"text_color"}, "action-color", {action, action, black_white, action, action, action}},
        {{"text_color"},
         "header-color",
         {header, header, black_white, black_white, header, header}},
        {{"background_color"}, "card-fill", {card_a, card_b, card_a, card_3, card_b, card_b}},
        {{"background_color"},
         "ground",
         {ground_a, ground_b, ground_a, card_3, ground_b, ground_b}},
        {{"background_color"},
         "page-ground",
         {ground_a, ground_b, ground_a, card_3, ground_b, ground_b}},
        {radii,
         "card-radius",
         {corner(10), corner(26), corner(10), corner(12), corner(26), corner(26)}},
        {colours,
         "separator",
         {separator, separator, separator_2, separator, separator, separator}},
    };
  }();
  return rows;
}

// Compares without building a joined string. The length test comes first, so
// "-telso-grouped-ground" must have 15 + 6 = 21 characters before its tail is compared with
// "ground".
bool names_row(const Row& row, std::string_view text) {
  // This row's name is already complete. Without the early return it would be looked for behind
  // the grouped prefix and would not match its own text.
  if (row.name == kHeadingTitleWeight) return text == kHeadingTitleWeight;
  return text.size() == kPrefix.size() + row.name.size() && text.starts_with(kPrefix) &&
         text.substr(kPrefix.size()) == row.name;
}

ComputedValue build(const Cell& cell, std::uint8_t index) {
  switch (cell.form) {
    case Cell::Form::Plain:
      return plain_value(cell.style);
    case Cell::Form::Background:
      return setter_value(paint_setters::background, 2, 0, 0, {cell.light, cell.dark, 0, 0});
    case Cell::Form::Corner:
      // The setter takes 32-bit words, so the radius travels as its float bit pattern: 10 becomes
      // 0x41200000, not the integer 10.
      return setter_value(paint_setters::corner_radius, 9, 33, index,
                          {std::bit_cast<std::uint32_t>(cell.radius), 0, 0, 0});
    case Cell::Form::Side:
      return setter_value(paint_setters::side_colour, 2, 32, index, {cell.light, cell.dark, 0, 0});
    case Cell::Form::Unset:
      break;
  }
  // Reached for an Unset cell: the name was recognised, but this grouped style gives the property
  // no value.
  return computed_of_kind(ComputedValue::Kind::Unset);
}

}  // namespace

ComputedValue resolve_grouped_value(std::uint16_t property, bool precomputed, const Value& value,
                                    std::uint8_t grouped_style) {
  const ComputedValue none = computed_of_kind(ComputedValue::Kind::Unresolved);
  // The style is checked here because it later indexes a six-cell array directly; 6 or more must
  // not get past this line.
  if (precomputed || !value.is_text() || grouped_style >= kGroupedStyles) return none;
  auto name = style_property_name(property);
  if (!name) return none;
  const std::string_view text = value.as_text();
  // The first row that fits wins. For border_radius_bottom_right with "-telso-grouped-card-radius"
  // and style 3, the property is third in its list, so build gets corner(12) and index 2.
  for (const Row& row : grouped_rows()) {
    std::uint8_t index = 0;
    for (std::string_view p : row.properties) {
      if (p == *name && names_row(row, text)) return build(row.styles[grouped_style], index);
      ++index;
    }
  }
  // Also the result for a grouped name used on a property its row does not list, such as the
  // card-fill name on text_color.
  return none;
}

}  // namespace telso
