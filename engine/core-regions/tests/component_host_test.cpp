/*
 * Checks which reads a component host answers itself and which it passes outward, using a fake
 * outer host that logs its calls and a fake runner that records its runs. Derives come in two
 * forms: ready values, which need no run, and lazy entries, which run linked code on the first
 * read and then keep the value with the slots it read. The tests follow those slot reads into the
 * caller's set on success, on a repeated read and on failure.
 */
#include "engine/core-regions/component_host.h"

#include <gtest/gtest.h>

#include "engine/core-regions/tests/host_positions.h"
#include "engine/skeleton/fakes/fake_code_runner.h"

namespace telso {
namespace {

using namespace testing_hosts;
using fakes::FakeCodeRunner;
using fakes::FakeEvalHost;

constexpr std::uint32_t kOwnId = 12;
// Both part builders hold two derives, so the component's own range is 20 and 21.
constexpr std::uint32_t kFirstDerive = 20;

ComponentHostParts ready_parts(std::vector<Value> values = {Value::text("c20"),
                                                            Value::text("c21")}) {
  ComponentHostParts parts;
  parts.derives = Rc<std::vector<Value>>::make(std::move(values));
  parts.own_id = kOwnId;
  parts.first_derive = kFirstDerive;
  return parts;
}

// Only the number of instructions matters: the fake runner records it, and so a test can tell
// which derive's code was run.
std::shared_ptr<const LinkedCode> code_of(std::size_t instructions) {
  auto code = std::make_shared<LinkedCode>();
  code->instructions.resize(instructions);
  return code;
}

// Two derives not yet run, with 3 and 5 instructions, over a chain of one frame that holds slot
// 40.
ComponentHostParts lazy_parts() {
  ComponentHostParts parts;
  std::vector<LazyDerive> entries(2);
  entries[0].code = code_of(3);
  entries[1].code = code_of(5);
  parts.derives = std::move(entries);
  parts.own_id = kOwnId;
  parts.first_derive = kFirstDerive;
  Scope chain;
  chain.slots.emplace(40, Value::text("chain slot"));
  parts.chain = Rc<Scope>::make(std::move(chain));
  return parts;
}

TEST(ComponentHost, AnswersItsOwnPositionsAndForwardsTheRest) {
  FakeCodeRunner runner;
  const HostMaker make = [&runner](FakeEvalHost& outer) {
    return std::make_unique<ComponentHost>(outer, runner, ready_parts());
  };
  // The outer host answers depth 3 and the component adds its own scope, hence 4. Ready derives
  // must not reach the runner in any position.
  const std::vector<PositionRow> rows = scope_host_rows({
      {Op::CachedDerive, true, ""},  // derive 7 lies before the component's range
      {Op::ScopeDepth, true, "live 4"},
  });
  expect_positions(make, rows, outer_three_deep);
  EXPECT_TRUE(runner.runs.empty());
}

TEST(ComponentHost, OuterScopeLevelsAreForwardedOneLevelDown) {
  FakeCodeRunner runner;
  FakeEvalHost outer;
  outer.items[0] = Value::text("item");
  outer.bounds[1] = Value::text("bound");
  outer.indexes[0] = Value::number(3);
  ComponentHost host(outer, runner, ready_parts());
  // The component's own scope is level 0, so its level 1 is the outer host's level 0: read_item(1,
  // 1) is logged as {0, 1}. The pc passes through unchanged.
  EXPECT_EQ(describe(host.read_item(1, 1)), "\"item\"");
  EXPECT_EQ(describe(host.read_bound(2, 2)), "\"bound\"");
  EXPECT_EQ(describe(host.read_index(1, 3)), "3");
  const std::vector<FakeEvalHost::Call> calls = {
      {Op::ReadItem, {0, 1}}, {Op::ReadBound, {1, 2}}, {Op::ReadIndex, {0, 3}}};
  EXPECT_EQ(outer.log, calls);
}

TEST(ComponentHost, ScopeDepthOfItsOwnIdIsZero) {
  FakeCodeRunner runner;
  FakeEvalHost outer;
  // The outer depth is the largest 16-bit number, so one more scope has no depth to answer with.
  // The component's own id must still give 0, independent of that.
  outer.depth_answer = ScopeDepth{true, 65535};
  ComponentHost host(outer, runner, ready_parts());
  const ScopeDepth own = host.scope_depth(true, kOwnId);
  EXPECT_TRUE(own.live);
  EXPECT_EQ(own.depth, 0);
  EXPECT_FALSE(host.scope_depth(true, 1).live);  // one past the deepest depth
}

TEST(ComponentHost, ReadyDerivesAnswerInsideTheirRangeOnly) {
  FakeCodeRunner runner;
  const Plan plan;
  struct Case {
    std::uint32_t derive;
    std::string answer;
    bool forwarded;
  } cases[] = {
      {20, "\"c20\"", false},
      {21, "\"c21\"", false},
      {19, "\"session\"", true},
      {22, "absent", true},
  };
  // Derives 19 and 22 sit just outside both ends of the range and go to the outer host. For 22 it
  // knows no value, which is a successful null answer and not an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.derive);
    FakeEvalHost outer;
    outer.derives[19] = Value::text("session");
    ComponentHost host(outer, runner, ready_parts());
    auto r = host.cached_derive(plan, c.derive, 1, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value() ? describe(*r.value()) : "absent", c.answer);
    EXPECT_EQ(!outer.log.empty(), c.forwarded);
  }
}

// The run's reads are its own: the caller's set is kept apart during the run
// and gets the run's reads added afterwards; a second read adds them again
// without running.
TEST(ComponentHost, LazyDeriveRunsOnceAndKeepsTheSlotsItRead) {
  FakeCodeRunner runner;
  // The script stands in for the derive's code and reads one slot from the chain (40) and one from
  // the outer host (41), so both routes have to be recorded.
  runner.script = [](EvalHost& host) -> support::Result<Value, EvalError> {
    EXPECT_EQ(host.slot_reads()->size(), 0u) << "the caller's reads are kept apart";
    auto chain = host.read_slot(40, 1);
    auto session = host.read_slot(41, 2);
    if (!chain || !session) return support::Err{eval_error_at(EvalErrorKind::Malformed, 3)};
    EXPECT_EQ(describe(chain.value()), "\"chain slot\"");
    return Value::text("computed");
  };
  FakeEvalHost outer;
  outer.slots[41] = Value::text("session slot");
  // Slot 1 is a read the caller made earlier; it must be hidden during the run and present again
  // afterwards.
  outer.reads = {1};
  ComponentHost host(outer, runner, lazy_parts());
  const Plan plan;

  // Derive 21 is entry 1 (21 - 20), whose code has 5 instructions. The caller's depth 4 becomes 5
  // for the run.
  auto first = host.cached_derive(plan, 21, 9, 4);
  ASSERT_TRUE(first);
  EXPECT_EQ(describe(*first.value()), "\"computed\"");
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].instructions, 5u);
  EXPECT_EQ(runner.runs[0].derive_depth, 5u);
  EXPECT_EQ(outer.reads, (std::set<std::uint32_t>{1, 40, 41}));
  const auto& entry = std::get<std::vector<LazyDerive>>(host.derives())[1];
  EXPECT_EQ(entry.reads, (std::set<std::uint32_t>{40, 41}));

  // With the caller's set emptied, slots 40 and 41 can only come back from the set stored in the
  // entry, as the runner is not called again.
  outer.reads.clear();
  auto second = host.cached_derive(plan, 21, 9, 4);
  ASSERT_TRUE(second);
  EXPECT_EQ(describe(*second.value()), "\"computed\"");
  EXPECT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(outer.reads, (std::set<std::uint32_t>{40, 41}));
}

