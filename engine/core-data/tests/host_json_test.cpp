/*
 * Checks the compact JSON reader and the conversion of its trees into plan values. Reading is
 * tested twice, against a table of texts with expected trees and against a plain reader on random
 * texts; both readers must refuse the same texts and agree on the rest. The conversion tests build
 * their types with BookPlan, parse a JSON text and pass its root to a strict and a lenient form.
 * The strict form refuses a missing field, and the lenient one fills in a default.
 */
#include "engine/core-data/src/host_facts/host_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>

#include "engine/core-data/tests/book_plan.h"
#include "engine/core-data/tests/plain_host_json.h"
#include "plan/value_type.h"

namespace telso {
namespace {

using testing::PlainHostJson;

// This and the next five functions build expected trees in the plain reader's form, which keeps
// the case tables short.
PlainHostJson null() {
  return PlainHostJson{PlainHostJson::Null{}};
}
PlainHostJson num(double d) {
  return PlainHostJson{d};
}
PlainHostJson boolean(bool b) {
  return PlainHostJson{b};
}
PlainHostJson str(std::string_view s) {
  return PlainHostJson{std::string(s)};
}
PlainHostJson arr(PlainHostJson::Array items) {
  return PlainHostJson{std::move(items)};
}
PlainHostJson obj(PlainHostJson::Object members) {
  return PlainHostJson{std::move(members)};
}

// Two levels give "[[]]".
std::string nested_arrays(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(ParseHostJson, ReadsTreesAndRefusesWhatTheGrammarRefuses) {
  struct Case {
    std::string text;
    std::optional<PlainHostJson> expected;
  };
  const Case cases[] = {
      {" {\"a\": [1, true, null]} \n", obj({{"a", arr({num(1), boolean(true), null()})}})},
      {"{\"a\":1} x", std::nullopt},
      {"[1,]", std::nullopt},
      {"{}", obj({})},
      {"[]", arr({})},
      {"{\"a\":1,}", std::nullopt},
      {"{\"a\" 1}", std::nullopt},
      {"{1:2}", std::nullopt},
      {"{\"a\":1,\"a\":2}", obj({{"a", num(2)}})},
      {"{\"b\":1,\"a\":2}", obj({{"a", num(2)}, {"b", num(1)}})},
      {"{\"b\":1,\"a\":2,\"b\":[3],\"\\u0061\":{}}", obj({{"a", obj({})}, {"b", arr({num(3)})}})},
      {"{\"\xc3\xa9\":1,\"z\":2}", obj({{"\xc3\xa9", num(1)}, {"z", num(2)}})},
      {"\"a\tb\"", std::nullopt},
      {"\"a\\tb\"", str("a\tb")},
      {"\"\\n\\r\\b\\f\\/\\\\\\\"\"", str("\n\r\b\f/\\\"")},
      {"\"\\x\"", std::nullopt},
      {"\"\\u00e9\"", str("\xc3\xa9")},
      {"\"\\uD83D\\uDE00\"", str("\xf0\x9f\x98\x80")},
      {"\"\\uD83D\"", std::nullopt},
      {"\"\\uD83Dx\"", std::nullopt},
      {"\"\\uDE00\"", std::nullopt},
      {"\"\\uD83D\\u0041\"", std::nullopt},
      {"\"\\u12\"", std::nullopt},
      {"\"\xc3\xa9\"", str("\xc3\xa9")},
      {"\"\xc3\"", std::nullopt},
      {"\"\xed\xa0\x80\"", std::nullopt},  // an encoded surrogate
      {"\"abc", std::nullopt},
      {"0.5", num(0.5)},
      {"-0.5e1", num(-5)},
      {"1E+2", num(100)},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"-", std::nullopt},
      {".5", std::nullopt},
      {"01", std::nullopt},
      {"1.", std::nullopt},
      {"1e", std::nullopt},
      {"18446744073709551617", num(18446744073709551617.0)},
      {"tru", std::nullopt},
      {"nul", std::nullopt},
      {"falsey", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {nested_arrays(33),
       [] {
         PlainHostJson inner = arr({});
         // Wraps the empty array 32 times, which makes 33 levels, the deepest nesting accepted.
         // The next case has 34 and is refused.
         for (int i = 0; i < 32; ++i) inner = arr({inner});
         return std::optional<PlainHostJson>(inner);
       }()},
      {nested_arrays(34), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto json = parse_host_json(c.text);
    // Must stop the test on a mismatch, because the expected tree is read right below.
    ASSERT_EQ(json.has_value(), c.expected.has_value());
    if (json) {
      EXPECT_TRUE(testing::same_tree(json->root(), *c.expected));
    }
    // The plain reader agrees, tree for tree.
    EXPECT_EQ(testing::read_plain_host_json(c.text), c.expected);
  }
}

// Texts made at random (nested values, escapes, repeated and unordered keys,
// numbers of every form) and damaged at random: the compact reader refuses
// what the plain one refuses and reads the same tree from the rest.
TEST(ParseHostJson, TheCompactTreeEqualsThePlainOne) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 random(58);
  // Gives 0 to n - 1; n must not be 0.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* atoms[] = {"null",         "true",
                         "false",        "0",
                         "-0.5e3",       "12.25",
                         "1e308",        "\"\"",
                         "\"a\\u00e9\"", "\"\\uD83D\\uDE00\"",
                         "\"\\n\\t\"",   "\"\xc3\xa9x\""};
  // The first and third keys spell the same name, so repeated keys turn up both plain and through
  // an escape.
  const char* keys[] = {"\"a\"", "\"b\"", "\"\\u0061\"", "\"ab\"", "\"\"", "\"z\""};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // From depth 5 on only atoms are made, which ends the recursion. Above that, 0 and 1 pick an
    // atom, 2 an array and 3 an object, so half the values are atoms.
    const std::size_t what = depth > 4 ? 0 : pick(4);
    if (what < 2) return atoms[pick(std::size(atoms))];
    std::string out(1, what == 2 ? '[' : '{');
    const std::size_t n = pick(5);
    for (std::size_t i = 0; i < n; ++i) {
      // About one comma in eight gets spaces around it.
      if (i) out += pick(8) == 0 ? " , " : ",";
      if (what == 3) out += std::string(keys[pick(std::size(keys))]) + ":";
      out += value(depth + 1);
    }
    return out + (what == 2 ? ']' : '}');
  };
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = value(0);
    // Erasing from a position without a length drops everything behind it too, so this third of
    // the texts is cut short, possibly to nothing. Rounds divisible by 3 stay whole.
    if (round % 3 == 1 && !text.empty()) text.erase(pick(text.size()));
    // Overwrites one byte with one of twelve, the literal's closing zero byte included. Most of
    // them are JSON punctuation, which tends to break the structure.
    if (round % 3 == 2 && !text.empty()) text[pick(text.size())] = "{}[],:\"\\ x1"[pick(12)];
    SCOPED_TRACE(text);
    auto json = parse_host_json(text);
    auto plain = testing::read_plain_host_json(text);
    ASSERT_EQ(json.has_value(), plain.has_value());
    if (json) {
      ++read;
      ASSERT_TRUE(testing::same_tree(json->root(), *plain));
    }
  }
  // Guards against a run in which nearly everything is refused and little is compared. Just 1000
  // of the 3000 texts are left whole, so some damaged ones must have been read as well.
  EXPECT_GT(read, 1000);
}

