// The paint operand table, the operand lookup handler, length pairs and the
// dialog part readers.
#include "engine/core-plan/paint/paint_operands_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <map>

#include "engine/core-plan/computed/computed_values.h"
#include "engine/core/store/core_store.h"
#include "engine/core/store/node_property.h"

namespace telso {
namespace {

// Follows an operand index from creation to use. PaintOperandTable turns each distinct property,
// part and value into an index by way of convert; lookup_paint_operand maps a key to an index and
// hands it to a sink with the upper half of the flags; the store sink turns that into a pending
// write. The call context's trap is shared between lookups, so one failure can decide the next
// answer. The later tests feed texts to the length parser and use Properties as an in-memory
// source for the dialog readers.
ComputedValue flagged(std::uint64_t argument) {
  ComputedValue v;
  v.kind = ComputedValue::Kind::Flagged;
  v.argument = argument;
  return v;
}

// Paints a number as itself and a text by its length; refuses "plain".
ComputedValue convert(std::uint16_t, std::uint8_t, const Value& value) {
  // Everything that is not a number is read as text, so this converter is meant for those two
  // kinds only.
  if (value.is_number()) return flagged(static_cast<std::uint64_t>(value.as_number()));
  // A plain value cannot become an operand, which lets the test make intern refuse a text that
  // would otherwise be fine.
  if (value.as_text() == "plain") return plain_value(StyleValue{});
  return flagged(value.as_text().size());
}

TEST(PaintOperandTable, InternsByPropertyPartAndValue) {
  PaintOperandTable table(convert);
  EXPECT_EQ(table.intern(5, 0, Value::text("abc")), 0u);
  EXPECT_EQ(table.intern(5, 0, Value::text("abc")), 0u);
  EXPECT_EQ(table.intern(5, 1, Value::text("abc")), 1u);  // another part
  EXPECT_EQ(table.intern(6, 0, Value::text("abc")), 2u);  // another property
  // Zero and negative zero compare equal as doubles but differ in the sign bit, and the key uses
  // the bits, so they take separate indices.
  EXPECT_EQ(table.intern(5, 0, Value::number(0.0)), 3u);
  EXPECT_EQ(table.intern(5, 0, Value::number(-0.0)), 4u);  // another bit pattern
  EXPECT_EQ(table.intern(5, 0, Value::boolean(true)), std::nullopt);
  EXPECT_EQ(table.intern(5, 0, Value::some(Value::number(1))), std::nullopt);
  EXPECT_EQ(table.intern(5, 0, Value::text("plain")), std::nullopt);
  // Five indices were given out, 0 to 4; the repeated key and the three refused values added no
  // operand.
  EXPECT_EQ(table.operands().size(), 5u);
  // The converter paints a text by its length, so "abc" gives 3.
  EXPECT_EQ(table.operands()[0].words[0], 3u);

  // The empty optional takes the property's default record.
  struct Default {
    std::uint16_t property;
    PaintOperandKind kind;
    std::uint64_t flag;
  };
  // Properties 111 and 142 both clear animations and differ only in the flag word, which selects
  // the list; property 7 gets an operand that does nothing.
  for (const Default d : {Default{111, PaintOperandKind::ClearAnimations, 0},
                          Default{142, PaintOperandKind::ClearAnimations, 1},
                          Default{7, PaintOperandKind::Nothing, 0}}) {
    SCOPED_TRACE(d.property);
    auto index = table.intern(d.property, 0, Value::none());
    ASSERT_TRUE(index);
    EXPECT_EQ(table.operands()[*index].kind, d.kind);
    EXPECT_EQ(table.operands()[*index].words[0], d.flag);
  }
}

TEST(PaintOperandTable, AFullTableRefusesNewOperands) {
  // The second argument is the capacity, here two operands.
  PaintOperandTable table(convert, 2);
  EXPECT_EQ(table.intern(1, 0, Value::number(1)), 0u);
  EXPECT_EQ(table.intern(1, 0, Value::number(2)), 1u);
  EXPECT_EQ(table.intern(1, 0, Value::number(3)), std::nullopt);
  // Existing keys have to be searched before the capacity is checked, or a full table would refuse
  // values it already holds.
  EXPECT_EQ(table.intern(1, 0, Value::number(2)), 1u);  // an interned key still answers
}

TEST(LookupPaintOperand, AnswersAndRefusals) {
  PaintOperandLookup lookup;
  // Numbers are keyed by bit pattern, so 0.0 finds index 4 while -0.0 misses.
  lookup.numbers = {{std::bit_cast<std::uint64_t>(0.0), 4}, {std::bit_cast<std::uint64_t>(1.0), 5}};
  lookup.texts = {{"a", 6}, {"a long text past fourteen", 7}};
  PaintOperandLookup with_none = lookup;
  // none_index counts only while has_none is set; the plain lookup leaves it unset and so refuses
  // an empty optional.
  with_none.has_none = 1;
  with_none.none_index = 9;
  struct Case {
    const char* name;
    const PaintOperandLookup* table;
    std::uint32_t flags;
    Value key;
    CoreStatus status;
    // Refused cases leave this at 0, and the loop does not read it for them.
    std::uint32_t index = 0;
  };
  // The upper 16 bits of flags are passed on to the sink, so 0x00030000 arrives as 3. A nonzero
  // low byte refuses the lookup even though 0.0 is in the table.
  const Case cases[] = {
      {"zero", &lookup, 0x00030000, Value::number(0.0), CoreStatus::Success, 4},
      {"negative zero", &lookup, 0, Value::number(-0.0), CoreStatus::InvalidPlan},
      {"one", &lookup, 0, Value::number(1.0), CoreStatus::Success, 5},
      {"inline text", &lookup, 0, Value::text("a"), CoreStatus::Success, 6},
      {"shared text", &lookup, 0, Value::text("a long text past fourteen"), CoreStatus::Success, 7},
      {"a miss", &lookup, 0, Value::text("b"), CoreStatus::InvalidPlan},
      {"low flag byte", &lookup, 0x01, Value::number(0.0), CoreStatus::InvalidPlan},
      {"none without an operand", &lookup, 0, Value::none(), CoreStatus::InvalidPlan},
      {"none", &with_none, 0, Value::none(), CoreStatus::Success, 9},
      {"present optional", &with_none, 0, Value::some(Value::number(0.0)), CoreStatus::InvalidPlan},
      {"bool", &with_none, 0, Value::boolean(false), CoreStatus::InvalidPlan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own core and context, so no status can carry over from one case to the
    // next.
    CoreState core;
    CoreCallContext context{core, {}};
    std::optional<std::pair<std::uint32_t, std::uint16_t>> pushed;
    const CoreStatus status = lookup_paint_operand(*c.table, context, c.flags, c.key,
                                                   [&](std::uint32_t i, std::uint16_t f) {
                                                     pushed = {i, f};
                                                     return CoreStatus::Success;
                                                   });
    EXPECT_EQ(status, c.status);
    // A miss is returned to the caller but is not kept in the context, unlike the phase and sink
    // failures in the next test.
    EXPECT_FALSE(context.trapped());
    if (c.status == CoreStatus::Success) {
      ASSERT_TRUE(pushed);
      EXPECT_EQ(pushed->first, c.index);
      EXPECT_EQ(pushed->second, c.flags >> 16);
    } else {
      EXPECT_FALSE(pushed);
    }
  }
}

TEST(LookupPaintOperand, StickyStatusAndDemandPhases) {
  PaintOperandLookup lookup;
  lookup.numbers = {{std::bit_cast<std::uint64_t>(1.0), 0}};
  CoreState core;
  CoreCallContext context{core, {}};
  int pushes = 0;
  const ResolvedOperandSink sink = [&](std::uint32_t, std::uint16_t) {
    ++pushes;
    return CoreStatus::Success;
  };
  // A nonzero phase word makes the lookup fail before it reaches the sink, which is why pushes
  // stays at 0.
  core.demand.phase_word = 1;
  EXPECT_EQ(lookup_paint_operand(lookup, context, 0, Value::number(1), sink),
            CoreStatus::InvalidPhase);
  // Restoring the phase is not enough: the earlier status is still in the context and is returned
  // again.
  core.demand.phase_word = 0;
  EXPECT_EQ(lookup_paint_operand(lookup, context, 0, Value::number(1), sink),
            CoreStatus::InvalidPhase);  // sticky
  EXPECT_EQ(pushes, 0);
  // Clearing the trap by hand is what lets the next lookup run.
  context.trap = kNoTrap;
  EXPECT_EQ(lookup_paint_operand(lookup, context, 0, Value::number(1), sink), CoreStatus::Success);
  EXPECT_EQ(pushes, 1);
  // A refused append becomes the sticky status.
  EXPECT_EQ(lookup_paint_operand(
                lookup, context, 0, Value::number(1),
                [](std::uint32_t, std::uint16_t) { return CoreStatus::AllocationRefused; }),
            CoreStatus::AllocationRefused);
  // This sink would succeed, but the status left by the previous one is returned first and the
  // sink is not called.
  EXPECT_EQ(lookup_paint_operand(lookup, context, 0, Value::number(1), sink),
            CoreStatus::AllocationRefused);
  EXPECT_EQ(pushes, 1);
}

TEST(LookupPaintOperand, TheStoreSinkAppendsAResolvedValueForTheCurrentNode) {
  PaintOperandLookup lookup;
  lookup.texts = {{"wide", 7}};
  CoreState core;
  // The store sink needs a store to append to; the core without one, further down, shows the
  // refusal.
  core.store = std::make_shared<CoreStoreParts>();
  CoreCallContext context{core, {}};
  context.current_node = CoreId{3, 2};
  ASSERT_EQ(lookup_paint_operand(lookup, context, 0xABCD0000u, Value::text("wide"),
                                 store_operand_sink(context)),
            CoreStatus::Success);
  ASSERT_EQ(core.store->pending.size(), 1u);
  const PendingWrite& write = core.store->pending[0];
  EXPECT_EQ(write.kind, kWriteResolved);
  EXPECT_EQ(write.node, (CoreId{3, 2}));
  // The upper half of the flags sits above bit 32 and the operand index in the low word, so
  // 0xABCD0000 with index 7 gives 0xABCD00000007.
  EXPECT_EQ(write.payload, std::uint64_t{0xABCD} << 32 | 7);

  CoreState no_store;
  CoreCallContext bare{no_store, {}};
  // The sink's refusal is both returned and kept as the trap.
  EXPECT_EQ(lookup_paint_operand(lookup, bare, 0, Value::text("wide"), store_operand_sink(bare)),
            CoreStatus::AllocationRefused);
  EXPECT_EQ(bare.trap, static_cast<std::uint8_t>(CoreStatus::AllocationRefused));
}

TEST(LengthPair, Texts) {
  struct Case {
    std::string_view text;
    std::optional<LengthPair> expected;
  };
  // Kind 0 is a px length and kind 1 a percentage; a bare 0 counts as a length. With a single
  // part, count is 1 and the second stays at its default. Not-a-number, 1e40 (past the range of a
  // 32-bit float), a missing number, an unknown unit, a third part and blank text are all refused.
  const Case cases[] = {
      {"10px 20%", LengthPair{2, {0, 10}, {1, 20}}},
      {"\t10px\n\f 20%\r ", LengthPair{2, {0, 10}, {1, 20}}},
      {"3px", LengthPair{1, {0, 3}, {}}},
      {"50%", LengthPair{1, {1, 50}, {}}},
      {"0", LengthPair{1, {0, 0}, {}}},
      {"1px 2px 3px", std::nullopt},
      {"nan%", std::nullopt},
      {"1e40%", std::nullopt},
      {"%", std::nullopt},
      {"10zz", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_length_pair(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    // Past the assertion both sides agree on having a value, so an empty result here means that a
    // refusal was expected and met.
    if (!got) continue;
    EXPECT_EQ(got->count, c.expected->count);
    EXPECT_EQ(got->first.kind, c.expected->first.kind);
    EXPECT_EQ(got->first.value, c.expected->first.value);
    EXPECT_EQ(got->second.kind, c.expected->second.kind);
    EXPECT_EQ(got->second.value, c.expected->second.value);
  }
  // All five CSS white space characters are stripped from both ends, while the space inside stays.
  EXPECT_EQ(trim_css_whitespace("\t\n\f\r a b \r\f\n\t"), "a b");
  EXPECT_EQ(trim_css_whitespace("\v a"), "\v a");  // a vertical tab is not CSS white space
}

// Serves both kinds of record from maps keyed by property number, with copy_error to make a text
// read fail on demand.
class Properties final : public NodePropertyReader {
 public:
  std::map<std::uint16_t, std::string> texts;
  std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> flags;
  std::optional<std::string> copy_error;

  support::Result<std::optional<std::string>, std::string> text(std::uint16_t key) const override {
    auto at = texts.find(key);
    // An absent key is a success holding an empty optional and is tested before copy_error, so
    // only texts that are present can fail.
    if (at == texts.end()) return std::optional<std::string>{};
    if (copy_error) return support::Err<std::string>{*copy_error};
    return std::optional<std::string>{at->second};
  }
  std::optional<std::pair<std::uint8_t, std::uint8_t>> flag_record(
      std::uint16_t key) const override {
    auto at = flags.find(key);
    if (at == flags.end()) return std::nullopt;
    return at->second;
  }
};

TEST(DialogParts, ReadersAndTheirMessages) {
  Properties none;
  auto parts = read_dialog_parts(none);
  ASSERT_TRUE(parts.ok());
  // Without any property the readers fall back to these defaults instead of failing.
  EXPECT_EQ(parts.value(), (DialogParts{ClosedBy::CloseRequest, "", NavigationGrabber::Auto}));

  Properties set;
  // Key 61 feeds the closing rule, 72 the title, whose outer spaces are trimmed, and 266 the
  // grabber.
  set.texts = {{61, "any"}, {72, "  Sheet title  "}, {266, "hidden"}};
  parts = read_dialog_parts(set);
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts.value(), (DialogParts{ClosedBy::Any, "Sheet title", NavigationGrabber::Hidden}));

  struct Failure {
    std::map<std::uint16_t, std::string> texts;
    std::string_view message;
  };
  // Unlike the title, keywords are compared exactly: a capital letter or a leading space is
  // refused, and the closing message quotes the text as given.
  const Failure failures[] = {
      {{{61, "Any"}}, "closedby `Any` has no UIKit meaning; use none, closerequest or any"},
      {{{266, " visible"}}, "navigationGrabber needs visible, hidden or auto"},
      {{{266, "Visible"}}, "navigationGrabber needs visible, hidden or auto"},
  };
  for (const Failure& f : failures) {
    Properties p;
    p.texts = f.texts;
    auto answer = read_dialog_parts(p);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), f.message);
  }
  Properties broken;
  broken.texts = {{72, "x"}};
  // Key 72 is present, so the error is reached, and the reader must pass its message on unchanged.
  broken.copy_error = "the shared text could not be copied";
  auto answer = read_dialog_parts(broken);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the shared text could not be copied");
}

TEST(DialogParts, AlertParts) {
  Properties none;
  auto answer = read_alert_part(none);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), (AlertPartAnswer{false, 0, 0}));

  Properties message;
  message.texts = {{279, "message"}};
  // The second number of the pair becomes the last field of the answer only when the first is 1;
  // the pair {2, 1} below gives 0.
  message.flags = {{68, {1, 1}}};
  answer = read_alert_part(message);
  ASSERT_TRUE(answer.ok());
  // The middle field is the part's number: 2 for message here, 3 for actions below, and 0 when
  // there is no part.
  EXPECT_EQ(answer.value(), (AlertPartAnswer{true, 2, 1}));

  Properties other_tag;
  other_tag.texts = {{279, "actions"}};
  other_tag.flags = {{68, {2, 1}}};
  answer = read_alert_part(other_tag);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), (AlertPartAnswer{true, 3, 0}));

  Properties unknown;
  unknown.texts = {{279, "foo"}};
  answer = read_alert_part(unknown);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "alertPart `foo` is unknown; use the compiler's alert parts");
  // The parsers also work directly on a text, without a property reader.
  EXPECT_EQ(parse_alert_part("title").value(), AlertPart::Title);
  EXPECT_EQ(parse_closed_by("none").value(), ClosedBy::None);
}

}  // namespace
}  // namespace telso
