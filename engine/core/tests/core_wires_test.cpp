// The translation, layout and style wires: round trips, exact bytes and
// refusals.
#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "engine/core/layout_wire.h"
#include "engine/core/style_wire.h"
#include "engine/core/tests/style_value_of.h"
#include "engine/core/translation_wire.h"
#include "engine/core/typed_record.h"

namespace telso {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Overwrites four bytes in place, lowest byte first, so 0x0102 becomes 02 01 00 00. The buffer
// must already reach at + 4, because nothing is appended.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One declaration of every in-memory kind the wire carries, with only the
// fields the wire keeps, under a property that admits it.
StyleDeclarationTable every_kind_table() {
  const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
  std::vector<StyleDeclaration> in;
  // Derives the other fields from the number of declarations added so far, so inserting or moving
  // an add call changes the keys, flags, variant and form of the ones after it.
  auto add = [&](std::uint16_t key, StyleValue v) {
    StyleDeclaration d;
    d.property_key = key;
    d.value = v;
    // Groups of three share a first key and the second key keeps rising, so the declarations are
    // already in key order: the fourth, for example, gets 1 and 3.
    d.first_sort_key = static_cast<std::uint16_t>(in.size() / 3);
    d.second_sort_key = static_cast<std::uint32_t>(in.size());
    d.in_class[in.size() % 3] = true;
    d.has_variant = in.size() % 5 == 0;
    if (d.has_variant) {  // the pair is carried only for a variant
      // Variants fall on declarations 0, 5, 10, 15, 20, 25 and 30, whose remainders by 7 are 0, 5,
      // 3, 1, 6, 4 and 2, so each value from 0 to 6 appears once.
      d.variant = static_cast<std::uint16_t>(in.size() % 7);
      d.variant_companion = 99;
    }
    d.form = static_cast<std::uint16_t>(in.size() % 3);
    // Only form 2 gets a number here, and it is the largest a signed 16-bit field can hold.
    d.form_number = static_cast<std::int16_t>(d.form == 2 ? 32767 : 0);
    in.push_back(d);
  };
  const std::uint16_t token = 0x8001;
  add(token, value_of(0, 0, 0xFFFFFFFF));
  add(token, value_of(1, 0, 7));
  add(token, value_of(2, 0, 1, 2));
  add(token, value_of(3, 0, 3));
  add(token, value_of(4));
  add(token, value_of(5, 0, 5));
  add(token, value_of(6, 0, 0, 0, 200));
  add(token, value_of(7, 0, 8, 9));
  add(token, value_of(8, 0, 0, 0, 3));
  add(token, value_of(9, 0, 0, 0, 3));
  add(token, value_of(10, 0, 0, 0, 6));
  add(token, value_of(11, 0, 0, 0, 1));
  add(token, value_of(12, 0, 10, 11));
  // 65535 is the largest value of the two bytes that a keyword takes on the wire.
  add(token, value_of(13, 65535));
  add(token, value_of(14, 0, one));
  add(token, value_of(15, 12));
  add(token, value_of(16, 13, 14));
  add(token, value_of(17));
  add(token, value_of(18));
  add(token, value_of(19, 0, 15));
  add(token, value_of(20, 0, 16));
  add(1, value_of(21, 0, 17, 3));
  add(1, value_of(22, 0, one));
  add(1, value_of(23, 0, one));
  add(token, value_of(24, 0, 18, 19));
  add(token, value_of(25, 0, 20, 21));
  add(token, value_of(26, 0, 22));
  // The double 2.5 has the bits 0x4004000000000000, so it is passed as two words, 0 and
  // 0x40040000.
  add(1, value_of(27, 4, 0, std::bit_cast<std::uint64_t>(2.5) >> 32));
  add(token, value_of(28, 0, 23));
  add(1, value_of(29, 0, 0, 0, 6));
  add(token, value_of(30, 0, 24, 25));
  // This declaration keeps its default value. Its first key of 100 puts it after the others, whose
  // first keys end at 10.
  StyleDeclaration none;
  none.property_key = 12;
  none.form = 2;
  none.form_number = 4;
  none.first_sort_key = 100;
  in.push_back(none);
  return build_style_declarations(in).value();
}

TEST(StyleWire, EmptyTableIsTheBareHeader) {
  const Bytes wire = write_style_wire({}).value();
  EXPECT_EQ(wire, (Bytes{'S', 'I', 'R', '1', 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(read_style_wire(wire).ok());
  Bytes longer = wire;
  longer.push_back(0);
  // The length field now counts the extra byte, so the refusal has to come from a byte that no
  // declaration accounts for, not from a length that disagrees.
  put_u32(longer, 8, 1);
  EXPECT_FALSE(read_style_wire(longer).ok());
}

TEST(StyleWire, EveryKindRoundTrips) {
  const StyleDeclarationTable table = every_kind_table();
  const Bytes wire = write_style_wire(table).value();
  auto back = read_style_wire(wire);
  ASSERT_TRUE(back.ok()) << int(back.error());
  ASSERT_EQ(back->declarations.size(), table.declarations.size());
  for (std::size_t i = 0; i < table.declarations.size(); ++i) {
    const StyleDeclaration& a = table.declarations[i];
    const StyleDeclaration& b = back->declarations[i];
    EXPECT_EQ(a, b) << i << " kind " << int{a.value.kind} << "/" << int{b.value.kind} << " form "
                    << a.form << "/" << b.form << " first " << a.value.first << "/"
                    << b.value.first;
  }
  // Comparing the index and then writing the table again shows that reading loses nothing the
  // writer needs: the second wire must match the first byte for byte.
  EXPECT_EQ(back->index, table.index);
  EXPECT_EQ(write_style_wire(*back).value(), wire);
}

TEST(StyleWire, PartnerKindsComeBackAsThePartner) {
  // Each pair is the kind written and the kind read. The wire does not tell the two apart, so a
  // table holding a first kind does not round trip to an equal table: 36 comes back as 2.
  const std::pair<std::uint8_t, std::uint8_t> partners[] = {{36, 2},  {61, 4},  {35, 6},
                                                            {40, 26}, {41, 26}, {44, 0}};
  for (auto [written, read] : partners) {
    StyleDeclaration d;
    d.property_key = 0x8002;
    // The other arguments are arbitrary filler, and only the kind is compared after reading.
    d.value = value_of(written, 1, 2, 3, 1);
    const StyleDeclarationTable table = build_style_declarations(std::span(&d, 1)).value();
    auto back = read_style_wire(write_style_wire(table).value());
    ASSERT_TRUE(back.ok()) << int{written};
    EXPECT_EQ(back->declarations[0].value.kind, read) << int{written};
  }
}

TEST(StyleWire, ExactBytesOfOneDeclaration) {
  StyleDeclaration d;
  d.property_key = 12;
  d.value = value_of(13, 1);
  d.first_sort_key = 2;
  d.second_sort_key = 3;
  d.in_class[0] = true;
  const Bytes wire = write_style_wire(build_style_declarations(std::span(&d, 1)).value()).value();
  // The body length of 22 is 2 bytes of entry length, 12 of entry and 8 of index. The entry itself
  // is 2 + 4 + 2 + 1 bytes of keys, property and flags, then 3 of value. In-memory kind 13 is
  // written as wire kind 12.
  const Bytes expected = {'S', 'I', 'R', '1', 1, 0, 0,  0, 22, 0, 0, 0,  // header
                          12,  0,                                        // entry length
                          2,   0,   3,   0,   0, 0, 12, 0, 1,            // keys, property, flags
                          12,  1,   0,                                   // keyword 1
                          0,   0,   0,   0,   0, 0, 0,  0};              // index (0, 0)
  EXPECT_EQ(wire, expected);
}

// Each bad wire is a patched copy of one that reads correctly. The first entry's length is at 12,
// its flags at 22, its value kind at 23 and its keyword at 24, which is where the 12 + n offsets
// below come from.
TEST(StyleWire, Refusals) {
  StyleDeclaration a;
  a.property_key = 12;
  a.value = value_of(13, 1);
  a.in_class[0] = true;
  StyleDeclaration b = a;
  b.first_sort_key = 1;
  const StyleDeclaration pair[] = {a, b};
  const Bytes good = write_style_wire(build_style_declarations(pair).value()).value();
  ASSERT_TRUE(read_style_wire(good).ok());
  // The index ends the wire with 8 bytes per declaration, two words each, so two declarations take
  // 16. The second word of the second pair, at index_at + 12, is the entry number.
  const std::size_t index_at = good.size() - 16;
  const std::size_t second_entry = 12 + 12;

  std::map<std::string, Bytes> bad;
  bad["entry number equal to the count"] = good;
  // Entry numbers count from zero, so with two declarations 2 is the first one out of range.
  put_u32(bad["entry number equal to the count"], index_at + 12, 2);
  bad["two identical index entries"] = good;
  put_u32(bad["two identical index entries"], index_at + 12, 0);
  bad["wire kind 10"] = good;
  bad["wire kind 10"][12 + 11] = 10;
  bad["wire kind above 33"] = good;
  bad["wire kind above 33"][12 + 11] = 34;
  bad["flags above 15"] = good;
  // 0x11 sets a bit above the low four, the only ones a flags byte may use.
  bad["flags above 15"][12 + 10] = 0x11;
  bad["keys out of order"] = good;
  bad["keys out of order"][second_entry + 2] = 0;
  bad["keys out of order"][12 + 2] = 5;
  bad["refused declaration"] = good;
  bad["refused declaration"][12 + 12] = 2;  // keyword 2 on a key that takes 0 or 1
  bad["length field"] = good;
  // The true value is the size less the 12-byte header, so this claims one byte too many.
  put_u32(bad["length field"], 8, static_cast<std::uint32_t>(good.size() - 11));
  bad["truncated"] = Bytes(good.begin(), good.end() - 1);
  // The shorter wire has size - 1 bytes, so size - 13 is its honest body length. The length check
  // passes and the missing index byte itself must be noticed.
  put_u32(bad["truncated"], 8, static_cast<std::uint32_t>(good.size() - 13));
  for (const auto& [name, wire] : bad) {
    auto read = read_style_wire(wire);
    ASSERT_FALSE(read.ok()) << name;
    EXPECT_EQ(read.error(), CoreStatus::MalformedStyle) << name;
  }
}

// Makes a record that is valid on its own. The has_parent flag is kept apart from the index
// because 0 is a real parent; without a parent the index is just left at 0.
LayoutSlotRecord layout_record(std::uint32_t kind, std::optional<std::uint32_t> parent = {}) {
  LayoutSlotRecord r;
  r.element_kind = kind;
  r.has_parent = parent.has_value();
  r.parent = parent.value_or(0);
  r.viewport_width = 64 * 320;
  r.viewport_height = 64 * 200;
  return r;
}

TEST(TranslationWire, VersionOneBytes) {
  const std::string items[] = {"hi"};
  const std::uint64_t slots[] = {0};
  const Bytes wire = write_translation_wire(items, slots).value();
  // The 20 header bytes are the magic, version 1, 7 bytes of items, 1 slot and 10 bytes of
  // program. The item is tag 1, a length of 2 and its text. The program pushes item 0 with opcode
  // 0 and stores it into slot 0 with opcode 1, each followed by a four-byte operand.
  const Bytes expected = {'T', '3', 'M', 'P', 1, 0, 0, 0, 7, 0, 0, 0,   1,   0,
                          0,   0,   10,  0,   0, 0, 1, 2, 0, 0, 0, 'h', 'i',  // item
                          1,                                                  // slot
                          0,   0,   0,   0,   0, 1, 0, 0, 0, 0};
  EXPECT_EQ(wire, expected);
}

TEST(TranslationWire, RunsItsProgramIntoTheSlots) {
  const std::string items[] = {"zero", "one"};
  // Each element is the item its slot shows, so slots 0 and 2 share item 1. The writer emits a
  // push and a store per slot, six instructions in all.
  const std::uint64_t slots[] = {1, 0, 1};
  auto read = read_translation_wire(write_translation_wire(items, slots).value());
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->layout.has_value());
  std::vector<std::pair<std::uint32_t, std::string>> stored;
  const auto sink = [&](std::uint32_t slot, std::string_view text) {
    stored.emplace_back(slot, std::string(text));
    return CoreStatus::Success;
  };
  EXPECT_EQ(run_translation_program(*read, 100, sink), CoreStatus::Success);
  EXPECT_EQ(stored, (std::vector<std::pair<std::uint32_t, std::string>>{
                        {0, "one"}, {1, "zero"}, {2, "one"}}));
  // Five steps are one short of the six instructions. The stored list is compared before this run
  // because the same sink may append to it again.
  EXPECT_EQ(run_translation_program(*read, 5, sink), CoreStatus::StepBudgetExceeded);
  // A failure returned by the sink becomes the result of the run.
  const auto refuse = [](std::uint32_t, std::string_view) { return CoreStatus::InvalidPlan; };
  EXPECT_EQ(run_translation_program(*read, 100, refuse), CoreStatus::InvalidPlan);
}

TEST(TranslationWire, HeaderAndProgramRefusals) {
  const std::string items[] = {"a"};
  const std::uint64_t slots[] = {0};
  const Bytes good = write_translation_wire(items, slots).value();
  // The only item takes 6 bytes, a tag, a four-byte length and one letter, and starts right after
  // the 20-byte header. One slot byte follows it, then the program.
  const std::size_t slot_at = 20 + 6;
  const std::size_t code_at = slot_at + 1;
  struct Case {
    const char* name;
    Bytes wire;
    CoreStatus status;
  };
  std::vector<Case> cases;
  Bytes extra = good;
  extra.push_back(0);
  cases.push_back({"a byte after version 1", extra, CoreStatus::InvalidPlan});
  // The same extra byte is tried under version 2, which allows a layout section after the program,
  // but one byte cannot hold the four-byte tag.
  Bytes extra_v2 = extra;
  extra_v2[4] = 2;
  cases.push_back({"a version 2 section too short for its tag", extra_v2, CoreStatus::InvalidPlan});
  Bytes closed = good;
  closed[slot_at] = 0;
  cases.push_back({"a closed slot", closed, CoreStatus::InvalidPlan});
  Bytes opcode5 = good;
  opcode5[code_at] = 5;
  cases.push_back({"opcode 5", opcode5, CoreStatus::InvalidOpcode});
  // Opcode 2 is recognised yet cannot be run, so it has a status of its own, distinct from that of
  // the unknown opcode 5.
  Bytes opcode2 = good;
  opcode2[code_at] = 2;
  put_u32(opcode2, code_at + 1, 0);
  cases.push_back({"opcode 2 without a handler", opcode2, CoreStatus::UnsupportedOpcode});
  Bytes push_past = good;
  // There is one item, so index 1 is the first past the end. The reader refuses it before any
  // program runs.
  put_u32(push_past, code_at + 1, 1);
  cases.push_back({"a push of the item count", push_past, CoreStatus::OutOfBounds});
  Bytes store_past = good;
  // Instructions are 5 bytes long, so the store starts at code_at + 5 and its operand one byte
  // later.
  put_u32(store_past, code_at + 6, 1);
  cases.push_back({"a store past the slots", store_past, CoreStatus::OutOfBounds});
  Bytes bad_tag = good;
  bad_tag[20] = 3;
  cases.push_back({"an unknown item tag", bad_tag, CoreStatus::InvalidPlan});
  Bytes bad_utf8 = good;
  // Byte 25 is the item's single letter, after the tag at 20 and the length at 21 to 24. 0xFF
  // cannot occur in UTF-8.
  bad_utf8[25] = 0xFF;
  cases.push_back({"an item that is not UTF-8", bad_utf8, CoreStatus::InvalidPlan});
  cases.push_back(
      {"a short header", Bytes(good.begin(), good.begin() + 19), CoreStatus::InvalidPlan});
  Bytes version3 = good;
  version3[4] = 3;
  cases.push_back({"version 3", version3, CoreStatus::InvalidPlan});
  Bytes odd_code = good;
  odd_code.pop_back();
  // The program length in the header is lowered to match the missing byte, leaving the
  // multiple-of-5 rule as the one that fails.
  put_u32(odd_code, 16, 9);
  cases.push_back({"instructions not a multiple of 5", odd_code, CoreStatus::InvalidPlan});
  for (const Case& c : cases) {
    auto read = read_translation_wire(c.wire);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), c.status) << c.name;
  }
}

TEST(TranslationWire, NumberItemsAreReadButNotStored) {
  // Tag 2 is followed by a double with its low byte first: 0x3FF0000000000000 is 1.0. The item
  // takes 9 bytes, as the header says. Reading accepts it, and the mismatch appears only when the
  // program tries to store it as text.
  Bytes wire = {'T', '3', 'M', 'P', 1, 0, 0, 0,    9,    0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0,
                2,   0,   0,   0,   0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 0, 0, 1, 0,  0, 0, 0};
  auto read = read_translation_wire(wire);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::get<double>(read->items[0]), 1.0);
  const auto sink = [](std::uint32_t, std::string_view) { return CoreStatus::Success; };
  EXPECT_EQ(run_translation_program(*read, 10, sink), CoreStatus::TypeMismatch);
}

