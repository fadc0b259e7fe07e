/*
 * Tells whether two computed styles match in every field, stopping at the first difference. The
 * entry vectors are checked first, then the fixed fields. Style values go through
 * style_value_equals, floats are compared by bit pattern, and integers use plain equality.
 */
#include "engine/core/computed_style.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

#include "engine/core/style_declarations.h"

namespace telso {
namespace {

// Walks both vectors in step, relying on their being sorted by key: the same entries in another
// order would compare unequal.
bool entries_eq(const std::vector<StyleEntry>& a, const std::vector<StyleEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key) return false;
    // Two absent values match whatever their other fields hold; when just one is absent,
    // style_value_equals decides.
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

// Stricter than == for zeros and looser for NaN: 0.0 (0x00000000) and -0.0 (0x80000000) differ,
// while a NaN equals another with the same bits.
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

// The fields are listed by hand, so one added to ComputedStyle must be added here too, or styles
// that differ only in it compare equal.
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
