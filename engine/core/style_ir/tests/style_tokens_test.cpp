/*
 * Drives a token, a parsed value or a literal through to a style target, and checks the setters
 * that store single computed fields. Each case of the first three tests calls one of the apply
 * functions with a Recorder as its target, then compares the returned status with the calls that
 * arrived. Refused cases expect an empty call list, so a refusal must be decided before the target
 * is touched. The setter test stands apart: it writes into a plain struct through member pointers
 * and reads the fields back.
 */
#include "engine/core/style_ir/style_tokens.h"

#include <gtest/gtest.h>

#include <bit>

#include "engine/core/style_ir/computed_setters.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace telso {
namespace {

// Records what the style code was asked to do.
class Recorder : public NodeStyleTarget {
 public:
  // Keeps only the key, kind and first word, so a difference in the second word or the small
  // payloads would not show up in these tests. It reports success every time, which means any
  // other status in a case comes from the code under test.
  CoreStatus apply(StyleKey key, const StyleValue& value) override {
    calls.push_back("apply " + std::to_string(key) + " kind " + std::to_string(value.kind) +
                    " first " + std::to_string(value.first));
    return CoreStatus::Success;
  }
  CoreStatus unset(StyleKey key) override {
    calls.push_back("unset " + std::to_string(key));
    return CoreStatus::Success;
  }
  std::vector<std::string> calls;
};

// The defaults describe an ordinary entry: no text and the accepted value class. Cases therefore
// spell out only what they vary, such as the class 4 that is refused below.
ParsedStyleValue parsed(std::uint8_t form, StyleValue value, std::string text = {},
                        std::uint8_t value_class = kStyleValueClass) {
  return {value_class, form, value, std::move(text)};
}

// Numbers are looked up by the 64 bits of the double and texts by exact spelling, so "Gap" misses
// an entry stored as "gap". The default entry serves a none token only: a boolean or a wrapped
// text is refused even when a default exists.
TEST(StyleTokens, LookupByNumberBitsTextAndDefault) {
  StyleTokenMaps maps;
  maps.numbers[std::bit_cast<std::uint64_t>(2.0)] = parsed(0, length_value(128));
  maps.texts["gap"] = parsed(0, length_value(256));
  // Gives positive zero an entry so that the -0.0 case proves something. The two compare equal as
  // doubles but differ in the sign bit, so the lookup for -0.0 must miss.
  maps.numbers[std::bit_cast<std::uint64_t>(0.0)] = parsed(0, length_value(1));
  struct Case {
    const char* name;
    Value token;
    bool with_default;
    CoreStatus status;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"number", Value::number(2.0), false, CoreStatus::Success, {"apply 1 kind 0 first 128"}},
      {"-0 is not 0's pattern", Value::number(-0.0), false, CoreStatus::InvalidPlan, {}},
      {"number missing", Value::number(3.0), false, CoreStatus::InvalidPlan, {}},
      {"text", Value::text("gap"), false, CoreStatus::Success, {"apply 1 kind 0 first 256"}},
      {"text missing", Value::text("Gap"), false, CoreStatus::InvalidPlan, {}},
      {"none without default", Value::none(), false, CoreStatus::InvalidPlan, {}},
      {"none takes default", Value::none(), true, CoreStatus::Success, {"unset 1"}},
      {"bool is no token", Value::boolean(true), true, CoreStatus::InvalidPlan, {}},
      {"some is no token", Value::some(Value::text("gap")), true, CoreStatus::InvalidPlan, {}},
  };
  for (const Case& c : cases) {
    StyleTokenMaps m = maps;
    // Form 1 unsets the key without applying its value, so a refused value can sit in the default
    // entry and the case still succeeds with "unset 1".
    if (c.with_default) m.default_entry = parsed(1, refused_value());
    Recorder target;
    std::vector<std::string> warnings;
    EXPECT_EQ(apply_style_token(m, c.token, {target, 1, "card", warnings}), c.status) << c.name;
    EXPECT_EQ(target.calls, c.calls) << c.name;
    EXPECT_TRUE(warnings.empty()) << c.name;
  }
}