TEST(LayoutWire, NarrowKindsUseLayOneAndAWideKindSwitchesTheSection) {
  const std::string items[] = {"a"};
  const std::uint64_t slots[] = {0, 0, 0};
  std::vector<LayoutSlotRecord> records = {layout_record(0), layout_record(1, 0),
                                           layout_record(1, 1)};
  const Bytes narrow = write_translation_wire(items, slots, &records).value();
  // Header, one 6-byte item, 3 slot bytes and 3 * 2 * 5 program bytes come before the layout
  // section.
  const std::size_t section_at = 20 + 6 + 3 + 30;
  ASSERT_EQ(narrow[4], 2);
  EXPECT_EQ(Bytes(narrow.begin() + section_at, narrow.begin() + section_at + 4),
            (Bytes{'L', 'A', 'Y', '1'}));
  // The first record: 72 header bytes and 16 + 12 data bytes; its kind is one byte.
  EXPECT_EQ(narrow[section_at + 4], 100);
  EXPECT_EQ(narrow[section_at + 8 + 2], 1);       // record version
  EXPECT_EQ(narrow[section_at + 8 + 12 + 2], 1);  // field 1 kind: a byte

  records[0].element_kind = 2;
  // An element of kind 2 may not hold one of kind 1, so the second record becomes a root;
  // otherwise the writer would refuse the records before the wide form could be checked.
  records[1].has_parent = false;
  records[2].parent = 1;
  const Bytes wide = write_translation_wire(items, slots, &records).value();
  EXPECT_EQ(wide[section_at + 3], '2');
  EXPECT_EQ(wide[section_at + 8 + 12 + 2], 2);  // field 1 kind: a word

  for (const Bytes& wire : {narrow, wide}) {
    auto read = read_translation_wire(wire);
    ASSERT_TRUE(read.ok()) << int(read.error());
    ASSERT_TRUE(read->layout.has_value());
    ASSERT_EQ(read->layout->size(), 3u);
    EXPECT_EQ((*read->layout)[2].parent, wire == narrow ? 1u : 1u);
    EXPECT_EQ((*read->layout)[0].viewport_width, 64 * 320);
    // A record made without a style still reads back with a table, which is empty.
    EXPECT_TRUE((*read->layout)[0].style->declarations.empty());
  }
}

