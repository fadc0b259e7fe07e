/*
 * Drives property setting from a packed descriptor and a literal, and checks where the value ends
 * up: a style entry on the node, a pending write or a refusal. The descriptor's low bits choose
 * the class, and the higher bits carry a flag and a key or attribute. A refusal stays in the call
 * context, so table cases each get a new one. The value column is set by a separate call and is
 * tested for sharing its list until something really changes.
 */
#include "engine/core/store/node_property.h"

#include <gtest/gtest.h>

#include <bit>

#include "engine/core/store/node_style.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

PropertyLiteral text(std::string t) {
  return {PropertyLiteral::Kind::Text, std::move(t)};
}
// The fields are positional: kind, text, flag byte, small integer, number. The blanks put the
// value in the field that matches its kind.
PropertyLiteral small(std::int64_t v) {
  return {PropertyLiteral::Kind::Small, {}, 0, v};
}
PropertyLiteral number(double v) {
  return {PropertyLiteral::Kind::Number, {}, 0, 0, v};
}
PropertyLiteral flag_byte(std::uint8_t v) {
  return {PropertyLiteral::Kind::Flag, {}, v};
}
// A literal left at its defaults means the property is absent, which takes away what was set
// before.
const PropertyLiteral kAbsent{};

constexpr std::uint16_t kColour = 3;
std::uint32_t style_descriptor(std::uint16_t key, bool flag) {
  // Class 5 in the low bits, the flag in bit 15 and the key from bit 16 up. Key 3 with the flag
  // gives 0x38005.
  return 5u | (flag ? 0x8000u : 0u) | std::uint32_t{key} << 16;
}

// Mounts its node through a context that is not kept, so each test makes its own and starts
// without a trap.
struct Node : StoreFixture {
  CoreId node;
  Node() {
    auto ctx = context();
    node = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  }
  // The node's style entry for a key, or nothing if it has none, which is how the tests see a
  // removal.
  std::optional<StyleWrite> entry(std::uint16_t key) {
    return node_style_value(store(), node, key);
  }
};

// The plan's handling of literals the parser refuses: "brand" parses, "fallback" removes.
struct Extension : StyleLiteralExtension {
  std::optional<StyleValue> parse(StyleKey, bool, const StyleLiteral& l) override {
    if (l.kind == StyleLiteral::Kind::Text && l.text == "brand")
      return word_value(StyleKind::Rgba, 0xFF0000FF);
    return std::nullopt;
  }
  bool accepts_fallback(StyleKey, bool, const StyleLiteral& l) override {
    return l.kind == StyleLiteral::Kind::Text && l.text == "fallback";
  }
};

TEST(NodeProperty, StylePropertiesSetRemoveOrRefuse) {
  Node t;
  Extension extension;
  auto ctx = t.context();
  ASSERT_EQ(set_node_property(ctx, style_descriptor(kColour, true), t.node, text("#112233")),
            CoreStatus::Success);
  // The descriptor's flag picks the mode: 0 with it, and 1 without it in the next call. Both calls
  // write the same entry, so the second replaces the first.
  EXPECT_EQ(t.entry(kColour)->mode, 0);
  // The computed style is updated within the call. A colour of six digits gets full opacity, so
  // #112233 becomes 0x112233FF.
  EXPECT_EQ(live_node(t.store(), t.node)->computed->colour, 0x112233FFu);
  ASSERT_EQ(set_node_property(ctx, style_descriptor(kColour, false), t.node, text("#445566")),
            CoreStatus::Success);
  EXPECT_EQ(t.entry(kColour)->mode, 1);
  // The word inherit removes the entry, and spaces around it do not matter. Its case does:
  // "Inherit" is refused further down.
  ASSERT_EQ(set_node_property(ctx, style_descriptor(kColour, false), t.node, text(" inherit ")),
            CoreStatus::Success);
  EXPECT_FALSE(t.entry(kColour));

  // Attached only now, so the calls above relied on the built-in parsing alone.
  ctx.extension = &extension;
  ASSERT_EQ(set_node_property(ctx, style_descriptor(kColour, true), t.node, text("brand")),
            CoreStatus::Success);
  EXPECT_EQ(t.entry(kColour)->value, word_value(StyleKind::Rgba, 0xFF0000FF));
  ASSERT_EQ(set_node_property(ctx, style_descriptor(kColour, true), t.node, text("fallback")),
            CoreStatus::Success);
  // The extension has no value for "fallback" but accepts it, so the call succeeds and the entry
  // goes.
  EXPECT_FALSE(t.entry(kColour));

  EXPECT_EQ(set_node_property(ctx, style_descriptor(kColour, true), t.node, text("Inherit")),
            CoreStatus::MalformedStyle);
  // Sticky: the next handler answers the same and writes nothing.
  EXPECT_EQ(set_node_property(ctx, style_descriptor(kColour, true), t.node, text("#000000")),
            CoreStatus::MalformedStyle);
  // "#000000" is a proper colour, so the missing entry shows that the context stopped the call and
  // not the literal.
  EXPECT_FALSE(t.entry(kColour));
}

