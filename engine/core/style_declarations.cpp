/*
 * Admits style declarations by property key and value kind, sorts them into a table and searches
 * the serialised form of its index. Building has a fixed order: all declarations are checked, a
 * copy is sorted, and only then are index entries made, because they hold positions in the sorted
 * list. The search works on raw bytes and relies on the order the builder gives the index, with
 * class and variant folded into one number. Value equality compares just the fields that a kind
 * uses.
 */
#include "engine/core/style_declarations.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/core/wire_bytes.h"

namespace telso {
namespace {

float word_float(std::uint32_t word) {
  return std::bit_cast<float>(word);
}
float first_float(const StyleValue& v) {
  return word_float(v.first);
}
// The first word is the low half: first 0 with second 0x3FF00000 reads as 1.0. The second word is
// widened before the shift, since shifting a 32-bit value by 32 is undefined.
double wide_float(const StyleValue& v) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(v.second) << 32 | v.first);
}
bool finite(float f) {
  return std::isfinite(f);
}
// -0 compares equal to 0, so it counts as non-negative.
bool non_negative_finite(float f) {
  return std::isfinite(f) && f >= 0.0f;
}
// Looks at the raw bit alone, so unlike non_negative_finite it refuses -0.0 and lets a positive
// infinity through.
bool sign_clear(std::uint32_t word) {
  return (word & 0x80000000u) == 0;
}
// The upper 24 bits of the second word are ignored here, as they are in style_value_equals.
bool low_byte_below(const StyleValue& v, std::uint32_t bound) {
  return (v.second & 0xFF) < bound;
}

// Top bits 00 with the word 0, or 01 / 10 with non-zero low 16 bits.
bool well_tagged(std::uint32_t word) {
  // For example 0x40000001 passes, 0x40010000 fails because its low half is zero, and 0xC0000001
  // fails on its top bits.
  switch (word >> 30) {
    case 0:
      return word == 0;
    case 1:
    case 2:
      return (word & 0xFFFF) != 0;
    default:
      return false;
  }
}

// What the length-taking groups have in common; the groups differ in whether
// their lengths must be non-negative and in a few extra kinds.
struct LengthGroup {
  // The defaults are the group of keys 32 to 35; other groups name only what differs. Designated
  // initialisers must follow the order of these members, so moving one can break the calls below.
  bool kind0 = true;
  bool kind1 = false;  // sign bit of the first word clear
  bool kind2 = false;  // sign bit of the first word clear, second word not negative
  bool kind3 = true;
  bool kind4 = true;
  bool kind13 = false;  // payload < 3
  bool kind21 = true;
  bool lengths_non_negative = true;
  bool kind26 = true;
  bool kind27 = false;
};

// The flags switch whole kinds on or off, and the tests on the value apply on top. Kinds 12, 28
// and 29 have no flag, so every group takes them, 29 only with small below 7.
bool admit_length(const LengthGroup& g, const StyleValue& v) {
  switch (v.kind) {
    case 0:
      return g.kind0;
    case 1:
      return g.kind1 && sign_clear(v.first);
    case 2:
      return g.kind2 && sign_clear(v.first) && sign_clear(v.second);
    case 3:
      return g.kind3;
    case 4:
      return g.kind4;
    case 12:
      return true;
    case 13:
      return g.kind13 && v.payload < 3;
    case 21:
      return g.kind21 && low_byte_below(v, 4);
    case 22:
    case 23:
      // The flag decides only about the sign; NaN and the infinities are refused either way.
      return g.lengths_non_negative ? non_negative_finite(first_float(v)) : finite(first_float(v));
    case 26:
      return g.kind26 && v.first != 0;
    case 27:
      return g.kind27 && v.payload != 0 && std::isfinite(wide_float(v));
    case 28:
      return true;
    case 29:
      return v.small < 7;
    default:
      return false;
  }
}

bool keyword_below(const StyleValue& v, std::uint32_t bound) {
  return v.kind == 13 && v.payload < bound;
}
bool keyword_within(const StyleValue& v, std::uint32_t low, std::uint32_t high) {
  return v.kind == 13 && v.payload >= low && v.payload <= high;
}

