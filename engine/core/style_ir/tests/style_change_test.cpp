/*
 * Checks two comparisons of computed styles: the mask of inherited groups that differ, and whether
 * layout would read the same input. Each case edits a copy of the default style and compares it
 * with the untouched one. The two answers are independent, so a change may touch a group, layout,
 * both or neither.
 */
#include "engine/core/style_ir/style_change.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/style_ir/style_entries.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// The mask must match exactly, so a case fails when an unrelated group is reported as well as when
// its own is missed.
struct ChangeCase {
  std::string name;
  std::function<void(ComputedStyle&)> change;
  std::uint16_t mask;
  bool layout_equal;
};

TEST(StyleChange, EachChangeMeetsItsGroupAndLayoutOnlyWhereLayoutReadsIt) {
  // Cases worth reading in pairs: a new font size alters layout, but the flag saying it was set
  // does not, though both belong to one group. Width alters layout with no inherited group, and
  // opacity touches neither. Key 63 counts only when its keyword is 0.
  const std::vector<ChangeCase> cases = {
      {"nothing", [](ComputedStyle&) {}, 0, true},
      {"colour", [](ComputedStyle& s) { s.colour = 0xFF0000FF; }, kInheritColour, true},
      {"colour index flag", [](ComputedStyle& s) { s.flags |= kFlagColourIndex; }, kInheritColour,
       true},
      {"font size", [](ComputedStyle& s) { s.font_size = 18 * 64; }, kInheritFontSize, false},
      {"precise font size", [](ComputedStyle& s) { s.precise_font_size = 12.3f; }, kInheritFontSize,
       false},
      {"font size set flag", [](ComputedStyle& s) { s.flags |= kFlagFontSizeSet; },
       kInheritFontSize, true},
      {"direction", [](ComputedStyle& s) { s.direction = 1; }, kInheritDirection, false},
      {"token entry", [](ComputedStyle& s) { (void)put_entry(s.entries, 7, keyword_value(1)); },
       kInheritTokens, true},
      {"text align", [](ComputedStyle& s) { s.key_15 = 2; }, kInheritTextAlign, true},
      {"weight", [](ComputedStyle& s) { s.font_weight = 700; }, kInheritWeight, false},
      {"line height", [](ComputedStyle& s) { s.line_height = 1.5f; }, kInheritLineHeight, false},
      {"key 54", [](ComputedStyle& s) { s.key_54 = 1; }, kInheritKey54, false},
      {"key 55", [](ComputedStyle& s) { s.key_55 = 1; }, kInheritKey55, false},
      {"family", [](ComputedStyle& s) { s.font_family = 3; }, kInheritFontFamily, false},
      {"decoration lines",
       [](ComputedStyle& s) {
         (void)put_entry(s.entries, kEntryDecorationLines, keyword_value(1));
       },
       kInheritEntries, true},
      {"inherited entry 68",
       [](ComputedStyle& s) { (void)insert_style_entry(s.entries, 68, keyword_value(2)); },
       kInheritEntries, true},
      {"key 63 keyword 0",
       [](ComputedStyle& s) { (void)insert_style_entry(s.entries, 63, keyword_value(0)); },
       kInheritKey63, true},
      {"key 63 keyword 1 is not 0",
       [](ComputedStyle& s) { (void)insert_style_entry(s.entries, 63, keyword_value(1)); }, 0,
       true},
      {"display none subtree", [](ComputedStyle& s) { s.display_none_subtree = 1; },
       kInheritDisplayNone, true},
      {"width (not inherited)", [](ComputedStyle& s) { s.keys_1_2_11_48[0] = length_value(640); },
       0, false},
      {"width set bit", [](ComputedStyle& s) { s.set_keys |= 1; }, 0, false},
      {"opacity (paint only)", [](ComputedStyle& s) { s.opacity = 10; }, 0, true},
      {"rem base",
       [](ComputedStyle& s) {
         (void)put_entry(s.entries, kEntryRemBase, float_value(StyleKind::Length, 10));
       },
       0, false},
      {"colour and font size",
       [](ComputedStyle& s) {
         // Two fields from different groups change together, so their bits must be joined with OR.
         // Layout differs because of the font size alone.
         s.colour = 1;
         s.font_size = 1;
       },
       kInheritColour | kInheritFontSize, false},
  };
  const ComputedStyle base = default_computed_style();
  for (const ChangeCase& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    ComputedStyle changed = base;
    c.change(changed);
    EXPECT_EQ(style_change_mask(base, changed), c.mask) << c.name;
    // The mask must not depend on which style is old, so an entry that disappears counts the same
    // as one that appears.
    EXPECT_EQ(style_change_mask(changed, base), c.mask) << c.name << " (reversed)";
    EXPECT_EQ(styles_layout_equal(base, changed), c.layout_equal) << c.name;
  }
}

}  // namespace
}  // namespace telso
