/*
 * Checks two formats: the reorder payload, a strict JSON array of four strings whose second may be
 * null, and the TLGL layout, a packed binary block. The reorder tests parse literals and compare
 * whole payloads, so a case pins the accepted spelling and the decoded value together. The TLGL
 * tests write a layout and read fields back at fixed offsets, so a change to one field's size
 * moves what follows it and fails here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "scene/reorder_payload.h"
#include "scene/tlgl_payload.h"
#include "support/base64.h"

namespace telso {
namespace {

// Takes the strings in the order of the JSON array; the struct keeps its optional second string
// last, hence the reordered initializer.
ReorderPayload payload(std::string first, std::optional<std::string> second, std::string third,
                       std::string fourth) {
  return {std::move(first), std::move(third), std::move(fourth), std::move(second)};
}

TEST(ReorderPayload, Accepted) {
  struct Case {
    std::string text;
    ReorderPayload want;
  };
  // Whitespace may stand between tokens, the string "null" is not the same as null, and the first
  // string may be empty. The pair D83D DE00 joins into one code point, U+1F600, which is four
  // bytes in UTF-8.
  const Case cases[] = {
      {R"(["a",null,"c","d"])", payload("a", std::nullopt, "c", "d")},
      {" \t[\r\n\"a\" ,\tnull ,\n\"c\"\r, \"d\" ]\n ", payload("a", std::nullopt, "c", "d")},
      {R"(["a","null","c","d"])", payload("a", "null", "c", "d")},
      {R"(["","b","c","d"])", payload("", "b", "c", "d")},
      {R"(["\"\/\\\b\f\n\r\t","\u00e9\uD83D\uDE00","c","d"])",
       payload("\"/\\\b\f\n\r\t", "\xC3\xA9\xF0\x9F\x98\x80", "c", "d")},
      {R"(["\u00E9","b","c","d"])", payload("\xC3\xA9", "b", "c", "d")},
  };
  for (const Case& c : cases) {
    const auto got = parse_reorder_payload(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ReorderPayload, Refused) {
  // The cases are C strings, so one holding a zero byte would be cut short there and test
  // something else.
  for (const char* text : {
           R"(["a","a","c","d"])",         // second equals first
           R"(["a",null,"","d"])",         // empty third
           R"(["a",null,"c",""])",         // empty fourth
           R"(["a",null,"c"])",            // three
           R"(["a",null,"c","d","e"])",    // five
           R"(["a",NULL,"c","d"])",        // null in another case
           R"(["a",nul,"c","d"])",         // shortened
           R"(["a",null,"c","d"]x)",       // bytes after the array
           R"(["\uDC00",null,"c","d"])",   // lone low surrogate
           R"(["\uD800x",null,"c","d"])",  // high surrogate alone
           R"(["\uD800\u0041",null,"c","d"])",
           R"(["\u12",null,"c","d"])",
           R"(["\q",null,"c","d"])",
           "[\"a\tb\",null,\"c\",\"d\"]",  // raw tab
           "[\"a\nb\",null,\"c\",\"d\"]",  // raw line feed
           "[\"\xC3\",null,\"c\",\"d\"]",  // cut UTF-8
           "[\"a\",null,\"c\",\"d",        // unterminated
           "",
       })
    EXPECT_FALSE(parse_reorder_payload(text)) << text;
}

TEST(ReorderPayload, Limit) {
  const std::string frame = R"(["a",null,"c",""])";  // 17 bytes without the fourth's text
  // 1024 - 17 = 1007 letters make the payload exactly 1024 bytes, the longest accepted; one more
  // letter makes it 1025.
  const std::string exact = R"(["a",null,"c",")" + std::string(1024 - frame.size(), 'd') + "\"]";
  ASSERT_EQ(exact.size(), 1024u);
  EXPECT_TRUE(parse_reorder_payload(exact));
  const std::string over = R"(["a",null,"c",")" + std::string(1025 - frame.size(), 'd') + "\"]";
  EXPECT_FALSE(parse_reorder_payload(over));
}

TEST(TlglPayload, HeaderOnly) {
  const std::string empty = write_tlgl({});
  // The length 16 has to be given because the header holds zero bytes, at which a plain literal
  // would end. Sixteen bytes are five groups of three and one left over, so base64 gives 6 x 4 =
  // 24 characters with two padding signs.
  EXPECT_EQ(empty, std::string("TLGL\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16));
  const std::string base64 = support::base64_encode(empty);
  EXPECT_EQ(base64.size(), 24u);
  EXPECT_TRUE(base64.ends_with("=="));
  EXPECT_EQ(support::base64_encode("abc"), "YWJj");
  EXPECT_EQ(support::base64_encode("ab"), "YWI=");
  EXPECT_EQ(support::base64_encode("a"), "YQ==");
}

TEST(TlglPayload, OneLineOneRunTwoGlyphs) {
  TlglLayout layout;
  layout.text = "hello";
  layout.style = 7;
  TlglRun run{.face = 2, .span_value_1 = 3, .span_value_2 = 0, .span_flags = 9, .glyphs = {}};
  // The id is above 65535. Truncation to 16 bits would leave 4464, so the two zero bytes checked
  // below show that it is replaced by 0 instead.
  run.glyphs.push_back(
      {.id = 70000, .x = 1.5f, .y = 2, .advance = 3, .cluster_start = 0, .cluster_end = 2});
  run.glyphs.push_back({.id = 42,
                        .x = 4,
                        .y = 2,
                        .advance = 3,
                        .cluster_start = std::uint64_t{1} << 33,
                        .cluster_end = std::uint64_t{1} << 34});
  // The braces copy run into the line, so its glyphs have to be added before this point.
  layout.lines.push_back(
      {.x = 0, .y = 1, .metric_1 = 12, .width = 30, .metric_2 = 4, .runs = {run}});
  const std::string bytes = write_tlgl(layout);
  ASSERT_EQ(bytes.size(), 106u);  // 16 + 5 + 24 + 17 + 2 x 22
  EXPECT_EQ(support::base64_encode(bytes).size(), 144u);
  // Fields are packed without padding, so a number can start at an odd offset such as 41; memcpy
  // reads it without needing alignment.
  auto u32_at = [&bytes](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(bytes[6], 7);
  EXPECT_EQ(u32_at(8), 1u);
  EXPECT_EQ(u32_at(12), 5u);
  EXPECT_EQ(bytes.substr(16, 5), "hello");
  EXPECT_EQ(u32_at(21 + 20), 1u);  // run count after the five floats
  // A line's fixed part is 24 bytes: five floats and the run count. A run's is 17: three 32-bit
  // values, a flag byte at 12 and the glyph count at 13. A glyph takes 22, with its cluster start
  // at 14 and its end at 18.
  const std::size_t run_at = 21 + 24;
  EXPECT_EQ(u32_at(run_at), 2u);
  EXPECT_EQ(bytes[run_at + 12], 9);
  EXPECT_EQ(u32_at(run_at + 13), 2u);
  const std::size_t glyph_at = run_at + 17;
  EXPECT_EQ(bytes[glyph_at], 0);  // 70000 does not fit 16 bits
  EXPECT_EQ(bytes[glyph_at + 1], 0);
  EXPECT_EQ(u32_at(glyph_at + 18), 2u);
  EXPECT_EQ(bytes[glyph_at + 22], 42);
  EXPECT_EQ(u32_at(glyph_at + 22 + 14), 0u);  // start past 32 bits
  EXPECT_EQ(u32_at(glyph_at + 22 + 18), 0u);  // end past 32 bits: the start
}

}  // namespace
}  // namespace telso
