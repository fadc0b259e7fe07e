/*
 * Checks how literals decode to typed node values, how a value list stays sorted, is shared and is
 * encoded, and how image source strings are classified. The tests share no state and call the
 * functions directly with small hand-made inputs.
 */
#include "engine/core/scene_delta/node_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace telso {
namespace {

PropertyLiteral number(double n) {
  PropertyLiteral l;
  l.kind = PropertyLiteral::Kind::Number;
  l.number = n;
  return l;
}

TEST(NodeValues, DecodeByDeclaredType) {
  // Answers a text literal as it is and prints the number of every other kind, so it never fails
  // by itself.
  const NodeTextConverter echo =
      [](const PropertyLiteral& l) -> support::Result<std::string, CoreStatus> {
    return l.kind == PropertyLiteral::Kind::Text ? l.text : std::to_string(l.number);
  };
  EXPECT_EQ(std::get<std::int64_t>(decode_node_value(2, number(-3), echo).value()), -3);
  // A fraction, the two non-finite cases, and 2^63, which is one more than the largest signed
  // 64-bit integer.
  for (double bad : {2.5, double{INFINITY}, double{NAN}, 9223372036854775808.0}) {
    EXPECT_EQ(decode_node_value(2, number(bad), echo).error(), CoreStatus::TypeMismatch) << bad;
  }
  // The lower bound is inclusive: -2^63 is exact as a double and equals INT64_MIN, while 2^63
  // above is refused.
  EXPECT_EQ(
      std::get<std::int64_t>(decode_node_value(2, number(-9223372036854775808.0), echo).value()),
      INT64_MIN);
  // A NaN with its own payload and sign must come out as the standard quiet NaN. The bytes are
  // compared because a NaN is unequal even to itself.
  const double odd_nan = -std::nan("7");
  const double canonical = std::get<double>(decode_node_value(3, number(odd_nan), echo).value());
  const double quiet = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(std::memcmp(&canonical, &quiet, sizeof quiet), 0);
  PropertyLiteral flag;
  flag.kind = PropertyLiteral::Kind::Flag;
  flag.flag = 1;
  EXPECT_TRUE(std::get<bool>(decode_node_value(1, flag, echo).value()));
  // A number is not taken for a flag, even when it is 1.
  EXPECT_EQ(decode_node_value(1, number(1), echo).error(), CoreStatus::TypeMismatch);
  PropertyLiteral text;
  text.kind = PropertyLiteral::Kind::Text;
  text.text = "hello";
  EXPECT_EQ(std::get<std::string>(decode_node_value(0, text, echo).value()), "hello");
  // The converter would have printed something for a flag, so this refusal comes from
  // decode_node_value.
  EXPECT_EQ(decode_node_value(0, flag, echo).error(), CoreStatus::TypeMismatch);
  EXPECT_EQ(decode_node_value(3, text, echo).error(), CoreStatus::TypeMismatch);
}

TEST(NodeValues, ValueListsStaySortedShareAndEncode) {
  const PoolRef<std::string> texts = SharedPool<std::string>::create();
  const auto text = [&](std::string t) {
    NodeValueEntry e;
    e.tag = 0;
    e.text = std::move(reserve_and_insert(texts, std::move(t))).value();
    return e;
  };
  const auto word = [](std::uint8_t tag, std::uint64_t w) {
    NodeValueEntry e;
    e.tag = tag;
    e.word = w;
    return e;
  };
  // The list starts as a null pointer, and the keys go in as 9, 3, 1 so that the order checks
  // below prove the sorting.
  std::shared_ptr<const NodeValueList> list;
  list = with_node_value(list, 9, word(2, 0x0102030405060708));
  list = with_node_value(list, 3, text("ab"));
  list = with_node_value(list, 1, word(1, 0x7f));
  ASSERT_EQ(list->entries().size(), 3u);
  EXPECT_EQ(list->entries()[0].key, 1);
  EXPECT_EQ(list->entries()[2].key, 9);
  // An equal value (a text equal by content) keeps the very list.
  EXPECT_EQ(with_node_value(list, 3, text("ab")), list);
  // Comparing the shared pointers tests identity: removing an absent key makes no new list.
  EXPECT_EQ(with_node_value(list, 4, std::nullopt), list);
  const auto removed = with_node_value(list, 3, std::nullopt);
  EXPECT_NE(removed, list);
  EXPECT_EQ(removed->find(3), nullptr);
  EXPECT_NE(list->find(3), nullptr);  // the old version is untouched
  EXPECT_FALSE(removed->equals(*list));
  EXPECT_TRUE(with_node_value(list, 3, text("ab"))->equals(*list));

  // 2 + 4 (byte) + 7 + 2 (text) + 11 (word)
  EXPECT_EQ(list->encoded_size(), 26u);
  // Numbers are stored low byte first. For key 3 that is 3, 0, then tag 0, then the length 2 as 2,
  // 0, 0, 0; the word 0x0102030405060708 begins with its 8.
  const std::vector<std::uint8_t> expected = {
      3, 0,                                    // count
      1, 0, 1, 0x7f,                           // key 1, a byte
      3, 0, 0, 2,    0, 0, 0, 'a', 'b',        // key 3, a text of 2 bytes
      9, 0, 2, 8,    7, 6, 5, 4,   3,   2, 1,  // key 9, a word
  };
  EXPECT_EQ(list->encode(), expected);
}

TEST(NodeValues, ImageSources) {
  // The added prefix shows in the result which part of the source reached the mapper: for
  // symbol:heart, only heart.
  const SymbolNameMapper mapper = [](std::string_view name) { return "sym." + std::string(name); };
  const std::array<std::uint32_t, 2> tint{0x112233ff, 0x445566ff};
  EXPECT_EQ(classify_image_source("https://example.org/a.png", mapper, tint).kind, 0);
  EXPECT_EQ(classify_image_source("http://example.org/a.png", mapper, tint).kind, 0);
  const ImageSourceClass symbol = classify_image_source("symbol:heart", mapper, tint);
  EXPECT_EQ(symbol.kind, 2);
  EXPECT_EQ(symbol.symbol, "sym.heart");
  EXPECT_EQ(symbol.tint, tint);
  EXPECT_EQ(classify_image_source("img/a.png", mapper, tint).kind, 1);
  // One slash is not enough for a web address, so this is classed like a relative path.
  EXPECT_EQ(classify_image_source("https:/x", mapper, tint).kind, 1);
  EXPECT_EQ(classify_image_source(std::nullopt, mapper, tint).kind, 255);
}

}  // namespace
}  // namespace telso
