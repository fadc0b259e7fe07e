/*
 * Writes one property value at a time into a ComputedStyle, starting from the defaults built here,
 * and compares two styles. set_computed_property is the full entry: it first offers the key to
 * set_style_ir_property, and a false from that sends the key on to its own switch, where several
 * cases also set flags or clear inherit bits. Keys from 57 up, apart from 64, end as entries in a
 * list. A value of the wrong kind for a field is refused before the style is changed.
 */
#include "engine/core/style_ir/style_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_entries.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

bool in(StyleKey key, StyleKey low, StyleKey high) {
  return key >= low && key <= high;
}

// The StyleValue place of a key that has one.
StyleValue* value_slot(ComputedStyle& s, StyleKey key) {
  // Each array starts at its lowest key, so key 33 is keys_32_35[1].
  if (in(key, 32, 35)) return &s.keys_32_35[key - 32];
  if (in(key, 28, 31)) return &s.keys_28_31[key - 28];
  if (in(key, 49, 52)) return &s.keys_49_52[key - 49];
  if (in(key, 24, 25)) return &s.keys_24_25[key - 24];
  if (in(key, 19, 22)) return &s.keys_19_22[key - 19];
  switch (key) {
    case 1:
      return &s.keys_1_2_11_48[0];
    case 2:
      return &s.keys_1_2_11_48[1];
    case 11:
      return &s.keys_1_2_11_48[2];
    case 48:
      return &s.keys_1_2_11_48[3];
    default:
      return nullptr;
  }
}

// Keys that store a whole 16-bit keyword payload. The shared array isn't in key order: 23 comes
// last, at index 3.
std::uint16_t* half_slot(ComputedStyle& s, StyleKey key) {
  switch (key) {
    case 26:
      return &s.keys_26_27_44_23[0];
    case 27:
      return &s.keys_26_27_44_23[1];
    case 44:
      return &s.keys_26_27_44_23[2];
    case 23:
      return &s.keys_26_27_44_23[3];
    case 45:
      return &s.key_45;
    case 46:
      return &s.key_46;
    default:
      return nullptr;
  }
}

// The & works in int, so the result is narrowed back to 16 bits.
void clear(std::uint16_t& mask, std::uint16_t bit) {
  mask = static_cast<std::uint16_t>(mask & ~bit);
}

// Rounds to the nearest 1/255: 0.5 gives 127.5 + 0.5 = 128, and 1 or above gives 255. The caller
// refuses NaN first, since clamp doesn't remove it.
std::uint8_t opacity_byte(float v) {
  const float clamped = std::clamp(v, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::min(255.0f, clamped * 255.0f + 0.5f));
}

// Compares position by position, so the same entries in another order are unequal. Two values that
// are both not present match without a call to style_value_equals.
bool entries_eq(const std::vector<StyleEntry>& a, const std::vector<StyleEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key) return false;
    const bool both_refused = !a[i].value.present() && !b[i].value.present();
    if (!both_refused && !style_value_equals(a[i].value, b[i].value)) return false;
  }
  return true;
}

template <std::size_t N>
bool values_eq(const StyleValue (&a)[N], const StyleValue (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!style_value_equals(a[i], b[i])) return false;
  }
  return true;
}

// Bitwise, unlike ==: 0.0f and -0.0f differ, and a NaN equals a NaN with the same bits, so a
// copied float can't make a style differ from its original.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