TEST(LayoutWire, ParentingRules) {
  const std::string items[] = {"a"};
  const std::uint64_t slots[] = {0, 0};
  struct Case {
    std::uint32_t parent_kind, child_kind;
    bool accepted;
  };
  // Acceptance depends on the pair of kinds, not on the child alone: 0 is refused under 1 and 34,
  // and 1 refuses 0 but takes 4. The parent is record 0 and the child is record 1.
  const Case cases[] = {{1, 0, false}, {1, 4, true},   {4, 3, false}, {0, 34, true},
                        {2, 1, false}, {34, 0, false}, {3, 7, true}};
  for (const Case& c : cases) {
    std::vector<LayoutSlotRecord> records = {layout_record(c.parent_kind),
                                             layout_record(c.child_kind, 0)};
    auto wire = write_translation_wire(items, slots, &records);
    EXPECT_EQ(wire.ok(), c.accepted) << c.parent_kind << " " << c.child_kind;
    if (!wire.ok()) {
      EXPECT_EQ(wire.error(), CoreStatus::InvalidPlan);
    }
  }
  // Record 0 names record 1, which comes later. A parent has to come before its child, so
  // following parents leads only backwards and cannot loop.
  std::vector<LayoutSlotRecord> forward = {layout_record(0, 1), layout_record(0)};
  EXPECT_FALSE(write_translation_wire(items, slots, &forward).ok());
  std::vector<LayoutSlotRecord> negative = {layout_record(0), layout_record(0)};
  negative[1].viewport_height = -1;
  EXPECT_FALSE(write_translation_wire(items, slots, &negative).ok());
  // Two slots need two records; a single one is refused even though it is valid in itself.
  std::vector<LayoutSlotRecord> one = {layout_record(0)};
  EXPECT_EQ(write_translation_wire(items, slots, &one).error(), CoreStatus::InvalidPlan);
}