constexpr LengthGroup kSizeGroup{.kind13 = true, .kind27 = true};  // keys 1-2

bool admit_key(std::uint16_t key, const StyleValue& v) {
  // Reinterprets the first word whatever the kind is, so a branch may use it only after matching a
  // kind that keeps a float there.
  const float f = first_float(v);
  switch (key) {
    case 1:
    case 2:
      return admit_length(kSizeGroup, v);
    // Differs from keys 1 and 2 only in refusing kind 27.
    case 48: {
      LengthGroup g = kSizeGroup;
      g.kind27 = false;
      return admit_length(g, v);
    }
    case 3:
      return v.kind == 5 || (v.kind == 6 && v.small != 0) || v.kind == 7;
    case 4:
      switch (v.kind) {
        case 0:
        case 3:
        case 12:
        case 28:
          return true;
        case 14:
        case 23:
          return non_negative_finite(f);
        case 15:
          return v.payload <= 10;
        case 16:
          // Zero is refused here, although kinds 14 and 23 of the same key accept it.
          return v.payload <= 10 && finite(f) && f > 0.0f;
        case 26:
          return v.first != 0;
        default:
          return false;
      }
    case 5:
      return v.kind == 11;
    case 6:
      return v.kind == 8;
    case 7:
      return v.kind == 9;
    case 8:
      return v.kind == 10;
    case 9:
    case 10:
      return v.kind == 0 || v.kind == 3 || v.kind == 12 || v.kind == 28 ||
             (v.kind == 26 && v.first != 0);
    case 11:
      return v.kind == 0 || v.kind == 3 || v.kind == 12 || v.kind == 28;
    case 12:
    case 18:
    case 54:
    case 55:
    case 61:
    case 63:
    case 70:
    case 87:
      return keyword_below(v, 2);
    case 13:
    case 47:
      return v.kind == 14 && non_negative_finite(f);
    case 14:
    case 62:
    case 71:
    case 85:
      return keyword_below(v, 4);
    case 15:
      // Unlike the keyword_below keys, this range starts at 1, so payload 0 is refused.
      return keyword_within(v, 1, 6);
    case 16:
      return keyword_within(v, 1, 1000) || v.kind == 17;
    case 17:
      return keyword_within(v, 1, 2);
    case 19:
    case 20:
    case 21:
    case 22:
      // Negative lengths are admitted for these four keys, and kind 27 as well.
      return admit_length({.lengths_non_negative = false, .kind27 = true}, v);
    case 23:
    case 68:
    case 69:
    case 75:
      return keyword_below(v, 3);
    case 24:
    case 25:
      return admit_length({.kind4 = false, .kind21 = false}, v);
    case 26:
    case 27:
      return keyword_below(v, 10);
    case 28:
    case 30:
      return admit_length({.kind4 = false}, v);
    case 29:
    case 31:
      // Takes what keys 28 and 30 take, plus kind 2.
      return admit_length({.kind2 = true, .kind4 = false}, v);
    case 32:
    case 33:
    case 34:
    case 35:
      return admit_length({}, v);
    case 36:
    case 37:
    case 38:
    case 39:
      return (v.kind == 14 && non_negative_finite(f)) || v.kind == 18;
    case 40:
    case 41:
    case 42:
    case 43:
      return keyword_below(v, 6);
    case 44:
      return keyword_below(v, 9);
    case 45:
    case 46:
    case 60:
      return keyword_below(v, 5);
    case 49:
    case 50:
    case 52:
      // Takes what key 51 takes, plus kind 1.
      return admit_length({.kind1 = true, .lengths_non_negative = false}, v);
    case 51:
      return admit_length({.lengths_non_negative = false}, v);
    case 53:
      switch (v.kind) {
        case 0:
          // Kind 0 has a condition here, whereas the length groups that admit it do not look at
          // its word.
          return sign_clear(v.first);
        case 4:
          return true;
        case 14:
        case 28:
          return non_negative_finite(f);
        case 26:
          return v.first != 0;
        default:
          return false;
      }
    case 56:
      return v.kind == 13;
    case 57:
      return v.kind == 19 && v.first != 0;
    case 58:
      switch (v.kind) {
        case 14:
        case 22:
        case 23:
        case 28:
          return finite(f);
        case 29:
          return v.small < 7;
        default:
          return false;
      }
    case 59:
      return v.kind == 20;
    case 64:
      return v.kind == 14 && finite(f) && f >= 0.0f && f <= 1.0f;
    case 65:
    case 86:
      return keyword_below(v, 7);
    case 66:
      return keyword_below(v, 16);
    case 67:
      // Kinds 24 and 25 carry two floats, one per word, and both must pass.
      return v.kind == 4 || ((v.kind == 24 || v.kind == 25) && non_negative_finite(f) &&
                             non_negative_finite(word_float(v.second)));
    case 72:
    case 73:
      return v.kind == 30 && well_tagged(v.first) && well_tagged(v.second);
    case 74:
      return keyword_below(v, 64);
    case 76:
    case 77:
    case 78:
    case 79:
      return admit_length({.kind26 = false}, v);
    case 80:
    case 81:
    case 82:
    case 83:
      return admit_length({.kind3 = false, .lengths_non_negative = false, .kind26 = false}, v);
    case 84:
      return keyword_within(v, 1, 8);
    // Every key from 1 to 87 has a case above, so this answers for 0 and for 88 upwards. A new key
    // needs a case here and a higher bound in check_style_declaration.
    default:
      return false;
  }
}

