// The style keys, the entries of a computed style and the writers of one
// property value.
#include "engine/core/style_ir/style_writer.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/style_ir/style_entries.h"
#include "engine/core/style_ir/style_keys.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "plan/property_registry.h"

namespace telso {
namespace {

constexpr CoreStatus kOk = CoreStatus::Success;
constexpr CoreStatus kMalformed = CoreStatus::MalformedStyle;
// Font sizes out of range have a status of their own, so the tests can tell a bad number from a
// value of the wrong kind.
constexpr CoreStatus kFontRange = layout_refused(LayoutRefusalReason::FontRange);

// Pins the 256 registry names and the smaller key table to each other. Registry ids start at 0,
// where "width" sits, while style keys start at 1, so the two numberings must not be mixed.
TEST(StyleKeys, RegistryAndKeyTable) {
  const auto registry = style_registry();
  ASSERT_EQ(registry.size(), 256u);
  EXPECT_EQ(registry.front().name, "width");
  EXPECT_EQ(registry.back().name, "scroll_edge_effect_hidden");
  EXPECT_EQ(keyword_text(0, true), "style.width");
  EXPECT_EQ(keyword_text(255, true), "style.scroll_edge_effect_hidden");

  // The first number below and the first above the valid keys have no entry, which fixes both ends
  // of the loop that follows.
  EXPECT_FALSE(style_key_info(0));
  EXPECT_FALSE(style_key_info(88));
  // A key that carries a registry property is named after it.
  int carried = 0;
  for (StyleKey key = 1; key <= kStyleKeyLast; ++key) {
    const auto info = style_key_info(key);
    ASSERT_TRUE(info) << key;
    EXPECT_EQ(info->key, key);
    // This tests for the presence of an id, not for a non-zero one, because id 0 is a real
    // property. Keys without an id are skipped and not counted.
    if (!info->registry_id) continue;
    ++carried;
    EXPECT_EQ(style_property_name(*info->registry_id), info->name) << key;
  }
  // An exact count, so a key that silently loses its registry property fails here even though the
  // loop would merely skip it.
  EXPECT_EQ(carried, 70);

  struct Row {
    StyleKey key;
    StyleKeyStorage storage;
    StyleInheritance inheritance;
  };
  using S = StyleKeyStorage;
  using I = StyleInheritance;
  // Samples the storage and inheritance of chosen keys. Keys 62 and 63 matter most, since their
  // inheritance is neither a plain yes nor a plain no.
  for (const Row& r :
       {Row{1, S::Value, I::No}, Row{3, S::ColourWords, I::Yes}, Row{4, S::FontSize, I::Yes},
        Row{9, S::AllPaddings, I::No}, Row{10, S::BothGaps, I::No}, Row{15, S::Byte, I::Yes},
        Row{16, S::Half, I::Yes}, Row{53, S::Float, I::Yes}, Row{56, S::Half, I::Yes},
        Row{58, S::Entry, I::Yes}, Row{62, S::Entry, I::Propagates},
        Row{63, S::Entry, I::KeywordZero}, Row{64, S::Byte, I::No}, Row{86, S::Entry, I::Yes},
        Row{87, S::Entry, I::No}}) {
    const auto info = style_key_info(r.key);
    EXPECT_EQ(info->storage, r.storage) << r.key;
    EXPECT_EQ(info->inheritance, r.inheritance) << r.key;
  }
}

// Entries stay sorted by their 16-bit key. insert_style_entry sets the 0x8000 bit on a property
// key, while put_entry stores the key as given, so tokens and properties share one list without
// colliding. An empty list still yields a rem base of 16.
TEST(StyleEntries, SortedInsertionAndReaders) {
  std::vector<StyleEntry> entries;
  EXPECT_EQ(rem_base(entries), 16.0f);
  EXPECT_EQ(insert_style_entry(entries, 87, keyword_value(1)), kOk);
  EXPECT_EQ(insert_style_entry(entries, 60, keyword_value(2)), kOk);
  EXPECT_EQ(put_entry(entries, 5, keyword_value(9)), kOk);  // a token
  EXPECT_EQ(put_entry(entries, kEntryRemBase, float_value(StyleKind::Points, 20)), kOk);
  // Key 60 is already present, so its value is overwritten in place. The size therefore stays at 4
  // after five insertions, and the lookup below returns 4 instead of 2.
  EXPECT_EQ(insert_style_entry(entries, 60, keyword_value(4)), kOk);  // replaces
  ASSERT_EQ(entries.size(), 4u);
  // Insertion order was 87, 60, 5, rem base. The raw key 5 sorts first because it lacks the high
  // bit, and the rem base sorts after every property entry here.
  EXPECT_EQ(entries[0].key, 5);
  EXPECT_EQ(entries[1].key, 0x8000 | 60);
  EXPECT_EQ(entries[2].key, 0x8000 | 87);
  EXPECT_EQ(entries[3].key, kEntryRemBase);
  EXPECT_EQ(find_style_entry(entries, 60), keyword_value(4));
  EXPECT_FALSE(find_style_entry(entries, 61).present());
  EXPECT_EQ(rem_base(entries), 20.0f);
  EXPECT_TRUE(field_sizing_is_content(entries));
  EXPECT_EQ(justify_items_keyword(entries), std::nullopt);
  EXPECT_EQ(insert_style_entry(entries, 57, word_value(StyleKind::GridTemplate, 3)), kOk);
  EXPECT_EQ(grid_template_reference(entries), 3u);
  EXPECT_EQ(insert_style_entry(entries, 72, word_value(StyleKind::GridPlacement, 1, 2)), kOk);
  // A placement comes back as the pair of both words. Key 73 was not inserted, so it reads as
  // absent rather than as a pair of zeros.
  EXPECT_EQ(grid_placement(entries, 72), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  EXPECT_EQ(grid_placement(entries, 73), std::nullopt);
}

// Both readers answer 0 for a missing entry. The decoration line is lifted out of entry 62 while
// the copied list keeps that entry, so the copy still equals the source.
TEST(StyleEntries, DecorationAndTransformKeywords) {
  std::vector<StyleEntry> entries;
  EXPECT_EQ(text_transform_keyword(entries), 0);
  EXPECT_EQ(style_with_decoration(entries).decoration_line, 0);
  EXPECT_EQ(insert_style_entry(entries, 62, keyword_value(3)), kOk);
  EXPECT_EQ(insert_style_entry(entries, 71, float_value(StyleKind::Points, 2)), kOk);
  const StyleWithDecoration copy = style_with_decoration(entries);
  EXPECT_EQ(copy.decoration_line, 3);
  EXPECT_EQ(copy.entries, entries);
  EXPECT_EQ(text_transform_keyword(entries), 0);  // not a keyword
  EXPECT_EQ(insert_style_entry(entries, 71, keyword_value(2)), kOk);
  EXPECT_EQ(text_transform_keyword(entries), 2);
  // Stored under plain 71, apart from the property's 0x8000 | 71, so the reader must go on
  // returning 2.
  EXPECT_EQ(put_entry(entries, 71, keyword_value(5)), kOk);  // a token of the same number
  EXPECT_EQ(text_transform_keyword(entries), 2);
}

// Writes take effect in call order. Key 9 fills all four sides, then key 30 replaces only index 30
// - 28 = 2, so the other three keep the 25% set by the shorthand. Key 10 does the same for the two
// gaps.
TEST(StyleWriter, PaddingShorthandAndLaterSide) {
  ComputedStyle s = default_computed_style();
  EXPECT_EQ(set_computed_property(s, 9, percent_value(2500), 16), kOk);
  EXPECT_EQ(set_computed_property(s, 30, length_value(64), 16), kOk);
  EXPECT_EQ(s.keys_28_31[0], percent_value(2500));
  EXPECT_EQ(s.keys_28_31[1], percent_value(2500));
  EXPECT_EQ(s.keys_28_31[2], length_value(64));
  EXPECT_EQ(s.keys_28_31[3], percent_value(2500));
  EXPECT_EQ(set_computed_property(s, 10, length_value(128), 16), kOk);
  EXPECT_EQ(s.keys_24_25[0], length_value(128));
  EXPECT_EQ(s.keys_24_25[1], length_value(128));
}

TEST(StyleWriter, OpacityBorderWidthsAndLineHeight) {
  ComputedStyle s = default_computed_style();
  EXPECT_EQ(s.opacity, 255);
  EXPECT_EQ(s.border_widths[2], 3.0f);  // absent reads 3.0
  // Opacity is clamped to 0 through 1 and scaled to a byte with rounding: 0.5 * 255 = 127.5 is
  // stored as 128, and 1.5 ends at 255 rather than wrapping.
  const std::pair<float, int> opacities[] = {
      {0.5f, 128}, {1.0f, 255}, {1.5f, 255}, {-0.5f, 0}, {0.0f, 0}};
  for (const auto& [v, byte] : opacities) {
    EXPECT_EQ(set_computed_property(s, 64, float_value(StyleKind::Number, v), 16), kOk);
    EXPECT_EQ(s.opacity, byte) << v;
  }
  // Keys 36 and 37 map to widths 0 and 1. A hairline is stored as a width of 1.0.
  EXPECT_EQ(set_computed_property(s, 37, style_value(StyleKind::Hairline), 16), kOk);
  EXPECT_EQ(s.border_widths[1], 1.0f);
  EXPECT_EQ(set_computed_property(s, 36, float_value(StyleKind::Number, 2.5f), 16), kOk);
  EXPECT_EQ(s.border_widths[0], 2.5f);

  // The stored kind tells how to read the height: 3 for an absolute size, 2 for a multiple and 0
  // for auto. A length is converted from 64ths, so 1280 / 64 = 20, while points are kept as they
  // are.
  struct LineHeight {
    StyleValue value;
    std::uint8_t kind;
    float height;
  };
  for (const LineHeight& l :
       {LineHeight{length_value(1280), 3, 20.0f}, LineHeight{style_value(StyleKind::Auto), 0, 0.0f},
        LineHeight{float_value(StyleKind::Number, 1.5f), 2, 1.5f},
        LineHeight{float_value(StyleKind::Points, 18.5f), 3, 18.5f}}) {
    // Sets the inherit bits again before each write. Otherwise the first case would clear the line
    // height bit and the later ones would pass without doing anything.
    s.inherit_mask = 0x0FFF;
    EXPECT_EQ(set_computed_property(s, 53, l.value, 16), kOk);
    EXPECT_EQ(s.line_height_kind, l.kind);
    EXPECT_EQ(s.line_height, l.height);
    EXPECT_EQ(s.inherit_mask & kInheritLineHeight, 0);
  }
}

// Sizes are stored in 64ths, with the precise float kept only when that rounding loses something.
// 12.3 * 64 = 787.2 is stored as 787, so 12.3 is kept too; 12.5 * 64 = 800 is exact and leaves the
// precise size at 0.
TEST(StyleWriter, FontSizes) {
  struct Case {
    double points;
    CoreStatus status;
    std::int32_t stored;
    float precise;
  };
  for (const Case& c : {Case{12.3, kOk, 787, 12.3f}, Case{12.5, kOk, 800, 0.0f},
                        Case{0, kOk, 0, 0.0f}, Case{3355443, kOk, 3355443 * 64, 0.0f},
                        Case{3355443.5, kFontRange, 0, 0}, Case{-1, kFontRange, 0, 0},
                        Case{std::numeric_limits<double>::quiet_NaN(), kFontRange, 0, 0}}) {
    ComputedStyle s = default_computed_style();
    EXPECT_EQ(set_font_size_points(s, c.points, false), c.status) << c.points;
    if (c.status != kOk) continue;
    EXPECT_EQ(s.font_size, c.stored) << c.points;
    EXPECT_EQ(s.precise_font_size, c.precise) << c.points;
    EXPECT_TRUE(s.flags & kFlagFontSizeSet);
    EXPECT_EQ(s.inherit_mask & kInheritFontSize, 0);
  }
  ComputedStyle s = default_computed_style();
  // Percentages are in hundredths of a percent, so 15000 is 150% and gives 24. The inherit bit
  // stays set, unlike after an absolute size.
  EXPECT_EQ(set_computed_property(s, 4, percent_value(15000), 16), kOk);  // 150% of 16
  EXPECT_EQ(s.font_size, 24 * 64);
  EXPECT_NE(s.inherit_mask & kInheritFontSize, 0);  // relative to the parent
  // The signed percentage travels in an unsigned word, hence the cast. 128 is 2 pixels and -20000
  // is -200%. A mixed value that comes out negative is floored, whereas the plain negative length
  // below is refused.
  StyleValue mixed = word_value(StyleKind::LengthPercent, 128, static_cast<std::uint32_t>(-20000));
  EXPECT_EQ(set_computed_property(s, 4, mixed, 16), kOk);  // 2 - 32 floors at 0
  EXPECT_EQ(s.font_size, 0);
  EXPECT_EQ(set_computed_property(s, 4, length_value(-64), 16), kFontRange);
}

// Each key accepts only certain value kinds, even when the number inside would fit: key 6 takes 1
// as a display keyword but not as a general one.
TEST(StyleWriter, RefusedKindsAndKeys) {
  struct Case {
    StyleKey key;
    StyleValue value;
    CoreStatus status;
  };
  // Key 0 is reported as malformed, but 88 and 0xFFFF lie beyond the table and give InvalidPlan.
  // For key 19 a negative length is fine and only the smallest 32-bit value is refused.
  const Case cases[] = {
      {6, keyword_value(1), kMalformed},
      {6, small_value(StyleKind::DisplayKeyword, 1), kOk},
      {3, float_value(StyleKind::Number, 1), kMalformed},
      {16, float_value(StyleKind::Number, 700), kMalformed},
      {36, keyword_value(1), kMalformed},
      {13, keyword_value(1), kMalformed},
      {4, style_value(StyleKind::Auto), kMalformed},
      {53, keyword_value(0), kMalformed},
      {64, keyword_value(1), kMalformed},
      {5, small_value(StyleKind::DirectionKeyword, 1), kOk},
      {18, keyword_value(1), kMalformed},
      {19, length_value(std::numeric_limits<std::int32_t>::min()), kMalformed},
      {19, length_value(-64), kOk},
      {0, keyword_value(0), kMalformed},
      {88, keyword_value(0), CoreStatus::InvalidPlan},
      {0xFFFF, keyword_value(0), CoreStatus::InvalidPlan},
  };
  for (const Case& c : cases) {
    ComputedStyle s = default_computed_style();
    EXPECT_EQ(set_computed_property(s, c.key, c.value, 16), c.status) << c.key;
    // A refused value must not leave an entry behind.
    if (c.status != kOk) {
      EXPECT_TRUE(s.entries.empty()) << c.key;
    }
  }
  ComputedStyle s = default_computed_style();
  EXPECT_FALSE(set_style_ir_property(s, 3, word_value(StyleKind::Rgba, 1)));  // no place of its own
  // One write sets two fields, the position itself and the positioned mark, which have to stay in
  // step.
  EXPECT_TRUE(set_style_ir_property(s, 14, keyword_value(2)));
  EXPECT_EQ(s.position, 2);
  EXPECT_EQ(s.positioned, 1);
}

TEST(StyleWriter, ColoursWeightsAndEntries) {
  ComputedStyle s = default_computed_style();
  EXPECT_EQ(s.colour, 0x000000FFu);
  // A pair fills both colours and raises the pair flag. The single index written next must lower
  // that flag again, or readers would still take the old second colour as valid.
  EXPECT_EQ(set_computed_property(s, 3, word_value(StyleKind::LightDark, 0xFFFFFFFF, 0xFF), 16),
            kOk);
  EXPECT_EQ(s.colour, 0xFFFFFFFFu);
  EXPECT_EQ(s.second_colour, 0xFFu);
  EXPECT_EQ(s.flags & (kFlagColourSet | kFlagColourPair), kFlagColourSet | kFlagColourPair);
  EXPECT_EQ(set_computed_property(s, 3, small_value(StyleKind::ColourIndex, 4), 16), kOk);
  EXPECT_EQ(s.colour, 4u);
  EXPECT_EQ(s.flags & (kFlagColourIndex | kFlagColourPair), kFlagColourIndex);
  EXPECT_EQ(s.inherit_mask & kInheritColour, 0);

  // The weight is held in two fields plus a set mark, and a write has to update all three.
  EXPECT_EQ(set_computed_property(s, 16, keyword_value(600), 16), kOk);
  EXPECT_EQ(s.font_weight, 600);
  EXPECT_EQ(s.font_weight_again, 600);
  EXPECT_EQ(s.weight_set, 1);

  // Points are stored under the Number kind for this key, so a lookup must not expect the kind
  // that was passed in. Key 62 keeps its value unchanged.
  EXPECT_EQ(set_computed_property(s, 58, float_value(StyleKind::Points, 2.5f), 16), kOk);
  EXPECT_EQ(find_style_entry(s.entries, 58), float_value(StyleKind::Number, 2.5f));
  EXPECT_EQ(set_computed_property(s, 62, keyword_value(1), 16), kOk);
  EXPECT_EQ(find_style_entry(s.entries, 62), keyword_value(1));

  ComputedStyle t = s;
  EXPECT_TRUE(computed_style_eq(s, t));
  // Copying the style copies its entry list too, so this changes t alone and equality has to look
  // inside the entries.
  t.entries[0].value.first ^= 1;
  EXPECT_FALSE(computed_style_eq(s, t));
  t = s;
  // Ordinary float comparison calls -0.0 and 0.0 equal, but style equality must tell them apart.
  t.border_widths[3] = -0.0f;
  s.border_widths[3] = 0.0f;
  EXPECT_FALSE(computed_style_eq(s, t));
}

}  // namespace
}  // namespace telso
