/*
 * Checks that side tables decode from a revision into one map per table, and that bad rows are
 * refused with exact messages. valid_row builds the raw bytes of a row that passes, and a test
 * then spoils chosen fields through the chained setters of Row. revision_of writes the rows into a
 * Revision, and refusal decodes that and gives back the error, or an empty string on success. Some
 * tests patch the Revision itself or inspect the decoded maps instead.
 */
#include "scene/side_table_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scene/motion_wire.h"
#include "scene/records.h"
#include "scene/revision_io.h"

namespace telso {
namespace {

constexpr std::uint32_t id(SceneTable t) {
  return static_cast<std::uint32_t>(t);
}

// A side row the checks accept, and the text it carries (the empty motion
// wire for a KeyframeAnim row).
struct Row {
  std::uint32_t table;
  std::vector<std::uint8_t> record;
  std::string text;

  // The setters overwrite bytes at an offset into the record and return the row, so calls can be
  // chained on a temporary. They check no bounds: the offset plus the value's size must fit in the
  // record, whose length comes from scene_table_shape.
  Row& word(std::size_t at, std::uint32_t value) {
    std::memcpy(record.data() + at, &value, 4);
    return *this;
  }
  Row& real(std::size_t at, float value) {
    std::memcpy(record.data() + at, &value, 4);
    return *this;
  }
  Row& byte(std::size_t at, std::uint8_t value) {
    record[at] = value;
    return *this;
  }
};

// The wire for no enter and no exit animations. It is not an empty string: a KeyframeAnim row with
// an empty text is refused, so valid_row has to supply this even when the flags are 0.
std::string empty_wire() {
  return *write_motion_wire({}, {});
}

// Starts from an all-zero record of the table's own size, writes the key at offset 0, then raises
// the fields for which zero is refused. A table whose check newly excludes zero needs a case in
// the switch, or the tests that build on its valid row fail.
Row valid_row(SceneTable table, std::uint64_t key = 1) {
  const std::uint32_t t = id(table);
  Row row{t, std::vector<std::uint8_t>(scene_table_shape(t)->record_bytes, 0), {}};
  // An Entry is keyed by a 64-bit visit and takes eight bytes. The other tables have a four-byte
  // key, so a larger one passed for them is narrowed.
  if (t == kEntryTable)
    std::memcpy(row.record.data(), &key, 8);
  else
    row.word(0, static_cast<std::uint32_t>(key));
  // The checked ranges that do not start at 0.
  switch (table) {
    case SceneTable::Heading:
      row.word(offsetof(scene_row::Heading, level), 1);
      break;
    case SceneTable::DialogPart:
      row.word(offsetof(scene_row::DialogPart, part), 1);
      break;
    case SceneTable::Invocation:
      row.word(offsetof(scene_row::Invocation, command), 1);
      break;
    case SceneTable::SnapPort:
      row.word(offsetof(scene_row::SnapPort, axes), 1);
      break;
    case SceneTable::PressCue:
      row.word(offsetof(scene_row::PressCue, cue), 1);
      break;
    case SceneTable::BorderPattern:
      // Four zero bytes count as no pattern and are refused, so one side is set. The cases below
      // show 4 and 5 accepted as patterns and 1 refused.
      row.byte(offsetof(scene_row::BorderPattern, styles), 4);
      break;
    case SceneTable::KeyframeAnim:
      row.text = empty_wire();
      break;
    default:
      break;
  }
  return row;
}

// Rows go in exactly in the order given, which lets a test show that the reported error does not
// depend on the order across tables.
Revision revision_of(const std::vector<Row>& rows) {
  RevisionHeader h;
  h.session = 1;
  h.revision = 1;
  h.generation = 1;
  h.whole = 1;
  RevisionWriter w(h);
  // A row the writer turns down fails the test here but does not end it, so the decoding result
  // that follows may then concern fewer rows than the test listed.
  for (const Row& r : rows)
    EXPECT_TRUE(w.row_bytes(r.table, r.record.data(), r.record.size(), r.text).ok());
  return std::move(w).finish();
}

// Success becomes an empty string, so accepted and refused cases can be compared against one
// expected text.
std::string refusal(const std::vector<Row>& rows) {
  auto decoded = decode_side_tables(revision_of(rows));
  return decoded.ok() ? std::string() : decoded.error();
}

TEST(SideTableDecode, OneValidRowOfEveryTableDecodesIntoItsMap) {
  std::vector<Row> rows;
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    // The table number serves as key and, where the shape has a text, as part of the text: table
    // 12 gets key 12. A row that lands in another table's map is then caught by its key.
    Row row = valid_row(static_cast<SceneTable>(t), t);
    // The KeyframeAnim row already carries its wire and must keep it, hence the test for an empty
    // text.
    if (scene_table_shape(t)->text_at && row.text.empty()) row.text = "t" + std::to_string(t);
    rows.push_back(std::move(row));
  }
  auto decoded = decode_side_tables(revision_of(rows));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    const auto& map = decoded->table(t);
    // This must be an ASSERT, because the lines after it dereference begin(), which an empty map
    // does not allow.
    ASSERT_EQ(map.size(), 1u) << scene_table_name(t);
    const SideRow& row = map.begin()->second;
    EXPECT_EQ(map.begin()->first, t) << scene_table_name(t);
    EXPECT_EQ(row.record.size(), scene_table_shape(t)->record_bytes);
    if (t == id(SceneTable::KeyframeAnim))
      EXPECT_EQ(row.text, empty_wire());
    else if (scene_table_shape(t)->text_at)
      EXPECT_EQ(row.text, "t" + std::to_string(t)) << scene_table_name(t);
    else
      EXPECT_EQ(row.text, "") << scene_table_name(t);
  }
}

