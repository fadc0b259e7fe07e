/*
 * Compares two computed styles in two independent ways. style_change_mask gathers one bit per
 * group of inherited properties that differ, while styles_layout_equal answers whether everything
 * it compares for layout is the same. Both read plain fields directly and look up the rarer
 * properties in the sorted entries through the same helpers. Neither changes a style, and a
 * property missing from a comparison goes unnoticed by it.
 */
#include "engine/core/style_ir/style_change.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/core/style_ir/style_entries.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// Only the given bits count; differences in other flags are ignored.
bool flag_differs(const ComputedStyle& a, const ComputedStyle& b, std::uint8_t bits) {
  return (a.flags & bits) != (b.flags & bits);
}

// The design-token entries lead the sorted entries (key bit 15 clear).
bool token_entries_differ(const ComputedStyle& a, const ComputedStyle& b) {
  // The token range ends at the first entry with the property bit, which works only because the
  // tokens are sorted ahead of the properties. Comparing both ranges with their ends makes an
  // added or removed token count as a difference.
  const auto token_end = [](const ComputedStyle& s) {
    return std::find_if(s.entries.begin(), s.entries.end(),
                        [](const StyleEntry& e) { return (e.key & kPropertyEntryBit) != 0; });
  };
  return !std::equal(a.entries.begin(), token_end(a), b.entries.begin(), token_end(b));
}

bool entry_differs(const ComputedStyle& a, const ComputedStyle& b, std::uint16_t key) {
  const StyleEntry* x = find_entry(a.entries, key);
  const StyleEntry* y = find_entry(b.entries, key);
  // With at least one pointer null, comparing the pointers gives the answer: both missing means no
  // difference, one missing means a difference.
  if (x == nullptr || y == nullptr) return x != y;
  return !(x->value == y->value);
}

bool entries_differ(const ComputedStyle& a, const ComputedStyle& b,
                    std::initializer_list<std::uint16_t> keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](std::uint16_t key) { return entry_differs(a, b, key); });
}

// Turns a style key into the key of its property entry. Constants such as kEntryRemBase are passed
// to entries_differ as they stand, without this step.
constexpr std::uint16_t property(StyleKey key) {
  return static_cast<std::uint16_t>(kPropertyEntryBit | key);
}

// Only this yes or no enters the mask, so a change of key 63 between two other values sets no bit.
bool key_63_is_keyword_0(const ComputedStyle& s) {
  const StyleValue v = find_style_entry(s.entries, 63);
  return is_kind(v, StyleKind::Keyword) && v.payload == 0;
}

template <typename T, std::size_t N>
bool same(const T (&a)[N], const T (&b)[N]) {
  return std::equal(a, a + N, b);
}

// Bits k-1 of `set_keys` for the keys layout reads through "set by the node".
constexpr std::uint64_t layout_set_bits() {
  std::uint64_t bits = 0;
  for (StyleKey key : {1, 2, 6, 9, 12, 28, 29, 30, 31, 32, 34, 46, 49, 50, 51, 52}) {
    // Key 1 takes bit 0 and key 52 takes bit 51. A key added to the list must lie between 1 and
    // 64, or the shift is invalid.
    bits |= std::uint64_t{1} << (key - 1);
  }
  return bits;
}

}  // namespace

std::uint16_t style_change_mask(const ComputedStyle& o, const ComputedStyle& n) {
  std::uint16_t mask = 0;
  // Each call can only add its bit, so the order of the calls below does not matter. Most groups
  // pair a value with its "set" flag, so setting a property explicitly to the value it already had
  // still counts as a change. The precise font size is compared byte by byte, which makes
  // identical NaNs equal.
  const auto set = [&](bool differs, std::uint16_t bit) {
    if (differs) mask |= bit;
  };
  set(o.colour != n.colour || o.second_colour != n.second_colour ||
          flag_differs(o, n, kFlagColourSet | kFlagColourIndex | kFlagColourPair),
      kInheritColour);
  set(o.font_size != n.font_size ||
          std::memcmp(&o.precise_font_size, &n.precise_font_size, sizeof(float)) != 0 ||
          flag_differs(o, n, kFlagFontSizeSet),
      kInheritFontSize);
  set(o.direction != n.direction || flag_differs(o, n, kFlagDirectionSet), kInheritDirection);
  set(token_entries_differ(o, n), kInheritTokens);
  set(o.key_15 != n.key_15 || flag_differs(o, n, kFlagTextAlignSet), kInheritTextAlign);
  set(o.font_weight != n.font_weight || o.weight_set != n.weight_set, kInheritWeight);
  set(o.line_height_kind != n.line_height_kind || o.line_height != n.line_height,
      kInheritLineHeight);
  set(o.key_54 != n.key_54, kInheritKey54);
  set(o.key_55 != n.key_55, kInheritKey55);
  set(o.font_family != n.font_family, kInheritFontFamily);
  set(entries_differ(o, n,
                     {kEntryDecorationLines, property(62), property(58), property(60), property(68),
                      property(69), property(70), property(71), property(86)}),
      kInheritEntries);
  set(key_63_is_keyword_0(o) != key_63_is_keyword_0(n), kInheritKey63);
  set(o.display_none_subtree != n.display_none_subtree, kInheritDisplayNone);
  return mask;
}

// True only if every compared field matches. Colour is not among them, so styles that differ in
// colour alone are equal here. A field that layout starts to read has to join this list, or a
// change in it would be reported as equal. The entry lookups stand near the end, so a difference
// in an earlier field avoids their searches.
bool styles_layout_equal(const ComputedStyle& a, const ComputedStyle& b) {
  constexpr std::uint64_t kSetBits = layout_set_bits();
  // Masking leaves out keys not listed in layout_set_bits: a difference in the bit of key 3 alone
  // does not make the styles unequal.
  return (a.set_keys & kSetBits) == (b.set_keys & kSetBits) && same(a.keys_32_35, b.keys_32_35) &&
         same(a.keys_1_2_11_48, b.keys_1_2_11_48) && same(a.keys_28_31, b.keys_28_31) &&
         same(a.keys_49_52, b.keys_49_52) && same(a.keys_24_25, b.keys_24_25) &&
         same(a.keys_19_22, b.keys_19_22) && same(a.keys_26_27_44_23, b.keys_26_27_44_23) &&
         a.key_45 == b.key_45 && a.key_46 == b.key_46 && same(a.border_styles, b.border_styles) &&
         same(a.border_widths, b.border_widths) && a.direction == b.direction &&
         a.display == b.display && a.key_7 == b.key_7 && a.key_8 == b.key_8 &&
         a.box_sizing == b.box_sizing && a.key_13 == b.key_13 && a.key_47 == b.key_47 &&
         a.font_size == b.font_size && a.precise_font_size == b.precise_font_size &&
         a.font_family == b.font_family && a.font_weight == b.font_weight &&
         a.weight_set == b.weight_set && a.line_height_kind == b.line_height_kind &&
         a.line_height == b.line_height && a.key_54 == b.key_54 && a.key_55 == b.key_55 &&
         !entries_differ(a, b,
                         {property(74), property(57), property(84), property(72), property(73),
                          property(67), kEntryRemBase}) &&
         a.position == b.position;
}

}  // namespace telso