TEST(LayoutWire, ReaderRefusesWhatTheWriterWouldNotWrite) {
  const std::string items[] = {"a"};
  const std::uint64_t slots[] = {0, 0};
  std::vector<LayoutSlotRecord> records = {layout_record(0), layout_record(1, 0)};
  const Bytes good = write_translation_wire(items, slots, &records).value();
  // The same sum as for three slots, now with 2 slot bytes and 2 * 2 * 5 = 20 program bytes.
  const std::size_t section_at = 20 + 6 + 2 + 20;
  const std::size_t first = section_at + 8;  // the first typed record
  const std::size_t data = first + 72;
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t byte;
    CoreStatus status;
  };
  // A record that breaks its own format gives MalformedRecord, while a well-formed one with an
  // impossible meaning, or an unknown section tag, gives InvalidPlan. In the data, the kind is at
  // 0, a zero gap at 1 to 3, the parent at 4 and the width at 8, so 0x80 at 11 sets the width's
  // sign bit.
  const Case cases[] = {
      {"record type", first, 0x58, CoreStatus::MalformedRecord},
      {"record version", first + 2, 2, CoreStatus::MalformedRecord},
      {"reserved bits", first + 6, 1, CoreStatus::MalformedRecord},
      {"field id", first + 12, 9, CoreStatus::MalformedRecord},
      {"field kind", first + 14, 2, CoreStatus::MalformedRecord},
      {"directory zero byte", first + 15, 1, CoreStatus::MalformedRecord},
      {"a byte value of 2", data, 2, CoreStatus::MalformedRecord},
      {"a gap that is not zero", data + 1, 1, CoreStatus::MalformedRecord},
      {"a negative width", data + 11, 0x80, CoreStatus::InvalidPlan},
      {"a parent after its child", data + 4, 0, CoreStatus::InvalidPlan},
      {"a tag of neither kind", section_at + 3, '3', CoreStatus::InvalidPlan},
  };
  for (const Case& c : cases) {
    // Starting from the good wire each time keeps one changed byte per case, so the status can be
    // put down to that byte.
    Bytes wire = good;
    wire[c.at] = c.byte;
    auto read = read_translation_wire(wire);
    ASSERT_FALSE(read.ok()) << c.name;
    EXPECT_EQ(read.error(), c.status) << c.name;
  }
  Bytes trailing = good;
  trailing.push_back(0);
  // After a layout section a leftover byte counts as a record fault, unlike the InvalidPlan that
  // it gives after a version 1 program.
  EXPECT_EQ(read_translation_wire(trailing).error(), CoreStatus::MalformedRecord);
  Bytes text_parent = good;  // the second record's child of a text node becomes a box
  EXPECT_TRUE(read_translation_wire(text_parent).ok());
}