TEST(SideTableDecode, EachCorruptFieldIsRefusedWithItsOwnMessage) {
  using namespace scene_row;
  const float inf = std::numeric_limits<float>::infinity();
  // NaN compares false with every number, so a check written as "below 0 or above 1" would let it
  // through. The cases below demand its refusal in the checked float fields.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Row row;
    const char* error;  // empty: accepted
  };
  // Each case starts from a valid row, so the altered bytes alone decide the outcome. Limits are
  // tried on both sides where both matter: Heading.level accepts 6 and refuses 0 and 7. Fields
  // with the same name can differ: Effect.opacity accepts NaN, while PressFeedback.opacity refuses
  // both NaN and 1.0001. Negative zero passes as non-negative, since it compares equal to 0.
  const Case cases[] = {
      {valid_row(SceneTable::Entry).word(offsetof(Entry, presentation), 5),
       "Entry.presentation outside 0..=4; publish a valid value"},
      {valid_row(SceneTable::Entry).word(offsetof(Entry, column), 3), ""},
      {valid_row(SceneTable::Entry).word(offsetof(Entry, column), 4),
       "Entry.column outside 0..=3; publish a valid value"},
      {valid_row(SceneTable::Heading).word(offsetof(Heading, level), 0),
       "Heading.level outside 1..=6; publish a valid value"},
      {valid_row(SceneTable::Heading).word(offsetof(Heading, level), 6), ""},
      {valid_row(SceneTable::Heading).word(offsetof(Heading, level), 7),
       "Heading.level outside 1..=6; publish a valid value"},
      {valid_row(SceneTable::TextStyle).word(offsetof(TextStyle, weight), 1000), ""},
      {valid_row(SceneTable::TextStyle).word(offsetof(TextStyle, edge), 7),
       "TextStyle.edge outside 0..=6; publish a valid value"},
      {valid_row(SceneTable::ImageStyle).word(offsetof(ImageStyle, palette_3_role), 45),
       "ImageStyle.palette_3_role outside 0..=44; publish a valid value"},
      {valid_row(SceneTable::ImageStyle).word(offsetof(ImageStyle, symbol_ink), 255), ""},
      {valid_row(SceneTable::FieldHints).word(offsetof(FieldHints, content), 39),
       "FieldHints.content outside 0..=38; publish a valid value"},
      {valid_row(SceneTable::FieldHints).word(offsetof(FieldHints, light), 0xFFFFFFFF), ""},
      {valid_row(SceneTable::Dialog).word(offsetof(Dialog, grabber), 3),
       "Dialog.grabber outside 0..=2; publish a valid value"},
      {valid_row(SceneTable::DialogPart).word(offsetof(DialogPart, part), 5),
       "DialogPart.part outside 1..=4; publish a valid value"},
      {valid_row(SceneTable::Invocation).word(offsetof(Invocation, command), 0),
       "Invocation.command outside 1..=6; publish a valid value"},
      {valid_row(SceneTable::Effect).real(offsetof(Effect, opacity), nan), ""},
      {valid_row(SceneTable::SnapPort).word(offsetof(SnapPort, axes), 0),
       "SnapPort.axes outside 1..=3; publish a valid value"},
      {valid_row(SceneTable::Chrome).word(offsetof(Chrome, title_weight), 1001),
       "Chrome.title_weight outside 0..=1000; publish a valid value"},
      {valid_row(SceneTable::Material).word(offsetof(Material, button_style), 13),
       "Material.button_style outside 0..=12; publish a valid value"},
      {valid_row(SceneTable::ScrollEdge).word(offsetof(ScrollEdge, hidden), 64),
       "ScrollEdge.hidden outside 0..=63; publish a valid value"},
      {valid_row(SceneTable::PressCue).word(offsetof(PressCue, cue), 8),
       "PressCue.cue outside 1..=7; publish a valid value"},
      {valid_row(SceneTable::KeyboardHints).word(offsetof(KeyboardHints, flags), 12),
       "KeyboardHints.flags outside 0..=11; publish a valid value"},
      {valid_row(SceneTable::SystemBars).word(offsetof(SystemBars, fade), 2),
       "SystemBars.fade outside 0..=1; publish a valid value"},
      // The float checks.
      {valid_row(SceneTable::DragOffer).real(offsetof(DragOffer, lift_radius), -0.0f), ""},
      {valid_row(SceneTable::DragOffer).real(offsetof(DragOffer, lift_radius), -1),
       "DragOffer.lift_radius must be finite and non-negative; publish a valid value"},
      {valid_row(SceneTable::DragOffer).real(offsetof(DragOffer, lift_radius), inf),
       "DragOffer.lift_radius must be finite and non-negative; publish a valid value"},
      {valid_row(SceneTable::DragOffer).real(offsetof(DragOffer, lift_radius), nan),
       "DragOffer.lift_radius must be finite and non-negative; publish a valid value"},
      {valid_row(SceneTable::PressFeedback).real(offsetof(PressFeedback, opacity), nan),
       "PressFeedback.opacity outside 0.0..=1.0; publish a valid value"},
      {valid_row(SceneTable::PressFeedback).real(offsetof(PressFeedback, opacity), 1.0001f),
       "PressFeedback.opacity outside 0.0..=1.0; publish a valid value"},
      {valid_row(SceneTable::PressFeedback).real(offsetof(PressFeedback, opacity), 1), ""},
      {valid_row(SceneTable::PressFeedback).real(offsetof(PressFeedback, scale), -inf),
       "PressFeedback.scale must be finite and non-negative; publish a valid value"},
      {valid_row(SceneTable::ScrollPlacement).real(offsetof(ScrollPlacement, total), -1e30f), ""},
      {valid_row(SceneTable::ScrollPlacement).real(offsetof(ScrollPlacement, total), inf),
       "ScrollPlacement.total must be finite; publish a valid value"},
      // The pattern check: four side bytes.
      {valid_row(SceneTable::BorderPattern).byte(4, 0),
       "BorderPattern.styles must contain a dash or dot and no other patterns"},
      {valid_row(SceneTable::BorderPattern).byte(4, 4).byte(6, 5), ""},
      {valid_row(SceneTable::BorderPattern).byte(4, 4).byte(5, 1),
       "BorderPattern.styles must contain a dash or dot and no other patterns"},
      {valid_row(SceneTable::BorderPattern).byte(4, 0).byte(7, 5), ""},
      // Opaque words are never read.
      {valid_row(SceneTable::Transform).word(offsetof(Transform, opaque_44), 0xFFFFFFFF), ""},
      {valid_row(SceneTable::Site).word(4, 0xFFFFFFFF).word(8, 0xFFFFFFFF), ""},
  };
  // One revision per case: decoding reports a single error, so rows sharing a revision would hide
  // each other's messages.
  for (const Case& c : cases) {
    EXPECT_EQ(refusal({c.row}), c.error) << scene_table_name(c.row.table);
  }
}