// Declarations with both keys equal come before neither way round, which lets the stable sort keep
// their input order.
bool declaration_before(const StyleDeclaration& a, const StyleDeclaration& b) {
  if (a.first_sort_key != b.first_sort_key) return a.first_sort_key < b.first_sort_key;
  return a.second_sort_key < b.second_sort_key;
}

// Gives the same order as the serialised class numbers: class 3 with variant 5 becomes 0x10005,
// above classes 0 to 2. The binary search depends on this agreement.
bool index_before(const StyleIndexEntry& a, const StyleIndexEntry& b) {
  if (a.index_class != b.index_class) return a.index_class < b.index_class;
  if (a.index_class == 3 && a.variant != b.variant) return a.variant < b.variant;
  return a.position < b.position;
}

// The read is dereferenced without a test, so four bytes must remain at the offset. The search
// guarantees it by checking the size and keeping mid below the entry count.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return *WireCursor(bytes.subspan(at, 4)).u32();
}

// Class 3 is written as 0x10000 plus its variant, so a bare 3 is refused.
bool valid_serialised_class(std::uint32_t c) {
  return c < 3 || (c >= 0x10000 && c <= 0x1FFFF);
}

}  // namespace

bool compare_literal_kind(std::uint16_t property_key, const StyleValue& value) {
  // With bit 15 set there is no per-property rule to apply: five kinds are refused by kind alone,
  // and the others pass whatever their words hold.
  if (property_key & 0x8000) {
    switch (value.kind) {
      case 21:
      case 22:
      case 23:
      case 27:
      case 29:
        return false;
      default:
        return true;
    }
  }
  return admit_key(property_key, value);
}

// Has to stay in step with admit_key: these are the keys whose case there can take kind 22. Key 4
// takes kind 23 but neither 22 nor 29, and is left out.
bool style_length_property(std::uint16_t key) {
  return (key >= 1 && key <= 2) || (key >= 19 && key <= 22) || key == 24 || key == 25 ||
         (key >= 28 && key <= 35) || (key >= 48 && key <= 52) || key == 58 ||
         (key >= 76 && key <= 83);
}

