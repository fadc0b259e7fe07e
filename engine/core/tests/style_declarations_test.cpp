/*
 * Tests the checks and tables for style declarations. A value is first admitted or refused by its
 * property key and kind; a build then refuses bad input, sorts the rest and writes an index of
 * class memberships that points into the sorted table. Further tests cover bitwise value equality,
 * searching the index in its byte form and the set of length properties. Small helpers make values
 * and declarations so that each case states only what matters to it.
 */
#include "engine/core/style_declarations.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "engine/core/tests/style_value_of.h"

namespace telso {
namespace {

// bit_cast keeps the exact bits, so -0.0 and NaN reach the code under test unchanged.
StyleValue float_value(std::uint8_t kind, float f) {
  return value_of(kind, 0, std::bit_cast<std::uint32_t>(f));
}

StyleDeclaration declaration(std::uint16_t key, StyleValue v, std::uint16_t first_sort = 0,
                             std::uint32_t second_sort = 0) {
  StyleDeclaration d;
  d.property_key = key;
  d.value = v;
  d.first_sort_key = first_sort;
  d.second_sort_key = second_sort;
  return d;
}

struct AdmissionCase {
  std::uint16_t key;
  StyleValue value;
  bool admitted;
};

TEST(StyleDeclarations, AdmissionByPropertyKey) {
  const float inf = std::numeric_limits<float>::infinity();
  // Neighbouring rows often bracket a limit: key 16 takes 1000 but not 1001, and key 1 takes 2 but
  // not 3. The same value can be right for one key and wrong for another, as -1.0 is for 19 and 1.
  // In kind 21 the word 0x103 passes because its low byte is 3.
  const AdmissionCase cases[] = {
      {0, value_of(0), false},
      {88, value_of(0), false},
      {0x8001, value_of(0), true},
      {0x8001, float_value(22, 1), false},
      {0x8001, StyleValue{}, true},  // a token-bound property takes "no value"
      {16, value_of(13, 0), false},
      {16, value_of(13, 1000), true},
      {16, value_of(13, 1001), false},
      {16, value_of(17), true},
      {64, float_value(14, 0.0f), true},
      {64, float_value(14, -0.0f), true},
      {64, float_value(14, 1.0f), true},
      {64, float_value(14, 1.5f), false},
      {4, value_of(15, 10), true},
      {4, value_of(15, 11), false},
      {4, value_of(16, 10, std::bit_cast<std::uint32_t>(2.0f)), true},
      {4, value_of(16, 10, std::bit_cast<std::uint32_t>(0.0f)), false},
      {1, float_value(22, -1.0f), false},  // sizes are never negative
      {19, float_value(22, -1.0f), true},  // insets may be
      {1, float_value(23, inf), false},
      {1, value_of(13, 2), true},
      {1, value_of(13, 3), false},
      {19, value_of(13, 0), false},
      {24, value_of(4), false},
      {28, value_of(21, 0, 0, 0x103), true},  // only the low byte of the second word counts
      {28, value_of(21, 0, 0, 0x04), false},
      {29, value_of(2, 0, 5, 7), true},
      {29, value_of(2, 0, 0x80000000u, 7), false},
      {28, value_of(2, 0, 5, 7), false},
      {49, value_of(1, 0, 5), true},
      {51, value_of(1, 0, 5), false},
      {1, value_of(27, 1, 0, 0), true},
      {48, value_of(27, 1, 0, 0), false},
      {1, value_of(27, 0, 0, 0), false},
      {53, value_of(0, 0, 0xFFFFFFFFu), false},
      {67, value_of(24, 0, std::bit_cast<std::uint32_t>(-0.0f), std::bit_cast<std::uint32_t>(3.0f)),
       true},
      {67, value_of(24, 0, std::bit_cast<std::uint32_t>(-1.0f), 0), false},
      {72, value_of(30, 0, 0x40000001u, 0), true},
      {72, value_of(30, 0, 0x40000000u, 0), false},
      {72, value_of(30, 0, 0xC0000001u, 0), false},
      {80, value_of(3), false},
      {76, value_of(26, 0, 1), false},
      {84, value_of(13, 8), true},
      {84, value_of(13, 0), false},
      {3, value_of(6, 0, 0, 0, 0), false},
      {3, value_of(6, 0, 0, 0, 1), true},
  };
  for (const AdmissionCase& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and int{} prints the kind as a number
    // instead of a character.
    EXPECT_EQ(compare_literal_kind(c.key, c.value), c.admitted)
        << "key " << c.key << " kind " << int{c.value.kind};
  }
}

TEST(StyleDeclarations, FormTwoChecks) {
  StyleDeclaration d = declaration(12, StyleValue{});
  d.form = 2;
  // Form 2 needs a number that is not negative. It passes without a value, but the property key is
  // still checked, so key 88 fails below.
  d.form_number = -1;
  EXPECT_EQ(check_style_declaration(d), CoreStatus::MalformedStyle);
  d.form_number = 3;
  EXPECT_EQ(check_style_declaration(d), CoreStatus::Success);  // no value, any valid key
  d.property_key = 88;
  EXPECT_EQ(check_style_declaration(d), CoreStatus::MalformedStyle);
}

TEST(StyleDeclarations, BuildSortsStablyAndIndexesByClass) {
  for (int n : {5, 30}) {  // both sides of the small-table sort
    std::vector<StyleDeclaration> in;
    for (int i = 0; i < n; ++i) {
      // The first sort key alternates between 0 and 1 and the second is constant, so many
      // declarations tie. For n = 5 the stable order of input positions is 0, 2, 4, 1, 3.
      StyleDeclaration d = declaration(12, value_of(13, 1), static_cast<std::uint16_t>(i % 2), 7);
      d.variant_companion = static_cast<std::uint16_t>(i);  // marks input order
      d.in_class[1] = i % 3 == 0;
      d.has_variant = i % 4 == 0;
      // Variants run against the input order, so the index has to sort them: for n = 5, input 0
      // has variant 10 and input 4 has variant 6, which must come first.
      d.variant = static_cast<std::uint16_t>(10 - i % 8);
      in.push_back(d);
    }
    auto table = build_style_declarations(in);
    ASSERT_TRUE(table.ok());
    std::uint16_t last_first = 0;
    int last_order = -1;
    for (const StyleDeclaration& d : table->declarations) {
      // A new first key starts a new group of ties, whose input positions begin low again.
      if (d.first_sort_key != last_first) last_order = -1;
      EXPECT_GT(d.variant_companion, last_order) << "equal keys keep their input order";
      last_order = d.variant_companion;
      last_first = d.first_sort_key;
    }
    std::size_t memberships = 0;
    // Each declaration adds one index entry for class 1 and one for its variant. For n = 5 these
    // are inputs 0 and 3 plus 0 and 4, so 4 entries.
    for (const StyleDeclaration& d : in) memberships += d.in_class[1] + d.has_variant;
    ASSERT_EQ(table->index.size(), memberships);
    for (std::size_t i = 1; i < table->index.size(); ++i) {
      const auto& a = table->index[i - 1];
      const auto& b = table->index[i];
      // The strict comparison rules out duplicate entries as well as a wrong order.
      EXPECT_LT(std::tuple(a.index_class, a.variant, a.position),
                std::tuple(b.index_class, b.variant, b.position));
    }
    for (const StyleIndexEntry& e : table->index) {
      // The position refers to the sorted table, not to the input. Class 3 stands for a variant
      // match; lower classes use the in_class flags.
      const StyleDeclaration& d = table->declarations[e.position];
      EXPECT_TRUE(e.index_class == 3 ? d.has_variant && d.variant == e.variant
                                     : d.in_class[e.index_class]);
    }
  }
}

TEST(StyleDeclarations, BuildRefusesTheFirstBadDeclaration) {
  // The first declaration is valid, so the refusal must come from key 88, and no partial table is
  // returned.
  const StyleDeclaration in[] = {declaration(12, value_of(13, 1)), declaration(88, value_of(0))};
  auto table = build_style_declarations(in);
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error(), CoreStatus::MalformedStyle);
}

TEST(StyleDeclarations, ValueEqualityIsBitwiseByKind) {
  // Kind 17 ignores its payload, so 1 and 2 are equal. Floats compare by bits: 0.0 and -0.0
  // differ, and a NaN equals itself, the reverse of ==. For kind 21, 0x105 and 0x205 match because
  // both end in the byte 05.
  EXPECT_TRUE(style_value_equals(value_of(17, 1), value_of(17, 2)));
  EXPECT_FALSE(style_value_equals(float_value(14, 0.0f), float_value(14, -0.0f)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(style_value_equals(float_value(14, nan), float_value(14, nan)));
  EXPECT_TRUE(style_value_equals(value_of(21, 0, 1, 0x105), value_of(21, 0, 1, 0x205)));
  EXPECT_FALSE(style_value_equals(value_of(21, 0, 1, 5), value_of(21, 0, 1, 6)));
  EXPECT_FALSE(style_value_equals(value_of(13, 1), value_of(15, 1)));
  EXPECT_TRUE(style_value_equals(value_of(40, 1, 2, 3), value_of(40, 4, 5, 6)));
}

TEST(StyleDeclarations, IndexSearch) {
  // Entries (0, 1), (2, 0), (0x10005, 3).
  const std::uint8_t index[] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                                0, 0, 0, 0, 5, 0, 1, 0, 3, 0, 0, 0};
  // Each entry is two little-endian 32-bit words, a class word and a position. Class 3 with
  // variant 5 is stored as 0x10005, so it sorts after the plain classes.
  EXPECT_EQ(*style_index_contains(index, 0, 0, 1), IndexSearch::Found);
  EXPECT_EQ(*style_index_contains(index, 3, 5, 3), IndexSearch::Found);
  EXPECT_EQ(*style_index_contains(index, 3, 4, 3), IndexSearch::NotFound);
  EXPECT_EQ(*style_index_contains(index, 1, 0, 0), IndexSearch::NotFound);
  // 12 bytes are not a whole number of 8-byte entries. That is an error, which differs from a
  // successful search that returns NotFound.
  EXPECT_FALSE(style_index_contains(std::span(index, 12), 0, 0, 1).ok());
  // The length is right here, but 3 as a bare class word is refused.
  std::uint8_t bad[8] = {3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(style_index_contains(bad, 0, 0, 0).ok());
}

TEST(StyleDeclarations, LengthProperties) {
  for (std::uint16_t key : {1, 2, 19, 22, 24, 25, 28, 35, 48, 52, 58, 76, 83}) {
    EXPECT_TRUE(style_length_property(key)) << key;
  }
  // Each of these keys is next to one in the list above, so a range that is one too wide or too
  // narrow shows up.
  for (std::uint16_t key : {0, 3, 18, 23, 26, 27, 36, 47, 53, 57, 59, 75, 84}) {
    EXPECT_FALSE(style_length_property(key)) << key;
  }
}

}  // namespace
}  // namespace telso