// The two rules run in opposite directions: inside a row the first failure stands, while across
// rows a later failure replaces an earlier one. A decoder that returned at its first bad row would
// report Heading.level in the second case and Dialog.kind in the third.
TEST(SideTableDecode, TheFirstFailingFieldOfARowAndTheLastFailingRowAreReported) {
  using namespace scene_row;
  // Weight and alignment both fail: the row reports its first field.
  EXPECT_EQ(refusal({valid_row(SceneTable::TextStyle)
                         .word(offsetof(TextStyle, weight), 1001)
                         .word(offsetof(TextStyle, alignment), 9)}),
            "TextStyle.weight outside 0..=1000; publish a valid value");
  // Table 13 is decoded after table 12, whatever the row order.
  EXPECT_EQ(refusal({valid_row(SceneTable::TextStyle).word(offsetof(TextStyle, weight), 2000),
                     valid_row(SceneTable::Heading).word(offsetof(Heading, level), 0)}),
            "TextStyle.weight outside 0..=1000; publish a valid value");
  // Within a table, the later row.
  EXPECT_EQ(refusal({valid_row(SceneTable::Dialog, 1).word(offsetof(Dialog, kind), 4),
                     valid_row(SceneTable::Dialog, 2).word(offsetof(Dialog, closedby), 3)}),
            "Dialog.closedby outside 0..=2; publish a valid value");
}