CoreStatus check_style_declaration(const StyleDeclaration& d) {
  // 32767 is 0x7FFF, the largest key without bit 15, so 1 to 87 and the keys with that bit go on.
  if (d.property_key == 0 || (d.property_key >= 88 && d.property_key <= 32767)) {
    return CoreStatus::MalformedStyle;
  }
  if (d.form == 2) {
    if (d.form_number < 0) return CoreStatus::MalformedStyle;
    // A form 2 declaration may lack a value, and then its key and number are all that is checked.
    // With a value it meets the same admission rules as the other forms.
    if (!d.value.present()) return CoreStatus::Success;
  }
  return compare_literal_kind(d.property_key, d.value) ? CoreStatus::Success
                                                       : CoreStatus::MalformedStyle;
}

support::Result<StyleDeclarationTable, CoreStatus> build_style_declarations(
    std::span<const StyleDeclaration> declarations) {
  for (const StyleDeclaration& d : declarations) {
    const CoreStatus status = check_style_declaration(d);
    if (!is_success(status)) return support::Err{status};
  }
  StyleDeclarationTable table;
  table.declarations.assign(declarations.begin(), declarations.end());
  std::stable_sort(table.declarations.begin(), table.declarations.end(), declaration_before);
  // One declaration can give up to four entries: at sorted position 6, membership of classes 0 and
  // 2 and variant 7 gives {0, 0, 6}, {2, 0, 6} and {3, 7, 6}. Reordering the declarations
  // afterwards would make these positions wrong.
  for (std::size_t i = 0; i < table.declarations.size(); ++i) {
    const StyleDeclaration& d = table.declarations[i];
    for (std::uint16_t c = 0; c < 3; ++c) {
      if (d.in_class[c]) table.index.push_back({c, 0, i});
    }
    if (d.has_variant) table.index.push_back({3, d.variant, i});
  }
  // An unstable sort is enough, because no two entries share both class and position.
  std::sort(table.index.begin(), table.index.end(), index_before);
  return table;
}

support::Result<IndexSearch, CoreStatus> style_index_contains(std::span<const std::uint8_t> index,
                                                              std::uint16_t index_class,
                                                              std::uint16_t variant,
                                                              std::uint64_t position) {
  // An empty index passes this test, skips the loop and answers NotFound.
  if (index.size() % 8 != 0) return support::Err{CoreStatus::MalformedStyle};
  const std::uint64_t wanted_class = serialised_index_class({index_class, variant, position});
  std::size_t low = 0;
  std::size_t high = index.size() / 8;
  // The wanted entry, if present, lies in [low, high). With entries (0, 4), (1, 2) and (0x10005,
  // 1), a search for class 3, variant 5, position 1 probes entry 1, finds 1 below 0x10005, moves
  // low to 2 and finds the match there.
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const std::uint32_t c = read_u32(index, mid * 8);
    // Classes are checked as entries are probed, so NotFound says nothing about the entries the
    // search passed over.
    if (!valid_serialised_class(c)) return support::Err{CoreStatus::MalformedStyle};
    const std::uint64_t n = read_u32(index, mid * 8 + 4);
    if (c == wanted_class && n == position) return IndexSearch::Found;
    if (c < wanted_class || (c == wanted_class && n < position)) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return IndexSearch::NotFound;
}

bool style_value_equals(const StyleValue& a, const StyleValue& b) {
  if (a.kind != b.kind) return false;
  // Each kind compares only its own fields; two kind 0 values that differ just in the second word
  // are equal.
  switch (a.kind) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 14:
    case 19:
    case 20:
    case 22:
    case 23:
    case 26:
    case 28:
      return a.first == b.first;
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
    case 29:
      return a.small == b.small;
    case 2:
    case 12:
    case 7:
    case 24:
    case 25:
    case 30:
      return a.first == b.first && a.second == b.second;
    case 13:
    case 15:
      return a.payload == b.payload;
    case 16:
      return a.payload == b.payload && a.first == b.first;
    case 27:
      return a.payload == b.payload && a.first == b.first && a.second == b.second;
    case 21:
      // With the same first word, second words 0x102 and 0x202 are equal, since only the low byte
      // counts.
      return a.first == b.first && (a.second & 0xFF) == (b.second & 0xFF);
    default:
      return true;  // 4, 17, 18 and every kind above 30
  }
}

}  // namespace telso
