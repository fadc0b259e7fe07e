// The test plan through the generator (a build step) and the lookup: every
// body the plan references is found with the instructions the run-time
// linker gives it, and nothing but identical bytes matches.
#include <gtest/gtest.h>

#include "engine/core-eval/handlers.h"
#include "engine/core-eval/link_body.h"
#include "engine/core-eval/linked_routines.h"
#include "engine/core-links/routine_table_source.h"
#include "engine/core-links/tests/links_test_plan.h"
#include "engine/stdlib/builtin_table.h"
#include "engine_links_testing.h"
#include "plan/accessors.h"
#include "plan/decode.h"

namespace telso {
namespace {

// Each call decodes the plan anew, so a test may change its own copy, as the DeriveAlias test does
// when it empties a body.
Plan test_plan() {
  auto plan = decode_plan(links_testing::links_test_plan().bytes());
  support::expect(plan.ok(), "the links test plan decodes");
  return std::move(plan).value();
}

// The range must lie within the plan's code, as nothing here checks it. The result is a copy and
// stays valid without the plan.
std::vector<std::uint8_t> bytes_of(const Plan& plan, CodeRange r) {
  return {plan.code.begin() + r.offset, plan.code.begin() + r.offset + r.length};
}

// The sizes are compared first, so that the index into `b` stays in range. After that, order
// counts: instruction i must agree in handler, pc and operand.
bool same(const LinkedCode& a, const LinkedCode& b) {
  if (a.instructions.size() != b.instructions.size()) return false;
  for (std::size_t i = 0; i < a.instructions.size(); ++i) {
    const LinkedInstruction& x = a.instructions[i];
    const LinkedInstruction& y = b.instructions[i];
    if (x.handler != y.handler || x.pc != y.pc || x.operand != y.operand) return false;
  }
  return true;
}

TEST(PrelinkedRoutines, EveryBodyIsFoundWithTheRunTimeLinkersInstructions) {
  const Plan plan = test_plan();
  const auto table = links_testing::routines();
  EXPECT_TRUE(links_testing::all_bodies_linked());
  ASSERT_GT(table.size(), 10u);
  // Strict order also rules out two routines with equal bytes, and the binary_search in
  // OnlyIdenticalBytesMatch depends on it.
  for (std::size_t i = 1; i < table.size(); ++i)
    EXPECT_LT(compare_body_bytes(table[i - 1].bytes, table[i].bytes), 0) << "strictly ascending";

  std::size_t bodies = 0;
  for_each_code_range(plan, [&](std::uint32_t offset, std::uint32_t length) {
    // An empty range has no body to find: a lookup of no bytes answers the unlinked error, which
    // would fail the assertion below.
    if (length == 0) return;
    ++bodies;
    const std::vector<std::uint8_t> body = bytes_of(plan, {offset, length});
    auto found = find_linked_routine(table, body);
    // Inside the lambda a failed ASSERT leaves only this call, so the walk still goes on to the
    // ranges that follow.
    ASSERT_TRUE(found.ok()) << "body at " << offset;
    auto linked = link_body(plan, body, stdlib_builtins());
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_TRUE(same(found.value(), linked.value())) << "body at " << offset;
  });
  // Ranges are counted here, while the table holds distinct bytes: two ranges with equal code add
  // two to `bodies` but one routine to the table.
  EXPECT_GE(bodies, table.size()) << "each distinct body once";
}

TEST(PrelinkedRoutines, OnlyIdenticalBytesMatch) {
  const auto table = links_testing::routines();
  const std::string unlinked(kUnlinkedBody);
  for (const LinkedRoutine& r : {table.front(), table.back(), table[table.size() / 2]}) {
    std::vector<std::uint8_t> body(r.bytes.begin(), r.bytes.end());
    auto found = find_linked_routine(table, body);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->instructions.size(), r.instructions.size());
    EXPECT_NE(found->instructions.data(), r.instructions.data()) << "the answer is a copy";

    std::vector<std::uint8_t> longer = body;
    longer.push_back(0x28);
    // A body with one more byte could happen to be another routine of the table, and finding it
    // would then be right. The comparison reads the bytes alone, so the probe's empty instructions
    // don't matter.
    if (!std::binary_search(table.begin(), table.end(), LinkedRoutine{longer, {}},
                            [](const LinkedRoutine& a, const LinkedRoutine& b) {
                              return compare_body_bytes(a.bytes, b.bytes) < 0;
                            })) {
      EXPECT_EQ(find_linked_routine(table, longer).error(), unlinked);
    }
    // No search of the table guards this probe, so the test plan must not hold a body that equals
    // one of these three without its last byte.
    const std::vector<std::uint8_t> prefix(body.begin(), body.end() - 1);
    EXPECT_EQ(find_linked_routine(table, prefix).error(), unlinked);
  }
  EXPECT_EQ(find_linked_routine(table, {}).error(), unlinked);
  EXPECT_EQ(find_linked_routine({}, table.front().bytes).error(), unlinked);
}

TEST(PrelinkedRoutines, TheLinkedFormOfJumpsNeAndCalls) {
  const Plan plan = test_plan();
  const auto table = links_testing::routines();
  // The branch derive directly follows the aliases and the calling derive comes next, so a derive
  // inserted between them in the test plan shifts both indexes.
  const std::uint32_t branch =
      links_testing::first_alias(links_testing::links_test_plan()) + links_testing::kAliasCount;
  // LoadSlot 2; Number 1; Ne; JumpIfFalse; LoadSlot 2; Jump; Number 7; Return
  auto code = find_linked_routine(table, bytes_of(plan, plan.derives[branch].body));
  ASSERT_TRUE(code.ok());
  const auto& ins = code->instructions;
  ASSERT_EQ(ins.size(), 8u);
  // The pcs stay byte offsets into the body: LoadSlot and the jumps take five bytes, Number nine
  // and Ne one, so the second Number starts at 30 and Return at 39.
  const std::uint64_t pcs[] = {0, 5, 14, 15, 20, 25, 30, 39};
  for (std::size_t i = 0; i < ins.size(); ++i) EXPECT_EQ(ins[i].pc, pcs[i]) << i;
  // Ne is linked to the handler of Eq, and the operand 1 marks the negated form.
  EXPECT_EQ(ins[2].handler, opcode_handler(Opcode::Eq));
  EXPECT_EQ(ins[2].operand, 1u);
  // Linked jumps count instructions, not bytes: the target at pc 30 becomes 6 and the one at pc 39
  // becomes 7.
  EXPECT_EQ(ins[3].operand, 6u) << "JumpIfFalse to the instruction index of Number 7";
  EXPECT_EQ(ins[5].operand, 7u) << "Jump to Return";

  auto call = find_linked_routine(table, bytes_of(plan, plan.derives[branch + 1].body));
  ASSERT_TRUE(call.ok());
  ASSERT_EQ(call->instructions.size(), 3u);
  // A linked call carries the builtin's own handler, taken from the table entry, in place of a
  // handler for the Call opcode.
  EXPECT_EQ(call->instructions[1].handler, stdlib_builtins()[5].handler);
  EXPECT_EQ(call->instructions[1].operand, 1u);
}

TEST(PrelinkedRoutines, BodiesThatDoNotLinkAreLeftOutAndSaySo) {
  testing::PlanBuilder b = links_testing::links_test_plan();
  // map (26) has no handler in this build.
  b.tables.derives.back().body = b.body(Assembler()
                                            .emit(Opcode::LoadSlot, {Operand::idx(2)})
                                            .emit(Opcode::LoadSlot, {Operand::idx(2)})
                                            .emit(Opcode::Call, {Operand::enumeration(26)})
                                            .ret());
  auto plan = decode_plan(b.bytes());
  ASSERT_TRUE(plan.ok());
  // A builtin without a handler doesn't stop the generator: its name is listed, and the generated
  // source reports the gap through all_bodies_linked(). Once map gets a handler, this test needs
  // another builtin that has none.
  const RoutinePlan routines = plan_routines(plan.value());
  EXPECT_EQ(routines.unlinked, (std::vector<std::string>{"stdlib.map"}));
  const std::string source = routine_table_source(routines, "x", "x.h");
  EXPECT_NE(source.find("bool all_bodies_linked() { return false; }"), std::string::npos);
  // An empty plan still makes a table that compiles: its arrays hold a filler.
  const std::string empty = routine_table_source(RoutinePlan{}, "x", "x.h");
  // The span's length of 0 keeps the filler out of reach of a lookup.
  EXPECT_NE(empty.find("return std::span<const LinkedRoutine>(kRoutines, 0);"), std::string::npos);
}

TEST(DeriveAlias, FollowsAtMostEightForwardersAndStopsAtAMissingBody) {
  testing::PlanBuilder b = links_testing::links_test_plan();
  // The builder serves only to find the index of the first alias; it matches the decoded plan
  // because both come from links_test_plan().
  const std::uint32_t first = links_testing::first_alias(b);
  Plan plan = test_plan();
  // alias0 -> alias1 -> ... -> alias9 (a number): eight steps from alias0
  // reach alias8's body, which still forwards.
  auto reached = resolve_derive_alias(plan, plan.derives[first].body);
  // Running out of steps is no failure: the answer is the body reached so far, unlike the nullopt
  // for a missing body.
  ASSERT_TRUE(reached);
  EXPECT_EQ(*reached, plan.derives[first + 8].body);
  // From alias2 the chain ends at the number within eight steps.
  EXPECT_EQ(resolve_derive_alias(plan, plan.derives[first + 2].body), plan.derives[first + 9].body);
  // A body that does not forward is its own answer.
  EXPECT_EQ(resolve_derive_alias(plan, plan.derives[first + 9].body), plan.derives[first + 9].body);
  // The number of derives is the first index past the end, and it answers nullopt.
  EXPECT_EQ(derive_body_span(plan, static_cast<std::uint32_t>(plan.derives.size())), std::nullopt);
  // A step that names a derive without a body answers none.
  plan.derives[first + 9].body = CodeRange{};
  // Alias8 meets the emptied body after one step and alias2 after seven; neither falls back to the
  // last body it passed. These checks come last because the earlier ones need alias9's body.
  EXPECT_EQ(resolve_derive_alias(plan, plan.derives[first + 8].body), std::nullopt);
  EXPECT_EQ(resolve_derive_alias(plan, plan.derives[first + 2].body), std::nullopt);
}

}  // namespace
}  // namespace telso