TEST(SideTableDecode, OneRowPerKeyInEachTable) {
  EXPECT_EQ(refusal({valid_row(SceneTable::Text, 7), valid_row(SceneTable::Text, 7)}),
            "Text 7 has two rows");
  // Two entries naming one node under different visits are two rows; an
  // entry's key is its whole visit, and the Text map is another map.
  const std::uint64_t high = (std::uint64_t{1} << 32) + 7;
  // The visits 7 and 2^32 + 7 agree in their low 32 bits, so a key cut to 32 bits would make these
  // two rows duplicates and the decoding would fail.
  Row a = valid_row(SceneTable::Entry, 7).word(offsetof(scene_row::Entry, node), 3);
  Row b = valid_row(SceneTable::Entry, high).word(offsetof(scene_row::Entry, node), 3);
  auto decoded = decode_side_tables(revision_of({a, b, valid_row(SceneTable::Text, 7)}));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->table(kEntryTable).size(), 2u);
  EXPECT_EQ(decoded->table(kEntryTable).count(high), 1u);
  EXPECT_EQ(decoded->table(id(SceneTable::Text)).size(), 1u);
  // With the top bit set, the key would print as a negative number if it were read as signed; the
  // message must show it unsigned.
  const std::uint64_t huge = std::uint64_t{1} << 63;
  EXPECT_EQ(refusal({valid_row(SceneTable::Entry, huge), valid_row(SceneTable::Entry, huge)}),
            "Entry 9223372036854775808 has two rows");
}

TEST(SideTableDecode, TextsMustLieInTheArenaAndBeUtf8) {
  // A text pair is range-checked against the arena before it is read.
  Revision r = revision_of({valid_row(SceneTable::Label, 1)});
  // The label was written without a text, so the arena has no byte for this pair to cover. It is
  // copied over offset 4 of the encoded record, behind the node id, because the writer itself
  // would produce a pair that fits.
  std::uint32_t pair[2] = {0, 1};
  std::memcpy(r.tables[id(SceneTable::Label)].bytes.data() + 4, pair, 8);
  EXPECT_EQ(decode_side_tables(r).error(), kOutsideArenaMessage);
  // Table 66 is the arena. One byte makes the same pair valid, which shows that the range alone
  // caused the refusal; the count is set too so that it agrees with the bytes.
  r.tables[66].bytes = {'a'};
  r.tables[66].count = 1;
  EXPECT_TRUE(decode_side_tables(r).ok());
  // This text goes through the writer, so its pair lies inside the arena and the encoding check is
  // what refuses it.
  Row cut = valid_row(SceneTable::Label, 2);
  cut.text = "\xE2\x82";  // the first two bytes of a three-byte sequence
  EXPECT_EQ(refusal({cut}), kNotUtf8Message);
}

TEST(SideTableDecode, KeyframeFlagsMustAgreeWithTheWire) {
  MotionAnimation fade;
  fade.name = "fade";
  fade.duration_ms = 200;
  const std::vector<MotionAnimation> one = {fade};
  // The first list holds enter animations and the second exit ones. Bit 0 of the flags must be set
  // exactly when the wire has an enter animation and bit 1 exactly when it has an exit one:
  // exit_only needs 2, both needs 3 and the empty wire needs 0.
  const std::string exit_only = *write_motion_wire({}, one);
  const std::string both = *write_motion_wire(one, one);
  // Puts the flags at offset 4, behind the key, and replaces the empty wire from valid_row with
  // the given one. The key is 5, which the lookup at the end relies on.
  auto keyframes = [](std::uint32_t flags, std::string wire) {
    Row row = valid_row(SceneTable::KeyframeAnim, 5).word(4, flags);
    row.text = std::move(wire);
    return row;
  };
  const char* kFlags =
      "KeyframeAnim.flags disagree with TLKA enter/exit counts; publish consistent flags";
  EXPECT_EQ(refusal({keyframes(1, exit_only)}), kFlags);
  EXPECT_EQ(refusal({keyframes(2, exit_only)}), "");
  EXPECT_EQ(refusal({keyframes(3, both)}), "");
  EXPECT_EQ(refusal({keyframes(2, both)}), kFlags);
  EXPECT_EQ(refusal({keyframes(0, empty_wire())}), "");
  EXPECT_EQ(refusal({keyframes(1, empty_wire())}), kFlags);
  // A flags value above 3 gets the range message, not the one about disagreeing counts.
  EXPECT_EQ(refusal({keyframes(4, empty_wire())}),
            "KeyframeAnim.flags outside 0..=3; publish a valid value");
  // Flags of 0 would agree with zero animations, but an empty text is not a wire at all, so the
  // row is refused for its wire.
  EXPECT_EQ(refusal({keyframes(0, "")}),
            "KeyframeAnim.wire invalid: invalid base64 motion wire length; publish a valid TLKA "
            "payload");
  // The decoded row keeps its wire as text.
  auto decoded = decode_side_tables(revision_of({keyframes(3, both)}));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->table(id(SceneTable::KeyframeAnim)).at(5).text, both);
}

}  // namespace
}  // namespace telso