// The activities sample's member added to a read object: in key order, in
// place of a member of that key, the rest of the tree kept.
TEST(ParseHostJson, AMemberIsSetInTheRootObject) {
  auto json = parse_host_json("{\"list\":[{\"title\":\"a title\"}],\"b\":true}");
  ASSERT_TRUE(json.has_value());
  // The new key is placed between "b" and "list", not at the end.
  HostJsonDocument added = json->with_member("linked", true);
  EXPECT_TRUE(
      testing::same_tree(added.root(), obj({{"b", boolean(true)},
                                            {"linked", boolean(true)},
                                            {"list", arr({obj({{"title", str("a title")}})})}})));
  // Starts from the document that already has "linked", so both changes must show. "b" keeps its
  // place and gets a new value.
  HostJsonDocument replaced = added.with_member("b", false);
  EXPECT_TRUE(testing::same_tree(replaced.root(),
                                 obj({{"b", boolean(false)},
                                      {"linked", boolean(true)},
                                      {"list", arr({obj({{"title", str("a title")}})})}})));
  // The document it came from is unchanged.
  EXPECT_EQ(json->root().size(), 2u);
}

// The types the conversion tests share, one or more for each kind. The plan is finished at the end
// of the constructor; a test that adds types later must call built() again.
struct Types {
  Types() {
    number = b.number;
    text = b.text_type;
    boolean = b.type(TypeKind::Bool, "Bool");
    unit = b.type(TypeKind::Unit, "Unit");
    point = b.record("Point", {{"x", number}, {"y", number}});
    pair = b.list("Pair", number);
    // Pair accepts at most two items. Numbers keeps its maximum of 0, and three items pass.
    b.plan.list_maxima[pair].maximum = 2;
    numbers = b.list("Numbers", number);
    optional = b.type(TypeKind::Option, "Maybe");
    b.plan.types[optional].elem = number;
    // No element type is set here, and converting 5 to it must fail.
    bare_optional = b.type(TypeKind::Option, "Bare");
    colour = b.type(TypeKind::Text, "Colour");
    // A text type with fields admits only their names as values. The range is taken before the two
    // pushes so that it starts at "light", which is also the default when the text is missing.
    b.plan.types[colour].fields = RowRange{static_cast<std::uint32_t>(b.plan.fields.size()), 2};
    b.plan.fields.push_back(FieldRow{b.text("light"), unit});
    b.plan.fields.push_back(FieldRow{b.text("dark"), unit});
    nested = b.record("Nested", {{"p", point}, {"c", colour}, {"o", optional}, {"l", numbers}});
    b.built();
  }
  testing::BookPlan b;
  std::uint32_t number, text, boolean, unit, point, pair, numbers, optional, bare_optional, colour,
      nested;
};

