/*
 * Checks that decode_plan refuses plans which are well formed as bytes but break a rule between
 * their tables. Each case takes a fresh rich_plan, makes one small edit to the builder's tables,
 * encodes it and compares the resulting error text. Further tests build plans from the default
 * builder to try the limits on nesting and on stacks from both sides. The last one calls
 * check_mf2_text directly, without a plan.
 */
#include "plan/rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "plan/components.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"
#include "plan/testing/rich_plan.h"
#include "plan/validate.h"

namespace telso {
namespace {

using testing::PlanBuilder;
using testing::rich_plan;

// Turns success and failure into one string, so a single comparison covers both. An unexpected
// refusal then shows its full error in the test output.
std::string outcome(const PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  return plan.ok() ? "accepted" : to_string(plan.error());
}

// The edit works on the builder, before encoding, so the broken plan still goes through the normal
// encoder. The label is printed when a case fails.
struct RuleCase {
  const char* what;
  std::function<void(PlanBuilder&)> edit;
  std::string expected;
};

// Spells out the text of a BadReference error, for example BadReference { table: "derives", row:
// 0, field: "owner" }, to keep the table of cases short.
std::string ref(const char* table, int row, const char* field) {
  return std::string("BadReference { table: \"") + table + "\", row: " + std::to_string(row) +
         ", field: \"" + field + "\" }";
}

// Adds a body that loads derive d and returns, which is the smallest body that makes one derive
// depend on another.
CodeRange load_derive_body(PlanBuilder& b, uint32_t d) {
  return b.body(Assembler().emit(Opcode::LoadDerive, {Operand::idx(d)}).ret());
}

TEST(PlanRules, EachRuleRefuses) {
  // The whole error is compared, including table, row and field. Where an edit upsets more than
  // one rule, the case therefore also fixes which of them is reported.
  const RuleCase cases[] = {
      {"settled derive with owner", [](PlanBuilder& b) { b.tables.derives[0].owner = 0; },
       ref("derives", 0, "owner")},
      {"unsettled reads a later unsettled",
       [](PlanBuilder& b) {
         // The new derive lands in row 2. Row 1 is then made to read it, and a dependency on a
         // later row is what DeriveOrder reports.
         b.tables.derives.push_back({b.text("late"), 1, b.constant_body(), std::nullopt, true});
         b.tables.derives[1].body = load_derive_body(b, 2);
       },
       "DeriveOrder { row: 1, dependency: 2 }"},
      {"maxima all zero", [](PlanBuilder& b) { b.tables.list_maxima[3].maximum = 0; },
       ref("list_maxima", 0, "count")},
      {"maxima count", [](PlanBuilder& b) { b.tables.list_maxima.pop_back(); },
       ref("list_maxima", 0, "count")},
      {"maxima on a non-list", [](PlanBuilder& b) { b.tables.list_maxima[0].maximum = 3; },
       ref("list_maxima", 0, "maximum")},
      {"inspector without parent", [](PlanBuilder& b) { b.tables.route_inspectors[0].route = 0; },
       ref("route_inspectors", 0, "route")},
      {"activity slots without entry",
       [](PlanBuilder& b) {
         b.tables.activity_slots = {{b.text("lockScreen"), 0}};
       },
       "WrongEntry"},
      {"route parent after it", [](PlanBuilder& b) { b.tables.routes[0].parent = 1; },
       ref("routes", 0, "parent")},
      {"second notfound",
       [](PlanBuilder& b) { b.tables.routes[0].notfound = b.tables.routes[1].notfound = true; },
       ref("routes", 1, "notfound")},
      {"static pages holding a number",
       [](PlanBuilder& b) {
         b.tables.routes[1].pages_args = b.value(Value::list({Value::number(1)}));
       },
       ref("routes", 1, "pages_args")},
      {"pages without args", [](PlanBuilder& b) { b.tables.routes[1].pages_args = {}; },
       ref("routes", 1, "pages_args")},
      {"router slot late", [](PlanBuilder& b) { b.tables.slots[0].late = true; },
       ref("header", 0, "router")},
      {"late and persist", [](PlanBuilder& b) { b.tables.slots[2].late = true; },
       ref("slots", 2, "persist")},
      {"persist of a record-typed element",
       [](PlanBuilder& b) {
         // The added type becomes row 7, a list whose element is type 4. It needs its own
         // list_maxima row, since a missing one is refused earlier as a wrong count, as the
         // "maxima count" case shows.
         b.tables.types.push_back({5, 4u, {}, b.text("Routers")});
         b.tables.list_maxima.push_back({0});
         b.tables.slots[2].ty = 7;
       },
       ref("slots", 2, "persist")},
      {"placeholder is itself", [](PlanBuilder& b) { b.tables.resources[0].placeholder = 0; },
       ref("resources", 0, "placeholder")},
      {"context above args", [](PlanBuilder& b) { b.tables.resources[0].context = 2; },
       ref("resources", 0, "context")},
      {"initial args without initial",
       [](PlanBuilder& b) { b.tables.resources[0].initial_args = b.value(Value::list({})); },
       ref("resources", 0, "initial_args")},
      {"each with initial",
       [](PlanBuilder& b) {
         // Sets initial together with initial_args, because args without an initial value are
         // refused by the case above. The refusal then falls on each.
         auto& r = b.tables.resources[0];
         r.initial = b.value(Value::list({}));
         r.initial_args = b.value(Value::list({Value::number(1)}));
         r.each = {0, 2};
       },
       ref("resources", 0, "each")},
      {"surface mode", [](PlanBuilder& b) { b.tables.surfaces[0].mode = 0; },
       ref("surfaces", 0, "mode")},
      {"surface named after unnamed",
       [](PlanBuilder& b) { b.tables.surface_args[1].name = b.text("x"); },
       ref("surfaces", 0, "args")},
      {"surface names repeat",
       [](PlanBuilder& b) {
         // Mode 0 alone is refused at the mode field in an earlier case. With both arguments
         // named, the check gets as far as the names and finds "a" twice.
         b.tables.surfaces[0].mode = 0;
         b.tables.surface_args[0].name = b.tables.surface_args[1].name = b.text("a");
       },
       ref("surfaces", 0, "args")},
      {"each region with two arms", [](PlanBuilder& b) { b.tables.regions[0].kind = 2; },
       "RegionArms { region: 0, kind: Each, arms: 2 }"},
      {"arm of another region", [](PlanBuilder& b) { b.tables.arms[1].region = 1; },
       "ArmOwner { arm: 1 }"},
      {"zero interval", [](PlanBuilder& b) { b.tables.timers[0].interval_ms = 0; },
       "ZeroInterval { timer: 0 }"},
      {"frame timer once",
       [](PlanBuilder& b) {
         // Interval 0 is an error for the ordinary timer in the case above. With frame set the
         // report is FrameTimer instead, caused here by once.
         b.tables.timers[0].frame = true;
         b.tables.timers[0].interval_ms = 0;
         b.tables.timers[0].once = true;
       },
       "FrameTimer { timer: 0 }"},
      {"wait 5", [](PlanBuilder& b) { b.tables.timers[0].wait = 5; }, "TimerWait { timer: 0 }"},
      {"mutation slot owned", [](PlanBuilder& b) { b.tables.slots[3].owner = 0; },
       "MutationSlotOwned { mutation: 0, slot: 3 }"},
      {"mutation slot type", [](PlanBuilder& b) { b.tables.mutations[0].ty = 1; },
       "MutationSlotType { mutation: 0, slot: 3 }"},
      {"face path ..", [](PlanBuilder& b) { b.tables.faces[0].source = b.text("fonts/../a.ttf"); },
       "FaceSource { face: 0 }"},
      {"face path //", [](PlanBuilder& b) { b.tables.faces[0].source = b.text("fonts//a.ttf"); },
       "FaceSource { face: 0 }"},
      {"face path /", [](PlanBuilder& b) { b.tables.faces[0].source = b.text("/a.ttf"); },
       "FaceSource { face: 0 }"},
      {"face path colon", [](PlanBuilder& b) { b.tables.faces[0].source = b.text("a:b"); },
       "FaceSource { face: 0 }"},
      {"face weight",
       [](PlanBuilder& b) {
         // The range runs backwards, from 400 to 300, and the error gives the lower bound field,
         // 400, as the weight.
         b.tables.faces[0].weight_min = 400;
         b.tables.faces[0].weight_max = 300;
       },
       "FaceWeight { face: 0, weight: 400 }"},
      {"face stretch", [](PlanBuilder& b) { b.tables.faces[1].stretch_min = 0; },
       "FaceStretch { face: 1 }"},
      {"stack of no members", [](PlanBuilder& b) { b.tables.stacks[8].members.count = 0; },
       "StackMembers { stack: 8, members: 0 }"},
      {"member family and kind", [](PlanBuilder& b) { b.tables.stack_members[8].kind = 2; },
       "StackMember { member: 8 }"},
      {"generic stack order",
       [](PlanBuilder& b) { std::swap(b.tables.stacks[0], b.tables.stacks[1]); }, "GenericStacks"},
      {"looks order",
       [](PlanBuilder& b) {
         // The added look lands in row 1, and the error names that later row rather than the one
         // it conflicts with.
         b.tables.looks.push_back({0, 1, {0, 1}});
       },
       ref("looks", 1, "node")},
      {"look state", [](PlanBuilder& b) { b.tables.looks[0].state = 3; }, ref("looks", 0, "state")},
      {"locales without slot", [](PlanBuilder& b) { b.locale.reset(); }, ref("locales", 0, "name")},
      {"format without slot", [](PlanBuilder& b) { b.tables.locales[0].format = b.text("x"); },
       ref("locales", 0, "format")},
      {"locale names ignore case", [](PlanBuilder& b) { b.tables.locales[1].name = b.text("EN"); },
       ref("locales", 1, "name")},
      {"locale text not plain MF2",
       [](PlanBuilder& b) { b.tables.texts[2].text = b.text("{$n :number}"); },
       ref("locales", 1, "texts")},
      {"locale keys order", [](PlanBuilder& b) { std::swap(b.tables.texts[0], b.tables.texts[1]); },
       ref("locales", 0, "texts")},
      {"node arm differs from parent",
       [](PlanBuilder& b) {
         b.tables.nodes.at(1);
         b.tables.nodes = [&] {
           // Copies the first four nodes into a new store and changes only the arm of row 3. Its
           // parent keeps its own arm, so the two disagree, and the error names the child.
           RowStore<NodeRow> s;
           for (size_t i = 0; i < 4; ++i) {
             NodeRow n = b.tables.nodes.at(i);
             if (i == 3) n.arm = 1;
             s.push_back(n);
           }
           return s;
         }();
       },
       ref("nodes", 3, "arm")},
      {"type cycle", [](PlanBuilder& b) { b.tables.fields[0].ty = 4; }, "TypeCycle { ty: 4 }"},
  };
  for (const auto& c : cases) {
    // Builds the plan again for every case, so no edit carries over into the next one.
    PlanBuilder b = rich_plan();
    c.edit(b);
    EXPECT_EQ(outcome(b), c.expected) << c.what;
  }
}

TEST(PlanRules, PersistedListOfNumbersPasses) {
  PlanBuilder b = rich_plan();
  // The counterpart of the refused record-typed element: a list may persist when its elements are
  // plain numbers.
  b.tables.slots[2].ty = 3;  // List<Number>
  EXPECT_EQ(outcome(b), "accepted");
}

TEST(PlanRules, SiteDepth) {
  // Makes a single line of n nodes, each the child of the one before; row 0 has no parent. With
  // 257 nodes the deepest is row 256, the first one over the limit, and the error names it.
  auto chain = [](uint32_t n) {
    PlanBuilder b;
    for (uint32_t i = 0; i < n; ++i) {
      b.tables.nodes.push_back({0,
                                i ? std::optional<uint32_t>(i - 1) : std::nullopt,
                                std::nullopt,
                                0,
                                {},
                                {},
                                std::nullopt});
    }
    return outcome(b);
  };
  EXPECT_EQ(chain(256), "accepted");
  EXPECT_EQ(chain(257), "SiteTooDeep { table: \"nodes\", row: 256 }");
}

TEST(PlanRules, TooManyStacks) {
  // Tops up whatever stacks the builder starts with until there are n, so n is the total and not
  // the number added. The last accepted total is 65,536, whose rows are numbered 0 to 65,535.
  auto stacks = [](size_t n) {
    PlanBuilder b;
    while (b.tables.stacks.size() < n) b.tables.stacks.push_back({{0, 1}});
    return outcome(b);
  };
  EXPECT_EQ(stacks(65'536), "accepted");
  EXPECT_EQ(stacks(65'537), "TooManyStacks(65537)");
}

TEST(Mf2Text, PlainSubset) {
  struct Case {
    const char* text;
    const char* reason;  // null when accepted
  };
  const Case cases[] = {
      {"Hello {name}", nullptr},
      {"Hi { $count }", nullptr},
      {"a \\{ b \\\\", nullptr},
      {"{{x}}", "MF2 quoted pattern is not implemented"},
      {"a } b", "unescaped closing brace or NUL in MF2 text"},
      {"a \\n", "invalid MF2 escape; escape only braces and backslashes"},
      {"{$n :number}", "MF2 function `:number` is not implemented"},
      {"{#b}", "MF2 markup is not implemented"},
      {"  .match {$x}", "MF2 `.match` declarations/matching are not implemented"},
      {"{a, b}", "plural/select syntax is not implemented; tables use MF2"},
      {"{a @b}", "MF2 attributes are not implemented"},
      {"{}", "MF2 literal or expression is not implemented; use {$name} or {name}"},
      {"{ open", "unclosed MF2 brace"},
  };
  for (const auto& c : cases) {
    // Returns the reason for a refusal, or nothing when the text is accepted. The assertion comes
    // before the dereference, so a text accepted by mistake fails the test instead of reading an
    // empty optional.
    auto reason = check_mf2_text(c.text);
    if (c.reason) {
      ASSERT_TRUE(reason) << c.text;
      EXPECT_EQ(*reason, c.reason) << c.text;
    } else {
      EXPECT_FALSE(reason) << c.text << ": " << *reason;
    }
  }
}

}  // namespace
}  // namespace telso
