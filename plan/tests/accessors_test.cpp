/*
 * Tests the plan's type checks, text readers, derive forwarding and row access at their edges. The
 * plans are put together by hand with just the tables that the call under test reads, so they are
 * not whole plans that validation would accept. Where many inputs share one check, a table of
 * cases drives it and the failing input is printed with the failure.
 */
#include "plan/accessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plan/assembler.h"
#include "plan/lookups.h"
#include "plan/value_type.h"

namespace telso {
namespace {

// Types: 0 Number, 1 Option (no element), 2 Option<Number>, 3 List<Number>
// (at most 4), 4 Text {a, b}, 5 Record {Number, Text}, 6 List<Text>.
Plan typed_plan() {
  Plan p;
  p.strings = StringPool::from_texts({"a", "b"});
  // Each row is a name and a type. Rows 0 and 1 give type 4 its allowed texts through their names,
  // "a" and "b"; rows 2 and 3 give record type 5 a Number and then a text of type 4.
  p.fields = {{0, 0}, {1, 1}, {0, 0}, {0, 4}};
  p.types = {
      {0, std::nullopt, {}, 0},     {4, std::nullopt, {}, 0},     {4, 0u, {}, 0}, {5, 0u, {}, 0},
      {2, std::nullopt, {0, 2}, 0}, {6, std::nullopt, {2, 2}, 0}, {5, 4u, {}, 0}};
  // Indexed by type id, so the 4 at index 3 limits the Number list.
  p.list_maxima = {{0}, {0}, {0}, {4}, {0}, {0}, {0}};
  return p;
}

// Holds 0 to n - 1, so numbers(4) just fits type 3 and numbers(5) is one too long.
Value numbers(int n) {
  std::vector<Value> v;
  for (int i = 0; i < n; ++i) v.push_back(Value::number(i));
  return Value::list(std::move(v));
}

TEST(ValueHasType, Conformance) {
  const Plan p = typed_plan();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    Value v;
    uint32_t type;
    bool loose, finite;
  };
  // Only the "nan" row separates the two checks; in the others both must agree. An Option without
  // an element type accepts none but not some, and a list does not pass as a record even when its
  // elements would fit.
  const Case cases[] = {
      {"number", Value::number(1), 0, true, true},
      {"nan", Value::number(nan), 0, true, false},
      {"bool as number", Value::boolean(true), 0, false, false},
      {"some without element type", Value::some(Value::number(1)), 1, false, false},
      {"none without element type", Value::none(), 1, true, true},
      {"some number", Value::some(Value::number(1)), 2, true, true},
      {"list within maximum", numbers(4), 3, true, true},
      {"list over maximum", numbers(5), 3, false, false},
      {"allowed text", Value::text("b"), 4, true, true},
      {"text not allowed", Value::text("c"), 4, false, false},
      {"record", Value::record({Value::number(1), Value::text("a")}), 5, true, true},
      {"record short", Value::record({Value::number(1)}), 5, false, false},
      {"list as record", Value::list({Value::number(1), Value::text("a")}), 5, false, false},
      {"enumerated texts in a list", Value::list({Value::text("a"), Value::text("z")}), 6, false,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_has_type_loose(c.v, p, c.type), c.loose) << c.what;
    EXPECT_EQ(value_has_type_finite(c.v, p, c.type), c.finite) << c.what;
  }
}

TEST(AdmitSlotValue, Answers) {
  const Plan p = typed_plan();
  const double inf = std::numeric_limits<double>::infinity();
  // The last argument decides only whether a non-finite number may pass. A value of the wrong type
  // is refused with either setting.
  EXPECT_EQ(admit_slot_value(p, 0, Value::number(inf), false), Admission::NonFinite);
  EXPECT_EQ(admit_slot_value(p, 0, Value::number(inf), true), Admission::Admitted);
  EXPECT_EQ(admit_slot_value(p, 0, Value::boolean(true), false), Admission::WrongType);
  EXPECT_EQ(admit_slot_value(p, 0, Value::boolean(true), true), Admission::WrongType);
}

TEST(Lookups, TextReaders) {
  // Items that are empty or do not parse are skipped without failing the list, and a leading plus
  // is accepted.
  EXPECT_EQ(parse_u32_list_text("1,,+2,x,3"), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(parse_u32_list_text(""), std::vector<uint32_t>{});
  // 4294967295 is the largest uint32_t; one more does not fit and is dropped, as are the bare
  // signs.
  EXPECT_EQ(parse_u32_list_text("+,-,4294967295,4294967296"), std::vector<uint32_t>{4294967295u});
  struct Case {
    const char* doc;
    bool query;
  };
  // Unbalanced braces, an unclosed string, or any mutation or subscription makes the answer false.
  // A byte order mark and comments are skipped, braces inside strings do not count, and an escaped
  // triple quote does not end a block string.
  const Case docs[] = {
      {"{ a }", true},
      {"query Q { a }", true},
      {"mutation M { a }", false},
      {"query Q { a } subscription S { b }", false},
      {"{", false},
      {"\xEF\xBB\xBF# note\nquery Q { a(x: \"}\") }", true},
      {"query Q { a(x: \"\"\"a \\\"\"\" b\"\"\") }", true},
      {"query Q { a(x: \"open) }", false},
      {"}", false},
  };
  for (const auto& d : docs) EXPECT_EQ(graphql_document_is_query(d.doc), d.query) << d.doc;
}

TEST(Lookups, FindNextMatch) {
  // The literal is split because a hex escape takes in every hex digit that follows, and `b` is
  // one: "\xA9b" would be a single escape that is too large.
  CharSearcher s{
      "a\xC3\xA9"
      "b\xC3\xA9",
      "\xC3\xA9"};
  // Offsets are in bytes, with the end exclusive. The text is a, C3, A9, b, C3, A9, so the matches
  // are 1..3 and 4..6, and each call goes on after the previous match.
  EXPECT_EQ(find_next_match(s), std::make_pair(size_t{1}, size_t{3}));
  EXPECT_EQ(find_next_match(s), std::make_pair(size_t{4}, size_t{6}));
  EXPECT_EQ(find_next_match(s), std::nullopt);
  // Asking again after the end must keep answering nullopt.
  EXPECT_EQ(find_next_match(s), std::nullopt);
  EXPECT_TRUE(is_ascii_alnum('z'));
  EXPECT_FALSE(is_ascii_alnum('-'));
}

TEST(Lookups, RouteOptionList) {
  Plan p;
  // String 1 differs from the marker only in case, which shows that the comparison is exact.
  p.strings = StringPool::from_texts({"@static", "@Static"});
  auto add_route = [&](StringId pages, const std::vector<uint8_t>& wire) {
    RouteRow r{};
    r.pages = pages;
    // The start is the pool's size before the insert below, so the order of these two statements
    // matters.
    r.pages_args = {static_cast<uint32_t>(p.data.size()), static_cast<uint32_t>(wire.size())};
    p.data.insert(p.data.end(), wire.begin(), wire.end());
    p.routes.push_back(r);
  };
  add_route(0, {6, 1, 0, 0, 0, 2, 1, 0, 0, 0, 'x'});         // ["x"]
  add_route(0, {6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // [0]
  add_route(1, {6, 1, 0, 0, 0, 2, 1, 0, 0, 0, 'x'});         // not the marker
  add_route(0, {6, 1, 0, 0, 0});                             // cut short
  EXPECT_EQ(route_option_list(p, 0), std::vector<std::string>{"x"});
  // One element that is not a text, or a value cut short, gives no list at all rather than a
  // partial one.
  EXPECT_FALSE(route_option_list(p, 1));
  EXPECT_FALSE(route_option_list(p, 2));
  EXPECT_FALSE(route_option_list(p, 3));
}

TEST(ResolveDeriveForwarding, StopsAfterSixtyFourSteps) {
  Plan p;
  // Derive i forwards to derive i + 1; derive 65 has a real body.
  for (uint32_t i = 0; i < 66; ++i) {
    std::vector<uint8_t> body;
    if (i < 65) {
      emit_instruction(body, Opcode::LoadDerive, Operand::idx(i + 1));
      body.push_back(static_cast<uint8_t>(Opcode::Return));
    } else {
      body = {static_cast<uint8_t>(Opcode::Unit), static_cast<uint8_t>(Opcode::Return)};
    }
    CodeRange range{static_cast<uint32_t>(p.code.size()), static_cast<uint32_t>(body.size())};
    p.code.insert(p.code.end(), body.begin(), body.end());
    // The owner is the derive's own index, so the result shows which derive was followed last.
    p.derives.push_back({0, 0, range, i, true});
  }
  // Step k lands on derive k's body, so step 64 reaches derive 64. That body still forwards to
  // derive 65, so it is the limit that ends the walk and not a real body.
  auto r = resolve_derive_forwarding(p, p.derives[0].body);
  EXPECT_EQ(r.body, p.derives[64].body);  // 64 steps from derive 0's body
  EXPECT_EQ(r.owner, 64u);                // the owner of the last derive followed
  // A body that does not forward takes no step, so there is no owner to report.
  auto none = resolve_derive_forwarding(p, p.derives[65].body);
  EXPECT_FALSE(none.owner);
}

TEST(RowAccessDeathTest, OutOfRangeStops) {
  Plan p;
  p.slots.resize(2);
  // Two slots make 0 and 1 valid, so 2 is the first index outside. The other two calls ask an
  // empty table and an empty pool for their first entry.
  EXPECT_DEATH((void)row_at(p.slots, 2), "index out of range");
  EXPECT_DEATH((void)node_row_at(p, 0), "validated row id");
  EXPECT_DEATH((void)row_range(p.code, 0, 1), "index out of range");
}

}  // namespace
}  // namespace telso
