/*
 * Checks the two steps that turn an HTTP body into a typed value. A JSON pointer is resolved
 * inside a parsed tree, and a decoder takes a plan, a fetch row, a type and raw bytes and gives a
 * value or nothing. The decoder test passes one good body first and then bodies that must each
 * give nothing.
 */
#include "engine/core-data/src/json_body_decoder.h"

#include <gtest/gtest.h>

#include "engine/core-data/tests/book_plan.h"

namespace telso {
namespace {

TEST(JsonPointer, NamesPartsOfTheTree) {
  auto json = parse_host_json(R"({"a":[10,{"b/c":1,"m~n":2}],"":3})");
  ASSERT_TRUE(json.has_value());
  struct Case {
    const char* pointer;
    std::optional<double> number;  // none: names nothing, or not a number
    bool found;
  };
  // "~1" reads as "/" and "~0" as "~", while "~2" is no escape and finds nothing. An array index
  // has no leading zero, so "01" fails where "0" works. "/" names the member with the empty key.
  const Case cases[] = {
      {"/a/0", 10, true},       {"/a/1/b~1c", 1, true}, {"/a/1/m~0n", 2, true}, {"/", 3, true},
      {"/a/2", {}, false},      {"/a/01", {}, false},   {"/a/-", {}, false},    {"a", {}, false},
      {"/a/1/m~2n", {}, false}, {"/a/0/x", {}, false},  {"", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    std::optional<HostJson> at = resolve_json_pointer(json->root(), c.pointer);
    EXPECT_EQ(at.has_value(), c.found);
    if (at && c.number) {
      EXPECT_EQ(at->as_number(), *c.number);
    }
  }
}

TEST(JsonBodyDecoder, ConvertsThePointedPartStrictly) {
  testing::BookPlan b;  // its fetch points at "/data", resource type: list of {id, title}
  const Plan& plan = b.built();
  auto decode = json_body_decoder();
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  auto ok = decode(plan, plan.fetches[b.fetch], b.items,
                   bytes(R"({"data":[{"id":1,"title":"a","extra":0}]})"), nullptr);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(value_equals_or_false(
      *ok, Value::list({Value::record({Value::number(1), Value::text("a")})})));
  // A missing field fails the whole body, while the undeclared "extra" above is merely left out of
  // the record.
  EXPECT_FALSE(
      decode(plan, plan.fetches[b.fetch], b.items, bytes(R"({"data":[{"id":1}]})"), nullptr));
  EXPECT_FALSE(decode(plan, plan.fetches[b.fetch], b.items, bytes(R"({"other":[]})"), nullptr));
  EXPECT_FALSE(decode(plan, plan.fetches[b.fetch], b.items, bytes("not json"), nullptr));
}

}  // namespace
}  // namespace telso
