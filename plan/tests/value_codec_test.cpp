/*
 * Checks that values survive encoding to bytes and decoding back, and that malformed bytes are
 * refused with an exact error. The helpers build wire bytes by hand, so the decoder is tested
 * against a fixed layout and not just against the encoder: a tag byte, then little-endian counts
 * or number bits where the kind needs them. The last tests compare payloads to see when equal
 * small values come to share one block within a decode.
 */
#include "plan/value_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace telso {
namespace {

using E = PlanError;
using Bytes = std::vector<uint8_t>;

// Tag 5 wraps the one value that follows, so n such bytes put inner at depth n.
Bytes some_chain(int n, Bytes inner) {
  Bytes out(n, 5);
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

Bytes list_chain(int n, Bytes inner) {
  Bytes out;
  // Tag 6 with a count of 1, low byte first: each round opens a list whose only item is whatever
  // comes next.
  for (int i = 0; i < n; ++i) out.insert(out.end(), {6, 1, 0, 0, 0});
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

Bytes number(double d) {
  Bytes out = {0};
  // Copies the bits unchanged, so NaN and infinity can be put on the wire for the refusal cases.
  uint64_t bits = std::bit_cast<uint64_t>(d);
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
  return out;
}

TEST(ValueCodec, RoundTripsEveryKind) {
  const Value values[] = {
      Value::number(1.5),
      Value::number(-0.0),
      Value::boolean(true),
      Value::boolean(false),
      Value::text(""),
      Value::text("short"),
      Value::text("a text longer than twenty-four bytes"),
      Value::text("\xF0\x9F\x98\x80 emoji"),
      Value::unit(),
      Value::none(),
      Value::some(Value::some(Value::number(3))),
      Value::list({}),
      Value::record({Value::text("x"), Value::list({Value::none(), Value::unit()})}),
  };
  for (const Value& v : values) {
    Bytes wire = encode_value_bytes(v);
    auto back = decode_value_whole(wire);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(value_eq(v, *back));
    EXPECT_EQ(back->kind(), v.kind());
    // value_eq takes 0.0 and -0.0 as equal, so only this byte comparison shows that the sign of
    // zero was kept.
    EXPECT_EQ(encode_value_bytes(*back), wire);
  }
}

TEST(ValueCodec, Decodes) {
  auto t = decode_value_whole(Bytes{1, 7});
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->as_bool());
  EXPECT_FALSE(decode_value_whole(Bytes{1, 0})->as_bool());
  // Fourteen bytes is the longest text held inline; the next one, with 15, needs a shared block.
  auto s14 = decode_value_whole(
      Bytes{2, 14, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'});
  EXPECT_EQ(s14->kind(), Value::Kind::InlineText);
  Bytes s15 = {2, 15, 0, 0, 0};
  s15.resize(s15.size() + 15, 'z');
  EXPECT_EQ(decode_value_whole(s15)->kind(), Value::Kind::SharedText);
  // The outermost value has depth 0, so 64 wrappers put the last value at depth 64, the deepest
  // accepted.
  EXPECT_TRUE(decode_value_whole(some_chain(64, {3})).ok());
  EXPECT_TRUE(decode_value_whole(list_chain(64, {6, 0, 0, 0, 0})).ok());  // empty list at 64
}

TEST(ValueCodec, Refusals) {
  // The count of 3 is within the 18 bytes that follow, so the refusal comes from the missing tag
  // of the third item and not from BadCount, which the case with 9 items over one byte gets.
  Bytes short_list = {6, 3, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    auto n = number(i);
    short_list.insert(short_list.end(), n.begin(), n.end());
  }
  struct Case {
    const char* what;
    Bytes bytes;
    PlanError error;
  };
  const Case cases[] = {
      {"empty", {}, E::Truncated{1, 0}},
      {"tag 8", {8}, E::UnknownValueTag{8}},
      {"infinity", number(std::numeric_limits<double>::infinity()), E::NonFiniteValue{}},
      {"nan", number(std::nan("")), E::NonFiniteValue{}},
      {"cut number", {0, 1, 2}, E::Truncated{8, 2}},
      {"65 somes", some_chain(65, {3}), E::ValueTooDeep{}},
      {"list at depth 64 holding a number", list_chain(65, number(1)), E::ValueTooDeep{}},
      {"nan inside list", list_chain(1, number(NAN)), E::NonFiniteValue{}},
      {"short list", short_list, E::Truncated{1, 0}},
      {"count past bytes", {7, 9, 0, 0, 0, 3}, E::BadCount{9}},
      {"bad utf8", {2, 1, 0, 0, 0, 0xFF}, E::BadUtf8{}},
      {"trailing", {3, 0}, E::TrailingBytes{1}},
  };
  for (const auto& c : cases) {
    auto v = decode_value_whole(c.bytes);
    ASSERT_FALSE(v.ok()) << c.what;
    EXPECT_EQ(v.error(), c.error) << c.what << ": " << v.error();
  }
}

TEST(ValueCodec, SharesRepeatedTextsAndSmallListsAfterSixtyFour) {
  Bytes texts = {6, 100, 0, 0, 0};
  Bytes records = {6, 100, 0, 0, 0};
  for (int i = 0; i < 100; ++i) {
    texts.insert(texts.end(), {2, 20, 0, 0, 0});
    texts.resize(texts.size() + 20, 'q');
    records.insert(records.end(), {7, 0, 0, 0, 0});
  }
  auto t = decode_value_whole(texts);
  ASSERT_TRUE(t.ok());
  auto ti = t->items();
  // Items 61 and 62 still have blocks of their own; from item 64 on, every equal text reuses the
  // block of item 63.
  EXPECT_NE(ti[61].payload(), ti[62].payload());
  for (int i = 64; i < 100; ++i) EXPECT_EQ(ti[i].payload(), ti[63].payload()) << i;

  auto r = decode_value_whole(records);
  ASSERT_TRUE(r.ok());
  auto ri = r->items();
  for (int i = 64; i < 100; ++i) EXPECT_EQ(ri[i].payload(), ri[63].payload()) << i;
  EXPECT_NE(ri[10].payload(), ri[11].payload());

  // Texts of 25 bytes or more are never shared.
  Bytes long_texts = {6, 80, 0, 0, 0};
  for (int i = 0; i < 80; ++i) {
    long_texts.insert(long_texts.end(), {2, 25, 0, 0, 0});
    long_texts.resize(long_texts.size() + 25, 'w');
  }
  auto l = decode_value_whole(long_texts);
  ASSERT_TRUE(l.ok());
  EXPECT_NE(l->items()[78].payload(), l->items()[79].payload());
}

TEST(ValueCodec, SharingKeepsListsAndRecordsApart) {
  // 70 empty lists then 70 empty records: each keeps its own kind.
  Bytes bytes = {6, 140, 0, 0, 0};
  // Sharing is already on when the first record arrives at index 70, so matching by emptiness
  // alone would turn records into lists.
  for (int i = 0; i < 70; ++i) bytes.insert(bytes.end(), {6, 0, 0, 0, 0});
  for (int i = 0; i < 70; ++i) bytes.insert(bytes.end(), {7, 0, 0, 0, 0});
  auto v = decode_value_whole(bytes);
  ASSERT_TRUE(v.ok());
  for (int i = 0; i < 70; ++i) EXPECT_TRUE(v->items()[i].is_list());
  for (int i = 70; i < 140; ++i) EXPECT_TRUE(v->items()[i].is_record());
  EXPECT_EQ(encode_value_bytes(*v), bytes);
}

}  // namespace
}  // namespace telso