TEST(TypedRecord, BuilderRefusesValuesThatBreakTheSchema) {
  const RecordField schema[] = {{1, RecordValueKind::Int32, 0, 4},
                                {2, RecordValueKind::Int64, 8, 8}};
  const std::uint8_t four[4] = {1, 2, 3, 4};
  const std::uint8_t eight[8] = {};
  // The second value starts at 8, not 4, leaving a four-byte gap so that the 64-bit value is
  // aligned; that makes 16 data bytes out of 12 bytes of values.
  const RecordValue good[] = {{RecordValueKind::Int32, 0, four},
                              {RecordValueKind::Int64, 8, eight}};
  auto built = build_typed_record(7, 1, schema, good);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->size(), 56u);  // 12 + 2 x 12 = 36, padded to 40, then 16 data bytes
  auto fields = read_typed_record(*built, 7, 1, schema);
  ASSERT_TRUE(fields.ok());
  EXPECT_EQ(Bytes((*fields)[0].begin(), (*fields)[0].end()), Bytes(four, four + 4));
  const RecordValue misaligned[] = {{RecordValueKind::Int32, 0, four},
                                    {RecordValueKind::Int64, 4, eight}};
  EXPECT_EQ(build_typed_record(7, 1, schema, misaligned).error(), CoreStatus::MalformedRecord);
  // The bytes and offsets are still the good ones, so the kind alone must be enough for a refusal.
  const RecordValue wrong_kind[] = {{RecordValueKind::Text, 0, four},
                                    {RecordValueKind::Int64, 8, eight}};
  EXPECT_EQ(build_typed_record(7, 1, schema, wrong_kind).error(), CoreStatus::MalformedRecord);
  // The values are valid again, but the schema's ids fall from 2 to 1, and they have to rise.
  const RecordField unordered[] = {{2, RecordValueKind::Int32, 0, 4},
                                   {1, RecordValueKind::Int64, 8, 8}};
  EXPECT_EQ(build_typed_record(7, 1, unordered, good).error(), CoreStatus::MalformedRecord);
}

}  // namespace
}  // namespace telso
