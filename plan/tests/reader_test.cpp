/*
 * Checks how plan bytes are read, from single integers up to the string pool, and how each step
 * refuses bad input. Most inputs are built by hand with u32le and pool_bytes, then read through a
 * Reader, whose position shows what was consumed. TableReader wraps a Reader and remembers its
 * first error. The last test covers fixed facts about the tables, looked up by table id.
 */
#include "plan/reader.h"

#include <gtest/gtest.h>

#include "plan/string_pool.h"
#include "plan/tables.h"

namespace telso {
namespace {

using E = PlanError;

// Puts the low byte first, so u32le(3) gives 3, 0, 0, 0; each cast keeps only the lowest eight
// bits.
std::vector<uint8_t> u32le(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(Reader, ShortReadFailsAndKeepsPosition) {
  const uint8_t bytes[] = {1, 2, 3};
  Reader r(bytes, 3);
  auto v = r.read_u32();
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), PlanError(E::Truncated{4, 3}));
  EXPECT_EQ(r.position(), 0u);
  // The failed read took nothing, so this one starts at byte 0 and joins 1 and 2 into 0x0201. One
  // byte is then left, which is the 1 in the next error.
  EXPECT_EQ(*r.read_u16(), 0x0201);
  EXPECT_EQ(r.read_u64().error(), PlanError(E::Truncated{8, 1}));
}

TEST(Reader, CountLimits) {
  // A count equal to the limit passes when that many bytes follow.
  std::vector<uint8_t> big = u32le(kMaxCount);
  big.resize(4 + kMaxCount);
  Reader ok(big);
  EXPECT_EQ(*ok.read_count(), kMaxCount);

  // As many bytes follow as the count claims, so only the limit itself can refuse it.
  std::vector<uint8_t> over = u32le(kMaxCount + 1);
  over.resize(4 + kMaxCount + 1);
  Reader r(over);
  EXPECT_EQ(r.read_count().error(), PlanError(E::BadCount{kMaxCount + 1}));

  // The count claims 3 but one byte follows. That is BadCount rather than Truncated, and the
  // position goes back before the count.
  std::vector<uint8_t> small = u32le(3);
  small.push_back(0);
  Reader s(small);
  EXPECT_EQ(s.read_count().error(), PlanError(E::BadCount{3}));
  EXPECT_EQ(s.position(), 0u);
}

TEST(Reader, TextsAndBlobs) {
  // Both readers get the same bytes. They differ on purpose: an empty string is fine but an empty
  // blob is BadCount{0}, and only strings are checked for UTF-8.
  struct Case {
    std::vector<uint8_t> bytes;
    std::optional<PlanError> str_error;
    std::optional<PlanError> blob_error;
  };
  const Case cases[] = {
      {{2, 0, 0, 0, 'h', 'i'}, std::nullopt, std::nullopt},
      {{0, 0, 0, 0}, std::nullopt, PlanError(E::BadCount{0})},
      {{2, 0, 0, 0, 0xC3, 0x28}, PlanError(E::BadUtf8{}), std::nullopt},
      {{3, 0, 0, 0, 0xED, 0xA0, 0x80}, PlanError(E::BadUtf8{}), std::nullopt},  // surrogate
      {{2, 0, 0, 0, 0xC0, 0x80}, PlanError(E::BadUtf8{}), std::nullopt},        // overlong
      {{2, 0, 0}, PlanError(E::Truncated{4, 3}), PlanError(E::Truncated{4, 3})},
  };
  for (const auto& c : cases) {
    Reader a(c.bytes);
    auto s = a.read_string();
    EXPECT_EQ(s.ok(), !c.str_error);
    if (c.str_error) {
      EXPECT_EQ(s.error(), *c.str_error);
    }
    Reader b(c.bytes);
    auto blob = b.read_blob();
    EXPECT_EQ(blob.ok(), !c.blob_error);
    if (c.blob_error) {
      EXPECT_EQ(blob.error(), *c.blob_error);
    }
  }
}

TEST(Reader, LongTextsUseTheSameUtf8Rules) {
  // A three-byte character follows 100 plain letters, whole in one text and cut to two bytes in
  // the other, so a check that covered only the start of a long text would miss the fault.
  std::string good(100, 'a');
  good += "\xE2\x82\xAC";
  std::string bad(100, 'a');
  bad += "\xE2\x82";
  for (const auto& [text, ok] : {std::pair{good, true}, std::pair{bad, false}}) {
    std::vector<uint8_t> bytes = u32le(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    Reader r(bytes);
    EXPECT_EQ(r.read_str().ok(), ok);
  }
}

TEST(TableReader, FirstErrorSticks) {
  const uint8_t bytes[] = {7, 1};
  TableReader t(Reader(bytes, 2));
  EXPECT_EQ(t.sticky_u8(), 7);
  // Four bytes are needed and one is left. The error is stored and the call returns 0, so callers
  // must look at failed() to tell this from a real zero.
  EXPECT_EQ(t.sticky_u32(), 0u);
  ASSERT_TRUE(t.failed());
  EXPECT_EQ(*t.pending(), PlanError(E::Truncated{4, 1}));
  EXPECT_EQ(t.sticky_u8(), 0);  // the byte that is left is not read
  EXPECT_EQ(t.reader().position(), 1u);
  t.sticky_fail(E::BadMagic{});
  EXPECT_EQ(*t.pending(), PlanError(E::Truncated{4, 1}));
}

// Lays out the count, then each text as its length and bytes. The single text "abc" gives 1, 0, 0,
// 0, 3, 0, 0, 0 and the three letters.
std::vector<uint8_t> pool_bytes(const std::vector<std::string>& texts) {
  std::vector<uint8_t> out = u32le(static_cast<uint32_t>(texts.size()));
  for (const auto& t : texts) {
    auto len = u32le(static_cast<uint32_t>(t.size()));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

TEST(StringPool, ReadsAndLooksUp) {
  auto bytes = pool_bytes({"alpha", "", "\xC3\xA9t\xC3\xA9"});
  Reader r(bytes);
  auto pool = read_string_pool(r);
  ASSERT_TRUE(pool.ok()) << pool.error();
  EXPECT_EQ(pool->count(), 3u);
  EXPECT_EQ(*lookup_string(*pool, 0), "alpha");
  EXPECT_EQ(*lookup_string(*pool, 1), "");
  EXPECT_EQ(plan_string(*pool, 2), "\xC3\xA9t\xC3\xA9");
  // An id past the end gives an empty result here, while plan_string stops the process for it, as
  // the death test shows.
  EXPECT_FALSE(lookup_string(*pool, 3));
}

TEST(StringPool, Refusals) {
  auto none = pool_bytes({});
  Reader empty_count(none);
  EXPECT_EQ(read_string_pool(empty_count).error(), PlanError(E::BadCount{0}));
  auto bad = pool_bytes({"ok", "\xFF"});
  Reader bad_text(bad);
  EXPECT_EQ(read_string_pool(bad_text).error(), PlanError(E::BadUtf8{}));
  // Dropping the last byte leaves three of the four bytes of "defg", so its length 4 is refused as
  // a count that cannot fit.
  auto cut = pool_bytes({"abc", "defg"});
  cut.pop_back();
  Reader truncated(cut);
  EXPECT_EQ(read_string_pool(truncated).error(), PlanError(E::BadCount{4}));
}

TEST(StringPoolDeathTest, UnknownIdStops) {
  auto pool = StringPool::from_texts({"a", "b"});
  EXPECT_DEATH((void)plan_string(pool, 2), "string id 2 of 2");
}

TEST(Tables, NamesAndDigests) {
  EXPECT_EQ(plan_table_name(0), "types");
  EXPECT_EQ(plan_table_name(28), "nodes");
  EXPECT_EQ(plan_table_name(59), "resource_pages");
  // Id 60 comes right after the last named table and gets a fallback name and a zero digest
  // instead of a failure.
  EXPECT_EQ(plan_table_name(60), "unknown");
  EXPECT_EQ(table_digest(60), 0u);
  EXPECT_NE(table_digest(46), table_digest(47));
  EXPECT_EQ(plan_table_row_bytes(8), 69u);
}

}  // namespace
}  // namespace telso
