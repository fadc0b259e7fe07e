/*
 * Checks how one style entry is written into a node's entry list, which stays sorted by key, and
 * how costly a change each write reports. A literal first becomes a write with a mode and a value,
 * the write then edits the list, and the reported change can be combined with others still
 * pending. Separate cases cover the index that finds nodes by their flag byte, and the packing of
 * border sides into descriptors and paint records. The tests share no state, since each builds its
 * own lists and index.
 */
#include "engine/core/style_ir/node_style_write.h"

#include <gtest/gtest.h>

#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// Lengths are held in 64ths of a point, so 10 points become 640. The mode is a parameter because
// equal lengths in modes 0 and 1 report different changes.
StyleWrite length(std::uint16_t mode, std::int32_t points) {
  return {mode, 0, length_value(points * 64)};
}

TEST(NodeStyleWrite, ChangesAndTheirKinds) {
  using K = StyleChangeKind;
  // A full change carries no bits here, while a light one carries a mask of what moved, such as 1
  // for key 19 and 8 for key 22.
  const K full{K::Full, 0};
  const K none{};
  struct Case {
    const char* name;
    std::uint16_t key;
    StyleWrite before;  // mode 0xFFFE: no entry before
    StyleWrite write;
    bool current;
    K change;
  };
  // This mode is a marker for the test alone. The loop checks for it and skips the seeding write,
  // so it never reaches the list.
  const StyleWrite absent{0xFFFE, 0, {}};
  // The light result needs several things at once: an inset key, a length before and after, mode 0
  // on both sides, and the current node. The cases around the two light ones break one condition
  // each and expect a full change, while writes that alter nothing expect none.
  const Case cases[] = {
      {"an absent entry removed", 19, absent, {kStyleWriteRemove, 0, {}}, true, none},
      {"a present entry removed", 19, length(0, 10), {kStyleWriteRemove, 0, {}}, true, full},
      {"the same value again", 19, length(0, 10), length(0, 10), true, none},
      {"key 19 from 10 to 12 pt in mode 0", 19, length(0, 10), length(0, 12), true, {K::Light, 1}},
      {"key 22 likewise", 22, length(0, 10), length(0, 12), true, {K::Light, 8}},
      {"the same in mode 1", 19, length(1, 10), length(1, 12), true, full},
      {"from mode 1 to mode 0", 19, length(1, 10), length(0, 12), true, full},
      {"to a percentage", 19, length(0, 10), {0, 0, percent_value(500)}, true, full},
      {"on another node", 19, length(0, 10), length(0, 12), false, full},
      {"a new entry", 19, absent, length(0, 12), true, full},
      {"key 1 is not an inset", 1, length(0, 10), length(0, 12), true, full},
      {"a mode-2 reference that changed", 19, {2, 5, {}}, {2, 6, {}}, true, full},
      {"the same mode-2 reference", 19, {2, 5, {}}, {2, 5, {}}, true, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NodeStyleEntry> entries;
    // Key 4 is there first so that the list has a neighbour: key 1 has to be placed before it, and
    // keys 19 and 22 after it. Without it the order check below would have no pair to compare.
    ASSERT_TRUE(
        write_node_style_entry(entries, 4, {0, 0, float_value(StyleKind::Points, 12)}, true).ok());
    if (c.before.mode != 0xFFFE) {
      ASSERT_TRUE(write_node_style_entry(entries, c.key, c.before, true).ok());
    }
    // With the last argument false, the same 10 to 12 point step that is light elsewhere has to be
    // reported as full.
    const auto r = write_node_style_entry(entries, c.key, c.write, c.current);
    // Stops here on a refusal, because the value is read only from a successful result.
    ASSERT_TRUE(r.ok()) << int(r.error());
    EXPECT_EQ(r.value(), c.change);
    // Strictly rising keys prove two things: a new entry went in at its sorted place, and a
    // rewrite replaced the old entry instead of adding a second one with the same key.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].key, entries[i].key);
  }
}

// All the refused writes share one list, so the single emptiness check after them shows that none
// left a partial entry behind.
TEST(NodeStyleWrite, Refusals) {
  std::vector<NodeStyleEntry> entries;
  EXPECT_EQ(write_node_style_entry(entries, 88, length(0, 1), true).error(),
            CoreStatus::MalformedStyle);
  EXPECT_EQ(write_node_style_entry(entries, 0, length(0, 1), true).error(),
            CoreStatus::MalformedStyle);
  // The top bit is refused in the reference of a mode-2 write, although the same bit is accepted
  // in the entry key further down.
  EXPECT_EQ(write_node_style_entry(entries, 19, {2, 0x8005, {}}, true).error(),
            CoreStatus::MalformedStyle);
  EXPECT_EQ(write_node_style_entry(entries, 19, {0, 0, keyword_value(3)}, true).error(),
            CoreStatus::MalformedStyle);  // a value the key does not take
  EXPECT_EQ(write_node_style_entry(entries, 19, {7, 0, {}}, true).error(),
            CoreStatus::MalformedStyle);
  EXPECT_TRUE(entries.empty());
  // A property entry key with the bit set is taken.
  EXPECT_TRUE(write_node_style_entry(entries, 0x8000 | 19, length(0, 1), true).ok());
  // The entry is found under the whole key, top bit included; the bit is not stripped when it is
  // stored.
  ASSERT_NE(find_node_style_entry(entries, 0x8000 | 19), nullptr);
}

TEST(NodeStyleWrite, LiteralsOfStyleProperties) {
  // A stand-alone extension that knows two words. One parses to a value; the other has no value
  // but is accepted as a fallback, so the two routes can be told apart.
  struct Extension final : StyleLiteralExtension {
    std::optional<StyleValue> parse(StyleKey, bool, const StyleLiteral& l) override {
      if (l.text == "plan-only") return length_value(64);
      return std::nullopt;
    }
    bool accepts_fallback(StyleKey, bool, const StyleLiteral& l) override {
      return l.text == "fallback";
    }
  } extension;
  const auto text = [](std::string_view t) {
    StyleLiteral l;
    l.kind = StyleLiteral::Kind::Text;
    l.text = t;
    return std::optional<StyleLiteral>(l);
  };
  const auto parsed = style_write_of_literal(19, true, text("10px"), nullptr, nullptr);
  ASSERT_TRUE(parsed.ok());
  // The second argument alone decides the mode of a parsed value: true gives 0, and false gives 1
  // for the same text.
  EXPECT_EQ(parsed.value().mode, 0);  // the descriptor's flag is set
  EXPECT_EQ(parsed.value().value, length_value(640));
  EXPECT_EQ(style_write_of_literal(19, false, text("10px"), nullptr, nullptr).value().mode, 1);
  // The removal words may have blanks around them but must be in lower case, as the refusal of
  // "Inherit" below shows.
  for (const char* removal : {"unset", " inherit ", "initial"}) {
    EXPECT_EQ(style_write_of_literal(19, true, text(removal), nullptr, nullptr).value().mode,
              kStyleWriteRemove)
        << removal;
  }
  EXPECT_EQ(style_write_of_literal(19, true, text("Inherit"), nullptr, nullptr).error(),
            CoreStatus::MalformedStyle);
  EXPECT_EQ(style_write_of_literal(19, true, text("plan-only"), nullptr, &extension).value().value,
            length_value(64));
  // The extension returns no value for this word but accepts it as a fallback, which turns the
  // write into a removal. Without the extension the same word is an error.
  EXPECT_EQ(style_write_of_literal(19, true, text("fallback"), nullptr, &extension).value().mode,
            kStyleWriteRemove);
  EXPECT_EQ(style_write_of_literal(19, true, text("fallback"), nullptr, nullptr).error(),
            CoreStatus::MalformedStyle);
  // A missing literal is refused before an extension can rescue it.
  EXPECT_EQ(style_write_of_literal(19, true, std::nullopt, nullptr, &extension).error(),
            CoreStatus::MalformedStyle);
}

TEST(NodeStyleWrite, FlagIndex) {
  // The flags live as a keyword under key 13, so a list with this one entry is enough to describe
  // a node's flag byte.
  const auto flags = [](std::uint16_t byte) {
    return std::vector<NodeStyleEntry>{{13, {0, 0, keyword_value(byte)}}};
  };
  std::vector<ChangeRecord> changes;
  const CoreId a{1, 1};
  const CoreId b{2, 4};
  EXPECT_FALSE(FlagIndex::note(a, flags(3), flags(3), changes));
  // A length under key 13 counts as no flags at all. Old and new are then both 0, and nothing is
  // noted.
  EXPECT_FALSE(FlagIndex::note(a, {}, {{13, {0, 0, length_value(3)}}}, changes));  // not a keyword
  const auto noted = FlagIndex::note(a, {}, flags(0b101), changes);
  ASSERT_TRUE(noted);
  // The pair holds the old byte and then the new one, in the order that the index's move takes
  // them after the node.
  EXPECT_EQ(*noted, (std::pair<std::uint8_t, std::uint8_t>{0, 0b101}));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].node, a);
  FlagIndex index;
  // Now a has bits 0 and 2, and b has bits 1 and 2, so bit 2 finds both while bit 0 finds a alone.
  index.move(a, 0, 0b101);
  index.move(b, 0, 0b110);
  EXPECT_EQ(index.collect(0b100), (std::vector<CoreId>{a, b}));
  EXPECT_EQ(index.collect(0b001), (std::vector<CoreId>{a}));
  // The old byte must be the one the node was last filed under: bit 2 is in the old byte and not
  // in the new, so a leaves that group and keeps bit 0.
  index.move(a, 0b101, 0b001);
  EXPECT_EQ(index.collect(0b100), (std::vector<CoreId>{b}));
  // A node matches when it has at least one of the asked bits: a through bit 0, b through bit 2.
  EXPECT_EQ(index.collect(0b101), (std::vector<CoreId>{a, b}));
  EXPECT_TRUE(index.collect(0b1000).empty());
}