Value rec(std::vector<Value> v) {
  return Value::record(std::move(v));
}

// Both forms refuse a value of the wrong kind, a text that is not admitted and a list past its
// maximum. They differ on what is missing: {"x":1} as a Point fails in the strict form and gives
// (1, 0) in the lenient one. Members the type does not know, such as "z", are skipped by both.
TEST(JsonToValue, StrictAndLenientConversionsByType) {
  Types t;
  const Plan& plan = t.b.plan;
  struct Case {
    const char* name;
    std::uint32_t type;
    std::optional<std::string> json;  // none: absent
    std::optional<Value> strict;
    std::optional<Value> lenient;
  };
  const Case cases[] = {
      {"number", t.number, "3", Value::number(3), Value::number(3)},
      {"number from text", t.number, "\"3\"", std::nullopt, std::nullopt},
      {"bool", t.boolean, "true", Value::boolean(true), Value::boolean(true)},
      {"text", t.text, "\"hi\"", Value::text("hi"), Value::text("hi")},
      {"admitted text", t.colour, "\"dark\"", Value::text("dark"), Value::text("dark")},
      {"text not admitted", t.colour, "\"red\"", std::nullopt, std::nullopt},
      {"unit", t.unit, "null", Value::unit(), Value::unit()},
      {"unit from 0", t.unit, "0", std::nullopt, std::nullopt},
      {"optional null", t.optional, "null", Value::none(), Value::none()},
      {"optional 5", t.optional, "5", Value::some(Value::number(5)), Value::some(Value::number(5))},
      {"optional without element", t.bare_optional, "5", std::nullopt, std::nullopt},
      {"full record", t.point, "{\"x\":1,\"y\":2,\"z\":3}",
       rec({Value::number(1), Value::number(2)}), rec({Value::number(1), Value::number(2)})},
      {"missing field", t.point, "{\"x\":1}", std::nullopt,
       rec({Value::number(1), Value::number(0)})},
      {"record from array", t.point, "[1,2]", std::nullopt, std::nullopt},
      {"list within maximum", t.pair, "[1,2]", Value::list({Value::number(1), Value::number(2)}),
       Value::list({Value::number(1), Value::number(2)})},
      {"list past maximum", t.pair, "[1,2,3]", std::nullopt, std::nullopt},
      {"list without maximum", t.numbers, "[1,2,3]",
       Value::list({Value::number(1), Value::number(2), Value::number(3)}),
       Value::list({Value::number(1), Value::number(2), Value::number(3)})},
      {"list item of another kind", t.numbers, "[1,\"2\"]", std::nullopt, std::nullopt},
      {"nested missing fields", t.nested, "{\"p\":{\"y\":4}}", std::nullopt,
       rec({rec({Value::number(0), Value::number(4)}), Value::text("light"), Value::none(),
            Value::list({})})},
      {"absent json", t.nested, std::nullopt, std::nullopt,
       rec({rec({Value::number(0), Value::number(0)}), Value::text("light"), Value::none(),
            Value::list({})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the branch so that the document and its root are still there for the
    // lenient conversion below.
    std::optional<HostJsonDocument> json;
    std::optional<HostJson> root;
    if (c.json) {
      json = parse_host_json(*c.json);
      ASSERT_TRUE(json.has_value());
      root = json->root();
      auto strict = json_to_value(plan, c.type, *root);
      ASSERT_EQ(strict.has_value(), c.strict.has_value());
      if (strict) {
        EXPECT_TRUE(value_equals_or_false(*strict, *c.strict));
      }
    }
    // A null pointer stands for absent JSON. The strict form takes a reference, so it is not run
    // for such a case.
    auto lenient = json_to_value_or_default(plan, c.type, root ? &*root : nullptr);
    ASSERT_EQ(lenient.has_value(), c.lenient.has_value());
    if (lenient) {
      EXPECT_TRUE(value_equals_or_false(*lenient, *c.lenient));
    }
  }
}

TEST(JsonToValue, DepthPastTheBoundFailsInBothForms) {
  Types t;
  // Optional of optional ... 34 deep around a number, and a text of 34 arrays.
  std::uint32_t inner = t.number;
  for (int i = 0; i < 34; ++i) {
    std::uint32_t o = t.b.type(TypeKind::Option, "O");
    // Each new option wraps the one before, so `inner` ends as the outermost type.
    t.b.plan.types[o].elem = inner;
    inner = o;
  }
  // The name "O" came after the constructor had made the pool, so the pool is made again.
  t.b.built();
  auto five_text = parse_host_json("5");
  ASSERT_TRUE(five_text.has_value());
  const HostJson five = five_text->root();
  EXPECT_FALSE(json_to_value(t.b.plan, inner, five).has_value());
  EXPECT_FALSE(json_to_value_or_default(t.b.plan, inner, &five).has_value());
  // The last argument is the depth already reached: from 33, even a plain number with no JSON
  // fails.
  EXPECT_FALSE(json_to_value_or_default(t.b.plan, t.number, nullptr, 33).has_value());
}

}  // namespace
}  // namespace telso