// The form decides the outcome before the value matters. Form 0 applies and form 1 unsets; 2 and 9
// are refused; 10 and 200 unset and also add a warning made of the view name and the entry's text.
// A foreign value class is refused even with form 0.
TEST(StyleTokens, FormsAndClasses) {
  struct Case {
    ParsedStyleValue value;
    CoreStatus status;
    std::vector<std::string> calls;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {parsed(0, length_value(64)), CoreStatus::Success, {"apply 7 kind 0 first 64"}, {}},
      {parsed(1, length_value(64)), CoreStatus::Success, {"unset 7"}, {}},
      {parsed(2, length_value(64)), CoreStatus::InvalidPlan, {}, {}},
      {parsed(9, length_value(64)), CoreStatus::InvalidPlan, {}, {}},
      {parsed(10, length_value(64), "calc(1px)"),
       CoreStatus::Success,
       {"unset 7"},
       {"view card: calc(1px)"}},
      {parsed(200, length_value(64), "x"), CoreStatus::Success, {"unset 7"}, {"view card: x"}},
      {parsed(0, length_value(64), {}, 4), CoreStatus::InvalidPlan, {}, {}},
  };
  for (const Case& c : cases) {
    Recorder target;
    std::vector<std::string> warnings;
    // The unary plus promotes the 8-bit form to int, so a failure prints 10 rather than a control
    // character.
    EXPECT_EQ(apply_style_value(c.value, {target, 7, "card", warnings}), c.status) << +c.value.form;
    EXPECT_EQ(target.calls, c.calls) << +c.value.form;
    EXPECT_EQ(warnings, c.warnings) << +c.value.form;
  }
}

// Lengths are stored in 64ths of a pixel, so "12px" becomes 12 * 64 = 768. One optional wrapper is
// looked through here, unlike in token lookup, and none unsets the key. The negative length parses
// as text but is refused for key 1.
TEST(StyleTokens, LiteralsParseForTheirProperty) {
  struct Case {
    Value literal;
    CoreStatus status;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {Value::text("12px"), CoreStatus::Success, {"apply 1 kind 0 first 768"}},
      {Value::some(Value::text("12px")), CoreStatus::Success, {"apply 1 kind 0 first 768"}},
      {Value::text("-12px"), CoreStatus::InvalidPlan, {}},
      {Value::none(), CoreStatus::Success, {"unset 1"}},
      {Value::list({}), CoreStatus::InvalidPlan, {}},
  };
  for (const Case& c : cases) {
    Recorder target;
    std::vector<std::string> warnings;
    EXPECT_EQ(apply_style_literal(c.literal, {target, 1, "card", warnings}), c.status);
    EXPECT_EQ(target.calls, c.calls);
  }
}

struct Record {
  Wide16 wide;
  OptionalU32 packed;
  OptionalU32 count;
  OptionalU64 word;
  OptionalU64Flag flagged;
  Tagged64 tagged;
  std::uint8_t byte = 0;
  std::uint16_t half = 0;
  std::uint64_t full = 0;
};

// The fields share one record, so a setter that wrote past its own field would disturb a
// neighbour's expected value.
TEST(ComputedSetters, EachStoresIntoItsOwnField) {
  Record r;
  copy_wide<Record, &Record::wide>(Wide16{{1, 2}}, r);
  // The high half is the presence word and the low half the number, so this stores {1, 7}.
  set_packed_u32<Record, &Record::packed>(r, 0x0000'0001'0000'0007);
  set_optional_u32<Record, &Record::count>(r, 9);
  set_optional_u64<Record, &Record::word>(r, 1ull << 40);
  set_flagged_u64<Record, &Record::flagged>(r, 5);
  set_tagged_u64<Record, &Record::tagged>(r, 6);
  // Plain setters narrow to the field's width: 0x1FF keeps its low eight bits, 0xFF, and 0x1'FFFF
  // below keeps 0xFFFF.
  set_plain<Record, std::uint8_t, &Record::byte>(r, 0x1FF);
  set_plain<Record, std::uint16_t, &Record::half>(r, 0x1'FFFF);
  set_plain<Record, std::uint64_t, &Record::full>(r, ~0ull);
  EXPECT_EQ(r.wide, (Wide16{{1, 2}}));
  EXPECT_EQ(r.packed, (OptionalU32{1, 7}));
  EXPECT_EQ(r.count, (OptionalU32{1, 9}));
  EXPECT_EQ(r.word, (OptionalU64{1, 1ull << 40}));
  EXPECT_EQ(r.flagged, (OptionalU64Flag{1, 5}));
  EXPECT_EQ(r.tagged, (Tagged64{2, 6}));
  EXPECT_EQ(r.byte, 0xFF);
  EXPECT_EQ(r.half, 0xFFFF);
  EXPECT_EQ(r.full, ~0ull);

  // A packed payload without a high half is absent but keeps its low half.
  set_packed_u32<Record, &Record::packed>(r, 7);
  EXPECT_EQ(r.packed, (OptionalU32{0, 7}));
  // Clearing resets the tag or presence word whatever argument is passed, and must leave other
  // fields such as count alone.
  clear_tagged<Record, &Record::tagged>(r, 123);
  clear_flagged<Record, &Record::flagged>(r, 123);
  EXPECT_EQ(r.tagged.tag, 0u);
  EXPECT_EQ(r.flagged.present, 0u);
  EXPECT_EQ(r.count, (OptionalU32{1, 9}));
}

}  // namespace
}  // namespace telso