TEST(ComponentHost, LazyDeriveDepthLimit) {
  const Plan plan;
  struct Case {
    std::uint32_t depth;
    std::string answer;
    // A caller at depth 63 may still run a derive. At 64 the read fails with the caller's own pc,
    // 9, before the runner is reached.
    std::size_t runs;
  } cases[] = {
      {63, "\"ran\"", 1},
      {64, "error CallDepth { pc: 9 }", 0},
  };
  for (const Case& c : cases) {
    FakeCodeRunner runner;
    runner.script = [](EvalHost&) -> support::Result<Value, EvalError> {
      return Value::text("ran");
    };
    FakeEvalHost outer;
    ComponentHost host(outer, runner, lazy_parts());
    auto r = host.cached_derive(plan, 20, 9, c.depth);
    EXPECT_EQ(r ? describe(*r.value()) : "error " + eval_error_debug(r.error()), c.answer);
    EXPECT_EQ(runner.runs.size(), c.runs);
  }
}

TEST(ComponentHost, FailedLazyRunStoresNothingAndGivesTheCallerItsReadsBack) {
  FakeCodeRunner runner;
  // Slot 40 is read before the failure, so the caller must end up with {1, 40}: its earlier read
  // restored and the failed run's read added.
  runner.script = [](EvalHost& host) -> support::Result<Value, EvalError> {
    (void)host.read_slot(40, 1);
    return support::Err{eval_error_at(EvalErrorKind::TypeMismatch, 6, 15)};
  };
  FakeEvalHost outer;
  outer.reads = {1};
  ComponentHost host(outer, runner, lazy_parts());
  const Plan plan;
  auto r = host.cached_derive(plan, 20, 9, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(eval_error_debug(r.error()), "TypeMismatch { pc: 6, op: 15 }");
  EXPECT_EQ(outer.reads, (std::set<std::uint32_t>{1, 40}));
  EXPECT_FALSE(std::get<std::vector<LazyDerive>>(host.derives())[0].value);
  (void)host.cached_derive(plan, 20, 9, 0);
  EXPECT_EQ(runner.runs.size(), 2u) << "a failed derive runs again when read again";
}

TEST(ComponentHost, OwnSlotsThenChainThenOuter) {
  FakeCodeRunner runner;
  FakeEvalHost outer;
  outer.slots[40] = Value::text("session");
  outer.slots[41] = Value::text("session");
  // Slot 41 exists in the component and outside, slot 40 in the chain and outside; the nearer one
  // has to win. Although record_reads is set, only the chain read is added to the outer set, not
  // the component's own slot 41.
  ComponentHostParts parts = lazy_parts();
  parts.slots.emplace(41, Value::text("own"));
  parts.record_reads = true;
  ComponentHost host(outer, runner, std::move(parts));
  EXPECT_EQ(describe(host.read_slot(41, 1)), "\"own\"");
  EXPECT_EQ(describe(host.read_slot(40, 1)), "\"chain slot\"");
  EXPECT_EQ(outer.reads, (std::set<std::uint32_t>{40}));
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(ComponentHostDeathTest, ALazyDeriveWithoutCodeIsABrokenInvariant) {
  fakes::FakeCodeRunner runner;
  fakes::FakeEvalHost outer;
  ComponentHostParts parts;
  // One lazy entry is left without code. The read happens in the child process of the death test,
  // which must end with this message.
  parts.derives = std::vector<LazyDerive>(1);
  ComponentHost host(outer, runner, std::move(parts));
  const Plan plan;
  EXPECT_DEATH((void)host.cached_derive(plan, 0, 1, 0), "a component derive's linked code");
}

}  // namespace
}  // namespace telso