TEST(NodeProperty, ClassesAndTheirRefusals) {
  struct Case {
    const char* name;
    std::uint32_t descriptor;
    PropertyLiteral literal;
    CoreStatus expected;
    std::size_t pending;  // writes appended
  };
  // An absent small integer still queues a write, while a role queues two. Descriptor 0x10000 is
  // class 0 with key 1: a number is an allowed type there but fails because the node has no native
  // view, whereas a flag byte is refused for its type.
  const Case cases[] = {
      {"small integer", 4, small(3), CoreStatus::Success, 1},
      {"absent small integer", 4, kAbsent, CoreStatus::Success, 1},
      {"text as small integer", 4, text("3"), CoreStatus::TypeMismatch, 0},
      {"native number without a view", 0x10000, number(2), CoreStatus::MalformedStyle, 0},
      {"native flag byte", 0x10000, flag_byte(1), CoreStatus::TypeMismatch, 0},
      {"text content as number", 2, number(1), CoreStatus::TypeMismatch, 0},
      {"role as number", 3, number(1), CoreStatus::TypeMismatch, 0},
      {"role", 3, text(" banner x"), CoreStatus::Success, 2},
      {"attribute as number", 6 | 0x400, number(1), CoreStatus::TypeMismatch, 0},
      {"class 7", 7, text("x"), CoreStatus::TypeMismatch, 0},
      {"class 9", 9, text("x"), CoreStatus::TypeMismatch, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node t;
    auto ctx = t.context();
    const std::size_t before = t.store().pending.size();
    EXPECT_EQ(set_node_property(ctx, c.descriptor, t.node, c.literal), c.expected);
    EXPECT_EQ(t.store().pending.size() - before, c.pending);
    if (!is_success(c.expected)) {
      EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(c.expected));
    }
  }
  Node t;
  auto ctx = t.context();
  ASSERT_EQ(set_node_property(ctx, 4, t.node, small(3)), CoreStatus::Success);
  EXPECT_EQ(t.store().pending.back().kind, kWriteSmallInteger);
  // The value is in the low 32 bits with bit 32 set above it, so 3 is written as 0x100000003.
  EXPECT_EQ(t.store().pending.back().payload, (std::uint64_t{1} << 32) | 3);
  ASSERT_EQ(set_node_property(ctx, 3, t.node, text(" banner x")), CoreStatus::Success);
  // The leading space and the second word do not get in the way of "banner". Its payload is 11
  // with bit 8 set, which is 0x10B.
  EXPECT_EQ(t.store().pending.back().payload, 0x100u | 11);
  ASSERT_EQ(set_node_property(ctx, 2, t.node, text("hello")), CoreStatus::Success);
  EXPECT_EQ(t.store().pending.back().kind, kWriteText);
  EXPECT_EQ(text_of(*t.store().pending.back().text), "hello");

  // With a demand phase in place, property calls are refused before they queue anything.
  t.core.demand.phase_word = 1;
  const std::size_t before = t.store().pending.size();
  EXPECT_EQ(set_node_property(ctx, 4, t.node, small(1)), CoreStatus::InvalidPhase);
  EXPECT_EQ(set_node_property(ctx, 5, t.node, small(1)), CoreStatus::InvalidPhase);
  EXPECT_EQ(t.store().pending.size(), before);
}

