// Resource-page query keys and component nesting.
#include <gtest/gtest.h>

#include <functional>

#include "plan/decode.h"
#include "plan/testing/plan_builder.h"
#include "plan/testing/rich_plan.h"

namespace telso {
namespace {

using Op = Opcode;
using testing::PlanBuilder;
using testing::rich_plan;

// Turns success and failure into one string, so a test compares the exact table, row and field and
// not merely that decoding failed.
std::string outcome(const PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  return plan.ok() ? "accepted" : to_string(plan.error());
}

// Spells out the text that to_string() gives for a bad reference, so it has to change together
// with that format.
std::string page_ref(int row, const char* field) {
  return "BadReference { table: \"resource_pages\", row: " + std::to_string(row) + ", field: \"" +
         field + "\" }";
}

// Sets the page's next_expr and the query key it must carry.
void page_query(PlanBuilder& b, Assembler next, Assembler key) {
  // Replacing the argument's body keeps its own reads from adding to what the key must list,
  // leaving next_expr as the single source.
  b.tables.args[0].expr = b.constant_body();  // the argument reads nothing
  b.tables.resource_pages[0].next_expr = b.body(std::move(next));
  b.tables.resource_pages[0].query_key_expr = b.body(std::move(key));
}

TEST(ResourcePages, QueryKeyListsEachReadOnceInOrder) {
  PlanBuilder b = rich_plan();
  // The two copies give the plan a resource 2 to read, which is not the one the page itself
  // belongs to.
  b.tables.resources.push_back(b.tables.resources[0]);
  b.tables.resources.push_back(b.tables.resources[0]);
  // The copied slot becomes slot 4, the index used in both expressions below.
  b.tables.slots.push_back(b.tables.slots[2]);
  b.tables.slots.back().persist = false;
  // The reads are slot 4, resource 2 and slot 4 again. The key keeps the first of each in that
  // order, so its List takes two items and not three.
  page_query(b,
             Assembler()
                 .emit(Op::LoadSlot, {Operand::idx(4)})
                 .emit(Op::LoadResource, {Operand::idx(2)})
                 .emit(Op::LoadSlot, {Operand::idx(4)})
                 .emit(Op::Add)
                 .ret(),
             Assembler()
                 .emit(Op::LoadSlot, {Operand::idx(4)})
                 .emit(Op::LoadResource, {Operand::idx(2)})
                 .emit(Op::List, {Operand::u32(2)})
                 .ret());
  EXPECT_EQ(outcome(b), "accepted");
}

TEST(ResourcePages, Refusals) {
  struct Case {
    // Printed when a case fails, since several cases expect the same error text.
    const char* what;
    std::function<void(PlanBuilder&)> edit;
    std::string expected;
  };
  const Case cases[] = {
      {"second page, same resource",
       [](PlanBuilder& b) { b.tables.resource_pages.push_back(b.tables.resource_pages[0]); },
       page_ref(1, "resource")},
      {"host source",
       [](PlanBuilder& b) { b.tables.resources[0].source = b.text("telsoViewport"); },
       page_ref(0, "resource")},
      {"kept resource", [](PlanBuilder& b) { b.tables.resources[0].keep = true; },
       page_ref(0, "resource")},
      {"option cursor", [](PlanBuilder& b) { b.tables.resource_pages[0].cursor_ty = 5; },
       page_ref(0, "cursor_ty")},
      {"owned slot in next_expr",
       [](PlanBuilder& b) {
         // The new slot differs from the accepted one in the test above by its owner, so the owner
         // is what gets refused. The error names next_expr although the empty key lacks the slot
         // as well.
         b.tables.slots.push_back(b.tables.slots[2]);
         b.tables.slots.back().persist = false;
         b.tables.slots.back().owner = 0;
         page_query(b, Assembler().emit(Op::LoadSlot, {Operand::idx(4)}).ret(),
                    Assembler().emit(Op::List, {Operand::u32(0)}).ret());
       },
       page_ref(0, "next_expr")},
      {"parameter beyond the argument's one",
       [](PlanBuilder& b) {
         // Parameters count from 0, so 1 asks for a second one where there is just one. The fault
         // is put on args, not on the expression.
         b.tables.args[0].expr = b.body(Assembler().emit(Op::LoadParam, {Operand::u16(1)}).ret());
       },
       page_ref(0, "args")},
      {"sharedFiles called directly",
       [](PlanBuilder& b) {
         // Builtin 60 is sharedFiles. The call reads no slot, resource or derive, so the empty key
         // fits and the call itself is the cause.
         page_query(b, Assembler().emit(Op::Call, {Operand::enumeration(60)}).ret(),
                    Assembler().emit(Op::List, {Operand::u32(0)}).ret());
       },
       page_ref(0, "next_expr")},
      {"sharedFiles inside a derive",
       [](PlanBuilder& b) {
         // The same call is accepted here because next_expr contains just the load of derive 0;
         // the rule looks at its own instructions and does not follow the derive.
         b.tables.derives[0].body =
             b.body(Assembler().emit(Op::Call, {Operand::enumeration(60)}).ret());
         page_query(b, Assembler().emit(Op::LoadDerive, {Operand::idx(0)}).ret(),
                    Assembler()
                        .emit(Op::LoadDerive, {Operand::idx(0)})
                        .emit(Op::List, {Operand::u32(1)})
                        .ret());
       },
       "accepted"},
      {"derive read twice, its reads not in the key",
       [](PlanBuilder& b) {
         // Two loads of derive 0 call for one item in the key. What the derive reads inside its
         // body is not listed, because the derive stands for it.
         page_query(b,
                    Assembler()
                        .emit(Op::LoadDerive, {Operand::idx(0)})
                        .emit(Op::LoadDerive, {Operand::idx(0)})
                        .ret(),
                    Assembler()
                        .emit(Op::LoadDerive, {Operand::idx(0)})
                        .emit(Op::List, {Operand::u32(1)})
                        .ret());
       },
       "accepted"},
      {"refused opcode",
       [](PlanBuilder& b) {
         // Refresh acts on a resource instead of reading a value, and the page's expression does
         // not admit it.
         page_query(b, Assembler().emit(Op::Refresh, {Operand::idx(0)}).ret(),
                    Assembler().emit(Op::List, {Operand::u32(0)}).ret());
       },
       page_ref(0, "next_expr")},
      {"key with an extra byte",
       [](PlanBuilder& b) {
         // Unit reads nothing, so the right key is an empty List and a Return. The extra Unit
         // after the List is refused because the key must match exactly, not merely begin
         // correctly.
         page_query(b, Assembler().emit(Op::Unit).ret(),
                    Assembler().emit(Op::List, {Operand::u32(0)}).emit(Op::Unit).ret());
       },
       page_ref(0, "query_key_expr")},
      {"max pages differ", [](PlanBuilder& b) { b.tables.resource_pages[0].max_pages = 9; },
       page_ref(0, "max_pages")},
  };
  for (const auto& c : cases) {
    // Each case edits a fresh plan, so changes never add up and the order of the cases does not
    // matter.
    PlanBuilder b = rich_plan();
    c.edit(b);
    EXPECT_EQ(outcome(b), c.expected) << c.what;
  }
}

// Same format as page_ref, with the table as a parameter because component faults are reported
// against definitions, uses and slots.
std::string comp_ref(const char* table, int row, const char* field) {
  return std::string("BadReference { table: \"") + table + "\", row: " + std::to_string(row) +
         ", field: \"" + field + "\" }";
}

// n definitions, each a top-level Each region; definition i uses i + 1
// inside its template, and a use of definition 0 sits at the root.
PlanBuilder def_chain(uint32_t n) {
  PlanBuilder b;
  // One body serves both expressions of all the regions, since nesting does not depend on what
  // they compute.
  const CodeRange unit = b.body(Assembler().emit(Op::Unit).ret());
  auto& t = b.tables;
  for (uint32_t i = 0; i < n; ++i) {
    // Region, arm and definition i are added together, so they share one index: region i owns the
    // single arm i, and definition i has region i as its template.
    t.regions.push_back({2, std::nullopt, std::nullopt, 0, unit, unit, {i, 1}});
    t.arms.push_back({i});
    t.component_defs.push_back({b.text("C"), i, {0, 0}});
    // The last definition uses nothing, so n definitions give n - 1 inner uses, and use i sits in
    // arm i.
    if (i + 1 < n) t.component_uses.push_back({i + 1, std::nullopt, i, 0, {0, 0}});
  }
  // Added last, so it is the final row, which the settled prop case reaches with back(). Having
  // neither node nor arm puts it at the root.
  t.component_uses.push_back({0, std::nullopt, std::nullopt, 0, {0, 0}});
  t.component_slots.push_back({0, std::nullopt, 0u, 0});  // turns the extension rules on
  return b;
}

TEST(Components, NestingDepth) {
  EXPECT_EQ(outcome(def_chain(16)), "accepted");
  // Definition 0 is at level 1, so definition 15 is at level 16, the deepest allowed. Its template
  // uses definition 16, one level too many, and the error names the definition holding that use.
  EXPECT_EQ(outcome(def_chain(17)), comp_ref("component_defs", 15, "arm"));
}

TEST(Components, Rules) {
  struct Case {
    const char* what;
    std::function<void(PlanBuilder&)> edit;
    std::string expected;
  };
  // The base is a chain of two: use 0 puts definition 1 inside definition 0, and use 1 puts
  // definition 0 at the root. Pointing use 0 at definition 0 therefore closes a loop.
  const Case cases[] = {
      {"use inside a template without extension tables",
       [](PlanBuilder& b) { b.tables.component_slots.clear(); },
       comp_ref("component_uses", 0, "arm")},
      {"definition uses itself", [](PlanBuilder& b) { b.tables.component_uses[0].def = 0; },
       comp_ref("component_defs", 0, "arm")},
      {"template under a node",
       [](PlanBuilder& b) {
         // The node exists so that region 1's parent is a valid index; what is refused is a
         // template that is not at the top level.
         b.tables.nodes.push_back({0, std::nullopt, std::nullopt, 0, {}, {}, std::nullopt});
         b.tables.regions[1].parent = 0;
       },
       comp_ref("component_defs", 1, "arm")},
      {"slot outside its template", [](PlanBuilder& b) { b.tables.component_slots[0].arm = 1; },
       comp_ref("component_slots", 0, "def")},
      {"settled prop",
       [](PlanBuilder& b) {
         b.tables.types.push_back({0, std::nullopt, {}, b.text("Number")});
         // The final false marks the derive as settled, while a component's prop has to be an
         // unsettled one.
         b.tables.derives.push_back({b.text("p"), 0, b.constant_body(), std::nullopt, false});
         b.tables.component_defs[0].props = {0, 1};
         // The root use of definition 0 gets one argument to match its one prop, so the count is
         // right and the settled derive is the remaining cause.
         b.tables.component_uses.back().args = {0, 1};
         b.tables.args.push_back({b.constant_body()});
       },
       comp_ref("component_defs", 0, "props")},
  };
  for (const auto& c : cases) {
    // A chain of two is the shortest with a use inside a template, which the first two cases need.
    PlanBuilder b = def_chain(2);
    c.edit(b);
    EXPECT_EQ(outcome(b), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace telso