template <std::size_t N>
bool floats_eq(const float (&a)[N], const float (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

ComputedStyle default_computed_style() {
  ComputedStyle s;
  const StyleValue automatic = style_value(StyleKind::Auto);
  const StyleValue zero = length_value(0);
  for (StyleValue& v : s.keys_32_35) v = automatic;
  for (StyleValue& v : s.keys_19_22) v = automatic;
  for (StyleValue& v : s.keys_28_31) v = zero;
  for (StyleValue& v : s.keys_49_52) v = zero;
  for (StyleValue& v : s.keys_24_25) v = zero;
  s.keys_1_2_11_48[0] = automatic;
  s.keys_1_2_11_48[1] = automatic;
  s.keys_1_2_11_48[2] = zero;
  s.keys_1_2_11_48[3] = automatic;
  for (float& w : s.border_widths) w = kDefaultBorderWidth;
  s.key_13 = 1.0f;
  s.key_8 = 3;
  s.opacity = 255;
  s.colour = 0x000000FF;
  s.box_sizing = 1;
  // Bits 0 to 11: each group starts as inherited except kInheritDisplayNone, bit 12.
  // set_computed_property clears a bit when the node gets a value of its own.
  s.inherit_mask = 0x0FFF;
  return s;
}

// False means either that the key isn't handled here or that the kind is wrong, and the caller
// can't tell which. set_computed_property relies on this: a wrong kind for key 6, say, reaches its
// default case and becomes MalformedStyle.
bool set_style_ir_property(ComputedStyle& s, StyleKey key, const StyleValue& v) {
  // The slot takes the value whole, whatever its kind. Keys 19 to 22 have a slot too but are left
  // to set_computed_property, which refuses one length for them.
  if (StyleValue* slot = value_slot(s, key); slot && !in(key, 19, 22)) {
    *slot = v;
    return true;
  }
  // Keys 9 and 10 are shorthands for 28 to 31 and for 24 and 25. The last write wins, so a single
  // side must be written after its shorthand to survive.
  if (key == 9) {
    for (StyleValue& p : s.keys_28_31) p = v;
    return true;
  }
  if (key == 10) {
    s.keys_24_25[0] = s.keys_24_25[1] = v;
    return true;
  }
  // The width is kept as a bare float, so a hairline can't be told from a Number of 1 afterwards.
  if (in(key, 36, 39)) {
    if (is_kind(v, StyleKind::Number)) {
      s.border_widths[key - 36] = first_float(v);
    } else if (is_kind(v, StyleKind::Hairline)) {
      s.border_widths[key - 36] = 1.0f;
    } else {
      return false;
    }
    return true;
  }
  const bool keyword = is_kind(v, StyleKind::Keyword);
  if (in(key, 40, 43)) {
    if (!keyword) return false;
    s.border_styles[key - 40] = static_cast<std::uint8_t>(v.payload & 0xFF);
    return true;
  }
  switch (key) {
    case 6:
      if (!is_kind(v, StyleKind::DisplayKeyword)) return false;
      s.display = v.small;
      return true;
    case 7:
      if (!is_kind(v, StyleKind::FlowKeyword)) return false;
      s.key_7 = v.small;
      return true;
    case 8:
      if (!is_kind(v, StyleKind::AlignKeyword)) return false;
      s.key_8 = v.small;
      return true;
    // Payload 1 stores 1 and other keywords store 0; the default style starts at 1.
    case 12:
      if (!keyword) return false;
      s.box_sizing = v.payload == 1;
      return true;
    case 14:
      if (!keyword) return false;
      // positioned is derived from the payload, true for anything but 0, so the two fields must be
      // written together.
      s.position = static_cast<std::uint8_t>(v.payload);
      s.positioned = v.payload != 0;
      return true;
    case 13:
    case 47:
      if (!is_kind(v, StyleKind::Number)) return false;
      (key == 13 ? s.key_13 : s.key_47) = first_float(v);
      return true;
    default:
      break;
  }
  if (std::uint16_t* half = half_slot(s, key)) {
    if (!keyword) return false;
    *half = v.payload;
    return true;
  }
  return false;
}

// The size is rounded to 1/64 pt, and precise_font_size keeps the float only when that rounding
// changes it. 17 becomes 1088 with a precise size of 0; 15.3 becomes 979, which is 15.296875, so
// 15.3 is kept as well.
CoreStatus set_font_size_points(ComputedStyle& s, double points, bool parent_relative) {
  // The range is negated as a whole so that NaN is refused too. The check comes before any write,
  // and its upper bound keeps the scaled size inside an int32: 3,355,443 * 64 = 214,748,352.
  if (!(points >= 0 && points <= kMaxFontSizePoints)) {
    return layout_refused(LayoutRefusalReason::FontRange);
  }
  const float size = static_cast<float>(points);
  const auto stored = static_cast<std::int32_t>(static_cast<double>(size) * 64.0 + 0.5);
  s.font_size = stored;
  s.precise_font_size = static_cast<float>(stored / 64.0) == size ? 0.0f : size;
  s.flags |= kFlagFontSizeSet;
  if (!parent_relative) clear(s.inherit_mask, kInheritFontSize);
  return CoreStatus::Success;
}

CoreStatus set_computed_property(ComputedStyle& s, StyleKey key, const StyleValue& v,
                                 float parent_font_size) {
  if (key > kStyleKeyLast) return CoreStatus::InvalidPlan;
  if (set_style_ir_property(s, key, v)) return CoreStatus::Success;
  const bool keyword = is_kind(v, StyleKind::Keyword);
  constexpr CoreStatus kMalformed = CoreStatus::MalformedStyle;
  switch (key) {
    case 3: {
      // These flags tell how colour and second_colour are to be read, so each kind clears all
      // three before setting its own. Otherwise an Rgba after a LightDark would still carry
      // kFlagColourPair. second_colour returns to 0 so that a leftover can't make
      // computed_style_eq fail.
      constexpr std::uint8_t kColourFlags = kFlagColourSet | kFlagColourIndex | kFlagColourPair;
      if (is_kind(v, StyleKind::Rgba)) {
        s.colour = v.first;
        s.second_colour = 0;
        s.flags = static_cast<std::uint8_t>((s.flags & ~kColourFlags) | kFlagColourSet);
      } else if (is_kind(v, StyleKind::ColourIndex)) {
        s.colour = v.small;
        s.second_colour = 0;
        s.flags = static_cast<std::uint8_t>((s.flags & ~kColourFlags) | kFlagColourSet |
                                            kFlagColourIndex);
      } else if (is_kind(v, StyleKind::LightDark)) {
        s.colour = v.first;
        s.second_colour = v.second;
        s.flags =
            static_cast<std::uint8_t>((s.flags & ~kColourFlags) | kFlagColourSet | kFlagColourPair);
      } else {
        return kMalformed;
      }
      clear(s.inherit_mask, kInheritColour);
      return CoreStatus::Success;
    }
    // With a 16 pt parent, Percent 15000 gives 16 * 15000 / 10000 = 24 pt, and LengthPercent with
    // 128 and 10000 gives 2 + 16 = 18 pt. Both raise a negative result to 0 and count as relative
    // to the parent. A negative Length isn't raised, so set_font_size_points refuses it as out of
    // range.
    case 4: {
      const double parent = parent_font_size;
      if (is_kind(v, StyleKind::Length)) return set_font_size_points(s, first_int(v) / 64.0, false);
      if (is_kind(v, StyleKind::Percent)) {
        return set_font_size_points(s, std::max(0.0, parent * first_int(v) / 10000.0), true);
      }
      if (is_kind(v, StyleKind::LengthPercent)) {
        const double size =
            first_int(v) / 64.0 + parent * static_cast<std::int32_t>(v.second) / 10000.0;
        return set_font_size_points(s, std::max(0.0, size), true);
      }
      return kMalformed;
    }
    case 5:
      if (!is_kind(v, StyleKind::DirectionKeyword)) return kMalformed;
      s.direction = v.small;
      s.flags |= kFlagDirectionSet;
      clear(s.inherit_mask, kInheritDirection);
      return CoreStatus::Success;
    case 15:
      if (!keyword) return kMalformed;
      s.key_15 = static_cast<std::uint8_t>(v.payload);
      clear(s.inherit_mask, kInheritTextAlign);
      return CoreStatus::Success;
    // InheritBit has no bit for this key, so nothing is cleared.
    case 17:
      if (!keyword) return kMalformed;
      s.key_17 = static_cast<std::uint8_t>(v.payload);
      return CoreStatus::Success;
    case 16:
      if (!keyword) return kMalformed;
      // Both weight fields change together, and computed_style_eq compares both. Once
      // kFlagWeightSet is on, a named text style applied later leaves the weight alone.
      s.font_weight = s.font_weight_again = v.payload;
      s.weight_set = 1;
      s.flags |= kFlagWeightSet;
      clear(s.inherit_mask, kInheritWeight);
      return CoreStatus::Success;
    case 19:
    case 20:
    case 21:
    case 22:
      // Only a Length of the lowest int32 is refused; another kind with the same first word is
      // stored.
      if (is_kind(v, StyleKind::Length) &&
          first_int(v) == std::numeric_limits<std::int32_t>::min()) {
        return kMalformed;
      }
      s.keys_19_22[key - 19] = v;
      return CoreStatus::Success;
    // line_height_kind tells how to read the float: points for Length, a factor for Number. A
    // Length of 1408 is 1408 / 64 = 22 pt, the same result as Points 22.0. Auto stores 0, so an
    // older height can't make two normal ones differ.
    case 53:
      if (is_kind(v, StyleKind::Length)) {
        s.line_height_kind = static_cast<std::uint8_t>(LineHeightKind::Length);
        s.line_height = static_cast<float>(first_int(v) / 64.0);
      } else if (is_kind(v, StyleKind::Auto)) {
        s.line_height_kind = static_cast<std::uint8_t>(LineHeightKind::Normal);
        s.line_height = 0;
      } else if (is_kind(v, StyleKind::Number)) {
        s.line_height_kind = static_cast<std::uint8_t>(LineHeightKind::Number);
        s.line_height = first_float(v);
      } else if (is_kind(v, StyleKind::Points)) {
        s.line_height_kind = static_cast<std::uint8_t>(LineHeightKind::Length);
        s.line_height = first_float(v);
      } else {
        return kMalformed;
      }
      clear(s.inherit_mask, kInheritLineHeight);
      return CoreStatus::Success;
    // Each key clears only its own inherit bit, so setting one leaves the other two as they were.
    case 54:
    case 55:
    case 56:
      if (!keyword) return kMalformed;
      if (key == 54) {
        s.key_54 = static_cast<std::uint8_t>(v.payload);
        clear(s.inherit_mask, kInheritKey54);
      } else if (key == 55) {
        s.key_55 = static_cast<std::uint8_t>(v.payload);
        clear(s.inherit_mask, kInheritKey55);
      } else {
        s.font_family = v.payload;
        clear(s.inherit_mask, kInheritFontFamily);
      }
      return CoreStatus::Success;
    // Opacity needs a case of its own because it has a field; the default case would store key 64
    // as an entry.
    case 64:
      if (!is_kind(v, StyleKind::Number) || std::isnan(first_float(v))) return kMalformed;
      s.opacity = opacity_byte(first_float(v));
      return CoreStatus::Success;
    case 58:
      // Points are stored as a Number with the same float bits, so readers of this entry don't
      // meet the Points kind.
      if (is_kind(v, StyleKind::Points)) {
        return insert_style_entry(s.entries, key, word_value(StyleKind::Number, v.first));
      }
      return insert_style_entry(s.entries, key, v);
    default:
      // Below 57 this gathers key 0, key 18 and the keys that set_style_ir_property turned down
      // for a wrong kind. From 57 up the kind isn't checked here, and the status of the insert is
      // returned as it is.
      if (key >= 57) return insert_style_entry(s.entries, key, v);
      return kMalformed;
  }
}

// Covers the bookkeeping as well as the values: two styles with the same font size differ when
// only one has the inherit bit. A field added to ComputedStyle must be added here by hand, or a
// change in it goes unseen.
bool computed_style_eq(const ComputedStyle& a, const ComputedStyle& b) {
  return entries_eq(a.entries, b.entries) && values_eq(a.keys_32_35, b.keys_32_35) &&
         values_eq(a.keys_28_31, b.keys_28_31) && values_eq(a.keys_49_52, b.keys_49_52) &&
         values_eq(a.keys_24_25, b.keys_24_25) && values_eq(a.keys_19_22, b.keys_19_22) &&
         floats_eq(a.border_widths, b.border_widths) && a.set_keys == b.set_keys &&
         a.font_family == b.font_family && a.key_54 == b.key_54 && a.key_55 == b.key_55 &&
         same_bits(a.precise_font_size, b.precise_font_size) &&
         same_bits(a.line_height, b.line_height) && a.font_weight == b.font_weight &&
         a.line_height_kind == b.line_height_kind && a.weight_set == b.weight_set &&
         a.font_weight_again == b.font_weight_again && a.named_override == b.named_override &&
         a.flags == b.flags && a.key_15 == b.key_15 &&
         values_eq(a.keys_1_2_11_48, b.keys_1_2_11_48) && a.key_45 == b.key_45 &&
         a.key_46 == b.key_46 &&
         std::equal(std::begin(a.border_styles), std::end(a.border_styles),
                    std::begin(b.border_styles)) &&
         a.colour == b.colour && a.second_colour == b.second_colour && a.font_size == b.font_size &&
         same_bits(a.key_13, b.key_13) && same_bits(a.key_47, b.key_47) &&
         std::equal(std::begin(a.keys_26_27_44_23), std::end(a.keys_26_27_44_23),
                    std::begin(b.keys_26_27_44_23)) &&
         a.inherit_mask == b.inherit_mask && a.direction == b.direction &&
         a.box_sizing == b.box_sizing && a.positioned == b.positioned &&
         a.text_scale_dependent == b.text_scale_dependent &&
         a.display_none_subtree == b.display_none_subtree && a.display == b.display &&
         a.key_7 == b.key_7 && a.key_8 == b.key_8 && a.key_17 == b.key_17 &&
         a.position == b.position && a.opacity == b.opacity;
}

}  // namespace telso