// One border property has two effects: it queues a resolved value under its key and sets or clears
// the style entry of its side.
TEST(NodeProperty, BorderSidesResolveAValueAndSetTheSidesEntry) {
  constexpr std::uint8_t kSide = 36;
  constexpr std::uint16_t kKey = 500;
  Node t;
  auto ctx = t.context();
  const std::uint32_t descriptor = make_border_descriptor(kSide, true, kKey);
  ASSERT_EQ(set_node_property(ctx, descriptor, t.node, number(2)), CoreStatus::Success);
  const PendingWrite& width = t.store().pending.back();
  EXPECT_EQ(width.kind, kWriteResolved);
  EXPECT_EQ(width.payload >> 32, kKey);
  // The key 500 fills the upper half, and the lower half holds the bits of a float. The number 2
  // must therefore be read back as 2.0f and not as an integer.
  EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(width.payload)), 2.0f);
  ASSERT_TRUE(t.entry(kSide));
  EXPECT_EQ(t.entry(kSide)->mode, 0);

  ASSERT_EQ(set_node_property(ctx, descriptor, t.node, kAbsent), CoreStatus::Success);
  // An absent width is written as -1 instead of being left out, and the side's entry is removed
  // with it.
  EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(t.store().pending.back().payload)),
            -1.0f);
  EXPECT_FALSE(t.entry(kSide));
  EXPECT_EQ(set_node_property(ctx, descriptor, t.node, text("#fff")), CoreStatus::TypeMismatch);
}

TEST(NodeProperty, ValueColumnCopiesOnChangeOnly) {
  Node t;
  auto ctx = t.context();
  // Entries made here differ in the word alone, so setting word 5 twice gives equal entries.
  const auto word = [](std::uint64_t w) { return NodeValueEntry{0, 2, std::nullopt, w}; };
  // Returns the shared pointer itself, so the tests can compare identity, and a held pointer keeps
  // an older list alive.
  const auto values = [&] { return live_node(t.store(), t.node)->values; };
  ASSERT_EQ(set_node_value_column(ctx, t.node, 9, word(5)), CoreStatus::Success);
  const std::shared_ptr<const NodeValueList> first = values();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->find(9)->word, 5u);
  const std::size_t journal = t.store().journal.size();
  ASSERT_EQ(set_node_value_column(ctx, t.node, 9, word(5)), CoreStatus::Success);
  // Removing a key that is not in the list is a success and, like setting an equal value, does not
  // build a new list.
  ASSERT_EQ(set_node_value_column(ctx, t.node, 4, std::nullopt), CoreStatus::Success);
  EXPECT_EQ(values(), first);  // the very list, nothing journalled
  EXPECT_EQ(t.store().journal.size(), journal);

  const StoreMark mark = store_mark(t.store());
  ASSERT_EQ(set_node_value_column(ctx, t.node, 2, word(1)), CoreStatus::Success);
  ASSERT_EQ(set_node_value_column(ctx, t.node, 9, std::nullopt), CoreStatus::Success);
  // Key 2 was added and key 9 removed, so one entry is left in the new list.
  EXPECT_EQ(values()->entries().size(), 1u);
  EXPECT_EQ(first->find(9)->word, 5u);  // the earlier version is untouched
  store_roll_back(t.store(), mark);
  // This compares pointers: the rollback puts back the earlier list itself, not an equal copy.
  EXPECT_EQ(values(), first);

  // Generation 9 is not this node's, so the id is stale. This comes last because the trap would
  // make later calls on the context fail too.
  EXPECT_EQ(set_node_value_column(ctx, {t.node.index, 9}, 1, word(1)), CoreStatus::StaleSlot);
  EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(CoreStatus::StaleSlot));
}

}  // namespace
}  // namespace telso
