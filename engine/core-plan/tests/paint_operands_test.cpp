/*
 * Feeds hand-built ComputedValues to paint_value_of and checks the operand that comes back: its
 * kind, its two 64-bit words, its setter and its shared pointer. Two tables cover setter values,
 * one varying the paint class and index, the other the sub-kind that lays out the words. The
 * remaining tests cover the other value kinds, and one runs the returned setter on an overlay to
 * see its effect.
 */
#include "engine/core-plan/paint_operands.h"

#include <gtest/gtest.h>

#include "engine/core/core_state.h"

namespace telso {
namespace {

// Does nothing when called; the tests need only its address, to see that the operand carries the
// same setter on.
void some_setter(PaintOverlay&, std::uint64_t, std::uint64_t, CoreCallContext&) {}

ComputedValue setter_value(std::uint8_t sub_kind, std::uint8_t paint_class, std::uint8_t index,
                           std::array<std::uint32_t, 4> numbers = {11, 22, 33, 44},
                           std::uint8_t extra = 7) {
  ComputedValue value;
  value.kind = ComputedValue::Kind::Setter;
  // The initializer follows the field order of the setter record, which differs from this helper's
  // parameter order: the extra byte comes before the numbers, and class and index come last.
  value.setter = {some_setter, sub_kind, extra, numbers, paint_class, index};
  return value;
}

std::uint64_t pair(std::uint32_t low, std::uint32_t high) {
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. pair(22,
  // 1) gives 0x100000016.
  return static_cast<std::uint64_t>(high) << 32 | low;
}

TEST(PaintValueOf, ThePaintClassDecidesWhetherAnIndexIsKept) {
  struct Case {
    std::uint8_t paint_class;
    std::uint8_t index;
    std::optional<std::uint32_t> kept;  // none: no operand
  };
  // Three outcomes are told apart: an operand whose second word is 0 whatever the index (class 0
  // with index 3), an operand that keeps the index (class 34 with index 2), and no operand, either
  // for an index too high (class 34 with index 3) or for the class itself (class 35).
  const Case cases[] = {
      {0, 3, 0},  {2, 1, 0},   {4, 2, 0},   {7, 2, 0},   {28, 9, 0},  {31, 5, 0},
      {32, 3, 3}, {32, 4, {}}, {33, 0, 0},  {34, 2, 2},  {34, 3, {}}, {3, 0, {}},
      {5, 0, {}}, {6, 0, {}},  {29, 0, {}}, {30, 0, {}}, {35, 0, {}}, {255, 0, {}},
  };
  for (const Case& c : cases) {
    const auto operand = paint_value_of(setter_value(5, c.paint_class, c.index));
    // Presence must agree before either side is dereferenced, so a mismatch ends the test here.
    // The int casts make the bytes print as numbers, not characters.
    ASSERT_EQ(operand.has_value(), c.kept.has_value()) << int(c.paint_class) << " " << int(c.index);
    if (operand) {
      EXPECT_EQ(operand->words[1], *c.kept) << int(c.paint_class);
    }
  }
}

TEST(PaintValueOf, TheSubKindPlacesTheArguments) {
  struct Case {
    std::uint8_t sub_kind;
    std::array<std::uint32_t, 4> numbers;
    std::uint8_t paint_class;
    std::uint64_t a;
    std::uint64_t b;
    PaintOperandKind kind;
  };
  // The index is 2 in each row, so a second word of 2 is the index itself. Sub-kind 3 puts the
  // extra byte 7 there instead, and sub-kinds 4 and 13 fill both words with the four numbers,
  // leaving no room for an index. Sub-kinds 9 and 11 give equal words and differ only in operand
  // kind.
  const Case cases[] = {
      // Keyword setters take only the index.
      {0, {11, 22, 33, 44}, 33, 0, 2, PaintOperandKind::Setter},
      {1, {11, 22, 33, 44}, 33, 0, 2, PaintOperandKind::Setter},
      {2, {11, 22, 33, 44}, 33, pair(11, 22), 2, PaintOperandKind::Setter},
      {3, {11, 22, 33, 44}, 33, pair(11, 22), 7, PaintOperandKind::Setter},
      {4, {11, 22, 33, 44}, 33, pair(11, 22), pair(33, 44), PaintOperandKind::Setter},
      {9, {11, 22, 33, 44}, 33, 11, 2, PaintOperandKind::Setter},
      {11, {11, 22, 33, 44}, 33, 11, 2, PaintOperandKind::RemSetter},
      // A present integer, an absent one, and an odd flag that is not 1.
      {6, {1, 22, 33, 44}, 33, pair(22, 1), 2, PaintOperandKind::Setter},
      {6, {0, 22, 33, 44}, 33, 0, 2, PaintOperandKind::Setter},
      {6, {3, 22, 33, 44}, 33, 22, 2, PaintOperandKind::Setter},
      // The extra byte, and the index one up for class 32.
      {8, {11, 22, 33, 44}, 33, 7, 2, PaintOperandKind::Setter},
      {8, {11, 22, 33, 44}, 32, 7, 3, PaintOperandKind::Setter},
      {13, {11, 22, 33, 44}, 33, pair(11, 22), pair(33, 44), PaintOperandKind::Setter},
  };
  for (const Case& c : cases) {
    const auto operand = paint_value_of(setter_value(c.sub_kind, c.paint_class, 2, c.numbers));
    ASSERT_TRUE(operand) << int(c.sub_kind);
    EXPECT_EQ(operand->kind, c.kind) << int(c.sub_kind);
    EXPECT_EQ(operand->words[0], c.a) << int(c.sub_kind);
    EXPECT_EQ(operand->words[1], c.b) << int(c.sub_kind);
    EXPECT_EQ(operand->setter, &some_setter);
  }
}

TEST(PaintValueOf, OtherKinds) {
  using Kind = ComputedValue::Kind;
  auto shared = std::make_shared<int>(5);
  ComputedValue list;
  list.kind = Kind::SharedList;
  list.shared = shared;
  list.words = {4, 9};
  const auto slice = paint_value_of(list);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->kind, PaintOperandKind::SharedSlice);
  EXPECT_EQ(slice->words, (std::array<std::uint64_t, 2>{4, 9}));
  // Compares pointers, not contents: the operand must share the list's own object.
  EXPECT_EQ(slice->shared, shared);

  ComputedValue clear;
  clear.kind = Kind::ClearAnimations;
  clear.flag = 1;
  EXPECT_EQ(paint_value_of(clear)->kind, PaintOperandKind::ClearAnimations);
  EXPECT_EQ(paint_value_of(clear)->words[0], 1u);

  ComputedValue own;
  own.kind = Kind::Operand;
  own.operand.kind = PaintOperandKind::Animation;
  own.operand.words = {1, 2};
  EXPECT_EQ(*paint_value_of(own), own.operand);

  // Nothing is still an operand, unlike the empty result expected from the kinds in the next loop.
  for (Kind kind : {Kind::Unset, Kind::None}) {
    ComputedValue v;
    v.kind = kind;
    EXPECT_EQ(paint_value_of(v)->kind, PaintOperandKind::Nothing);
  }
  for (Kind kind : {Kind::Plain, Kind::Buffer, Kind::Unresolved}) {
    ComputedValue v;
    v.kind = kind;
    EXPECT_FALSE(paint_value_of(v)) << int(kind);
  }
}

TEST(PaintValueOf, AFlaggedValueIsWrittenWithItsPresence) {
  ComputedValue v;
  v.kind = ComputedValue::Kind::Flagged;
  // Wider than 32 bits, so a setter that cut the argument to its low half would fail the last
  // check.
  v.argument = 0x1234567890;
  const auto operand = paint_value_of(v);
  ASSERT_TRUE(operand);
  EXPECT_EQ(operand->kind, PaintOperandKind::Setter);
  EXPECT_EQ(operand->words[1], 0u);
  PaintOverlay overlay;
  CoreState core;
  CoreCallContext context{core, {}};
  // The first word is not checked directly; passing both words back through the operand's own
  // setter shows that the pair works together.
  operand->setter(overlay, operand->words[0], operand->words[1], context);
  EXPECT_EQ(overlay.flagged_value, 0x1234567890u);
}

}  // namespace
}  // namespace telso