TEST(NodeStyleWrite, PendingChangesCombine) {
  using K = StyleChangeKind;
  EXPECT_EQ(combine_style_changes({K::Light, 1}, {K::Light, 4}), (K{K::Light, 5}));
  // Masks are joined with OR and the heavier kind wins, but the light bits are kept: 1 with a full
  // 0 gives a full change with mask 1. An empty change on either side leaves the other as it is.
  EXPECT_EQ(combine_style_changes({K::Light, 1}, {K::Full, 0}), (K{K::Full, 1}));
  EXPECT_EQ(combine_style_changes({}, {K::Light, 2}), (K{K::Light, 2}));
  EXPECT_EQ(combine_style_changes({K::Light, 2}, {}), (K{K::Light, 2}));
}

TEST(NodeStyleWrite, BorderDescriptorsAndPaint) {
  // Keys 36 to 43 have descriptors; the neighbours on both sides, 35 and 44, give 255.
  EXPECT_EQ(make_border_descriptor(35, false, 7), 255u);
  EXPECT_EQ(make_border_descriptor(44, false, 7), 255u);
  // The low byte is 1, the next byte is the key, with 0x80 added when the flag is true, and the
  // last argument starts at bit 16. Key 36 gives 0x72401, and key 43 with the flag gives 0x7AB01.
  EXPECT_EQ(make_border_descriptor(36, false, 7), 1u | 36u << 8 | 7u << 16);
  EXPECT_EQ(make_border_descriptor(43, true, 7), 1u | (43u | 0x80u) << 8 | 7u << 16);

  ComputedStyle s = default_computed_style();
  for (std::size_t i = 0; i < 4; ++i) s.border_widths[i] = 2;
  s.border_styles[0] = kBorderStyleInset;
  s.border_styles[1] = kBorderStyleInset;
  s.border_styles[2] = kBorderStyleHidden;
  s.border_styles[3] = 2;  // solid
  const BorderPaintRecord plain = border_paint_record(s, std::nullopt);
  // The hidden side loses its width of 2, so it takes no room in the record.
  EXPECT_EQ(plain.widths, (std::array<float, 4>{2, 2, 0, 2}));
  EXPECT_EQ(plain.light[0], 0x9a9a9affu);
  EXPECT_EQ(plain.dark[0], 0x9a9a9affu);
  EXPECT_EQ(plain.light[1], 0xeeeeeeffu);
  // Bits 2 and 3 mark the sides that take the current colour. The two inset sides have fixed greys
  // instead, darker on side 0 than on side 1, and the hidden side is marked although its width is
  // 0.
  EXPECT_EQ(plain.current_colour_sides, 0b1100);
  // A given light and dark pair replaces the current colour, which clears the mask. The inset
  // greys stay as they were.
  const BorderPaintRecord paired = border_paint_record(s, std::array<std::uint32_t, 2>{1, 2});
  EXPECT_EQ(paired.current_colour_sides, 0);
  EXPECT_EQ(paired.light[3], 1u);
  EXPECT_EQ(paired.dark[3], 2u);
  EXPECT_EQ(paired.light[0], 0x9a9a9affu);
}

}  // namespace
}  // namespace telso
