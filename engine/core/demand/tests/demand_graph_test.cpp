/*
 * Drives a demand graph through hand-made turns and checks the values, notices, text writes and
 * undo that come out. Graph::turn queues source changes, runs the phases, publishes or undoes, and
 * then clears the turn's state, so one Graph can carry a test over several turns. Tests observe an
 * item before the turn whose published result they read. Those that need a state the turn would
 * clear or undo call run_demand_phases, demand_value or mark_demand_dirty directly. Items are
 * named by the number they got when added, counting from 0.
 */
#include "engine/core/demand/demand_graph.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/journal/turn_journal.h"
#include "engine/core/journal/undo_log.h"
#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// A core with a demand graph, turned by hand through the steps the demand
// graph takes part in.
struct Graph {
  // Must stay declared before `g`: members are initialized in declaration order, and the
  // initializer of `g` stores the new graph in `core.graph`.
  CoreState core;
  DemandGraph& g;
  Graph() : g(*(core.graph = std::make_shared<DemandGraph>())) {}

  std::uint32_t source(std::int64_t v) {
    return add_demand_item(g, DemandOp::Source, {}, DemandValue::of_integer(v));
  }
  std::uint32_t flag(bool b) {
    return add_demand_item(g, DemandOp::Source, {}, DemandValue::of_boolean(b));
  }
  // An operand left out is 0, which is also the number of the first item added, so 0 does not mean
  // absent.
  std::uint32_t op(DemandOp o, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
    return add_demand_item(g, o, {a, b, c});
  }
  // One turn: the body's changes, both phases, publication on success, the
  // undo on failure.
  CoreStatus turn(std::vector<DemandChange> changes = {}) {
    // Taken before the changes are queued, so that the undo length marks the state the turn
    // started from.
    const DemandCheckpoint c = capture_demand_checkpoint(core.demand);
    g.changes = std::move(changes);
    CoreStatus s = run_demand_phases(core);
    if (is_success(s)) {
      publish_demand_results(core);
    } else {
      // The log is held outside the core while the undo rewrites that core, and is put back before
      // rollback_journal works on `core.demand`.
      DeltaLog taken = std::exchange(core.demand.delta_log, DeltaLog{});
      (void)undo_to_checkpoint(taken, c.undo_len, core);
      core.demand.delta_log = std::move(taken);
    }
    // From here on both outcomes take the same path, so a failed turn leaves the graph ready for
    // the next one.
    rollback_journal(core.demand, c);
    end_demand_turn(g);
    core.demand.phase_word = 0;
    return s;
  }
  // Registers at word 0, so notices have kind 1. A failed ASSERT_EQ returns from this helper only;
  // the calling test goes on.
  void observe(std::uint32_t item, std::uint32_t id = 7) {
    ASSERT_EQ(observe_demand_item(core, item, 0, id), CoreStatus::Success);
  }
  // Reads the integer field without looking at the tag, so it suits integer items only: a boolean
  // or a failure made by the DemandValue helpers reads as 0.
  std::int64_t published(std::uint32_t item) { return g.items[item].published.integer; }
};

// Both slots of `twice` read `sum`: 2 + 5 = 7 gives 14, then 10 + 5 = 15 gives 30. The sum changes
// as well but has no observer, so a single notice comes out.
TEST(DemandGraph, ChangesReachTheirObserversThroughChains) {
  Graph t;
  const auto a = t.source(2), b = t.source(5);
  const auto sum = t.op(DemandOp::Add, a, b);
  const auto twice = t.op(DemandOp::Add, sum, sum);
  t.observe(twice);
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  EXPECT_EQ(t.published(twice), 14);
  ASSERT_EQ(t.turn({{a, DemandValue::of_integer(10)}}), CoreStatus::Success);
  EXPECT_EQ(t.published(twice), 30);
  ASSERT_EQ(t.g.published_notices.size(), 1u);
  EXPECT_EQ(t.g.published_notices[0].item, twice);
  EXPECT_EQ(t.g.published_notices[0].value.integer, 30);
  EXPECT_EQ(t.g.published_notices[0].kind, 1u);
}

TEST(DemandGraph, MarkDemandDirty) {
  Graph t;
  const std::uint32_t a = t.source(1);
  const std::uint32_t b = t.op(DemandOp::Add, a, a);
  const std::uint32_t c = t.op(DemandOp::Add, b, a);
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  // c's first input is linked once it has been evaluated.
  t.observe(c);
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  // Noted after c has been observed and evaluated, to show below that further holds on c do not
  // reach its input b.
  const std::uint64_t b_retains = t.g.items[b].retain;
  // Twice as an observer: two observer counts, the chain walked only when
  // the retain count was 0 (here it was not).
  ASSERT_EQ(mark_demand_dirty(t.core, c, true), CoreStatus::Success);
  ASSERT_EQ(mark_demand_dirty(t.core, c, true), CoreStatus::Success);
  EXPECT_EQ(t.g.items[c].observers[4], 2u);
  // One retain from observe and one from each of the two marks.
  EXPECT_EQ(t.g.items[c].retain, 3u);
  EXPECT_EQ(t.g.items[b].retain, b_retains);
  // A fresh item's chain is walked on its first retain only.
  const std::uint32_t d = t.op(DemandOp::Add, c, a);
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  // Nothing observes d, so the test sets by hand the link to c that the chain walk follows. The
  // first mark finds d's retain count at 0 and raises c from 3 to 4; the second finds it at 1 and
  // leaves c alone.
  t.g.items[d].inputs[0].link = DemandInputSlot::kHead;
  t.g.items[d].inputs[0].source = c;
  ASSERT_EQ(mark_demand_dirty(t.core, d, true), CoreStatus::Success);
  EXPECT_EQ(t.g.items[c].retain, 4u);
  ASSERT_EQ(mark_demand_dirty(t.core, d, true), CoreStatus::Success);
  EXPECT_EQ(t.g.items[c].retain, 4u);

  t.g.items[a].observers[4] = UINT32_MAX;
  EXPECT_EQ(mark_demand_dirty(t.core, a, true), CoreStatus::InvalidPlan);
  // Cleared so that the next call gets past the observer count and fails on the retain count
  // instead. That count then stays at its limit, so later steps of this test must not retain `a`.
  t.g.items[a].observers[4] = 0;
  t.g.items[a].retain = UINT64_MAX;
  EXPECT_EQ(mark_demand_dirty(t.core, a, true), CoreStatus::IntegerOverflow);
  EXPECT_EQ(mark_demand_dirty(t.core, 99, true), CoreStatus::OutOfBounds);
  EXPECT_EQ(mark_demand_dirty(t.core, 99, false), CoreStatus::OutOfBounds);

  // As a consumed input: one evaluation record of the turn, counted twice.
  const std::size_t released = t.g.consumed.size();
  ASSERT_EQ(mark_demand_dirty(t.core, b, false), CoreStatus::Success);
  ASSERT_EQ(mark_demand_dirty(t.core, b, false), CoreStatus::Success);
  // The `evaluation` index means something only while the item is linked to a record, so this has
  // to hold before the next line uses it.
  ASSERT_TRUE(t.g.items[b].evaluation_linked);
  EXPECT_EQ(t.g.evaluations[t.g.items[b].evaluation].pending[0], 2u);
  // The two reads share one evaluation record, but each adds its own entry to the release list.
  // The size is compared with the earlier one because the list may already hold entries.
  EXPECT_EQ(t.g.consumed.size(), released + 2);
}

TEST(DemandGraph, OperatorTable) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // `a` and `b` become two sources and `want` is the result of `op` over them. An expected failure
  // is a value too, with its status in `byte`.
  struct Case {
    const char* name;
    DemandOp op;
    DemandValue a, b;
    DemandValue want;
  };
  const DemandValue T = DemandValue::of_boolean(true), F = DemandValue::of_boolean(false);
  auto I = DemandValue::of_integer;
  auto E = DemandValue::failure;
  // Division drops the fraction, so -7 / 2 is -3 and not -4, and the smallest integer by -1 fails
  // because its result is one above the largest. The two "skips" rows pass an integer as second
  // operand to show that it is not type-checked once the first operand decides. Equal gives false
  // for different tags, where Add and Divide report a type mismatch.
  const Case cases[] = {
      {"7 / -2 truncates", DemandOp::Divide, I(7), I(-2), I(-3)},
      {"-7 / 2 truncates", DemandOp::Divide, I(-7), I(2), I(-3)},
      {"by zero", DemandOp::Divide, I(7), I(0), E(CoreStatus::DivByZero)},
      {"smallest by -1", DemandOp::Divide, I(kMin), I(-1), E(CoreStatus::IntegerOverflow)},
      {"add", DemandOp::Add, I(2), I(-5), I(-3)},
      {"add overflows", DemandOp::Add, I(kMax), I(1), E(CoreStatus::IntegerOverflow)},
      {"add a boolean", DemandOp::Add, I(1), T, E(CoreStatus::TypeMismatch)},
      {"divide a boolean", DemandOp::Divide, T, I(1), E(CoreStatus::TypeMismatch)},
      {"equal integers", DemandOp::Equal, I(4), I(4), T},
      {"equal across tags", DemandOp::Equal, I(1), T, F},
      {"and true", DemandOp::And, T, F, F},
      {"and false skips", DemandOp::And, F, I(9), F},
      {"and an integer", DemandOp::And, T, I(9), E(CoreStatus::TypeMismatch)},
      {"or true skips", DemandOp::Or, T, I(9), T},
      {"or false", DemandOp::Or, F, T, T},
      {"or an integer condition", DemandOp::Or, I(0), T, E(CoreStatus::TypeMismatch)},
      {"copy", DemandOp::Copy, I(11), I(0), I(11)},
      {"select an integer condition", DemandOp::Select, I(1), I(2), E(CoreStatus::TypeMismatch)},
      {"index a boolean", DemandOp::Index, T, I(0), E(CoreStatus::TypeMismatch)},
      {"index past the count", DemandOp::Index, I(2), I(0), E(CoreStatus::OutOfBounds)},
      {"index below zero", DemandOp::Index, I(-1), I(0), E(CoreStatus::OutOfBounds)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new graph per row makes the operands items 0 and 1 and the tested item number 2. For
    // Index, item b + 1 is therefore the tested item itself; the Index rows here all fail before
    // an item is picked, and a row with index 1 would need another source added after `b`.
    Graph t;
    const auto a = add_demand_item(t.g, DemandOp::Source, {}, c.a);
    const auto b = add_demand_item(t.g, DemandOp::Source, {}, c.b);
    // Index reads items b and b + 1 (count 2).
    const auto item = t.op(c.op, a, b, c.op == DemandOp::Index ? 2 : b);
    const DemandValue v = demand_value(t.core, item);
    EXPECT_EQ(v.tag, c.want.tag);
    // same_value treats any two failures as equal, so the byte is compared as well; without it a
    // DivByZero would pass for a TypeMismatch.
    EXPECT_TRUE(same_value(v, c.want) && v.byte == c.want.byte) << int(v.byte) << " " << v.integer;
  }
}

TEST(DemandGraph, CyclesDepthAndMissingItems) {
  Graph t;
  // Item 1 does not exist yet. That is accepted because operands are read at the first evaluation,
  // and it is how the cycle 0, 1, 0 can be built at all.
  const auto a = t.op(DemandOp::Copy, 1);
  ASSERT_EQ(t.op(DemandOp::Copy, a), 1u);
  EXPECT_EQ(demand_value(t.core, a).status(), CoreStatus::CycleDetected);
  // A missing item comes back as a failure value, in the same form as a cycle.
  EXPECT_EQ(demand_value(t.core, 99).status(), CoreStatus::OutOfBounds);

  Graph chain;
  std::uint32_t top = chain.source(1);
  for (int i = 0; i < 64; ++i) top = chain.op(DemandOp::Copy, top);
  EXPECT_EQ(demand_value(chain.core, top).integer, 1);  // 64 derived levels
  top = chain.op(DemandOp::Copy, top);
  // Ends the evaluations made by the call above, which could otherwise answer for the lower 64
  // levels and hide that the chain is now 65 deep.
  end_demand_turn(chain.g);
  EXPECT_EQ(demand_value(chain.core, top).status(), CoreStatus::DepthBudgetExceeded);
}

TEST(DemandGraph, ChangeQueueStopsAtTheFirstBadChangeAndKeepsTheRest) {
  Graph t;
  const auto a = t.source(1), b = t.source(2), c = t.source(3);
  // The items are 0, 1 and 2, so 77 names none of them.
  t.g.changes = {{a, DemandValue::of_integer(10)},
                 {b, DemandValue::of_integer(20)},
                 {77, DemandValue::of_integer(0)},
                 {c, DemandValue::of_integer(30)}};
  // Called without Graph::turn, which would undo the applied changes and clear the queue before
  // they could be checked.
  EXPECT_EQ(run_demand_phases(t.core), CoreStatus::OutOfBounds);
  EXPECT_EQ(t.g.items[a].current.integer, 10);
  EXPECT_EQ(t.g.items[b].current.integer, 20);
  EXPECT_EQ(t.g.items[c].current.integer, 3);
  // The refused change stays at the front of the queue with the one behind it, and the two applied
  // ones are gone.
  ASSERT_EQ(t.g.changes.size(), 2u);
  EXPECT_EQ(t.g.changes[0].item, 77u);
  EXPECT_EQ(t.g.changes[1].item, c);
  // Each change was saved first: the undo gives the items back.
  ASSERT_FALSE(undo_to_checkpoint(t.core.demand.delta_log, 0, t.core).trapped);
  EXPECT_EQ(t.g.items[a].current.integer, 1);
  EXPECT_EQ(t.g.items[b].current.integer, 2);

  Graph typed;
  const auto f = typed.flag(true);
  // A change must keep the tag of its source: this one is a boolean and is offered an integer.
  typed.g.changes = {{f, DemandValue::of_integer(1)}};
  EXPECT_EQ(run_demand_phases(typed.core), CoreStatus::TypeMismatch);
}

// An item has three operands but only two input slots, and a select fills them with its condition
// and the branch it picks. The other branch gets no edge, so changing it reaches nobody.
TEST(DemandGraph, ASelectWithAFalseConditionIgnoresItsOtherBranch) {
  Graph t;
  const auto cond = t.flag(false), then_item = t.source(1), else_item = t.source(2);
  const auto select = t.op(DemandOp::Select, cond, then_item, else_item);
  const auto watcher = t.op(DemandOp::Add, select, select);
  t.observe(watcher);
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  EXPECT_EQ(t.published(watcher), 4);
  ASSERT_EQ(t.turn({{then_item, DemandValue::of_integer(50)}}), CoreStatus::Success);
  EXPECT_TRUE(t.g.published_notices.empty());
  // Only the source itself was evaluated; the select was never reached.
  EXPECT_FALSE(t.g.items[then_item].has_dependents);
  // The 50 set in the turn before was stored although nobody read it, so the select now gives 50
  // and the watcher 100.
  ASSERT_EQ(t.turn({{cond, DemandValue::of_boolean(true)}}), CoreStatus::Success);
  EXPECT_EQ(t.published(watcher), 100);
  // The roles are now swapped: the else branch was read in earlier turns, yet its change no longer
  // counts.
  ASSERT_EQ(t.turn({{else_item, DemandValue::of_integer(9)}}), CoreStatus::Success);
  EXPECT_EQ(t.published(watcher), 100);
  EXPECT_TRUE(t.g.published_notices.empty());
}

TEST(DemandGraph, NoticesFollowObserverOrderAndSkipValuesChangedBack) {
  Graph t;
  const auto a = t.source(1);
  const auto copy = t.op(DemandOp::Copy, a);
  // Attached in the reverse of the expected order, which shows that notices follow the observer
  // words 0, 1, 2 (kinds 1, 4, 2) and not the order of attaching.
  ASSERT_EQ(observe_demand_item(t.core, copy, 2, 30), CoreStatus::Success);  // kind 2
  ASSERT_EQ(observe_demand_item(t.core, copy, 1, 20), CoreStatus::Success);  // kind 4
  ASSERT_EQ(observe_demand_item(t.core, copy, 0, 10), CoreStatus::Success);  // kind 1
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  ASSERT_EQ(t.turn({{a, DemandValue::of_integer(5)}}), CoreStatus::Success);
  ASSERT_EQ(t.g.published_notices.size(), 3u);
  EXPECT_EQ(t.g.published_notices[0].kind, 1u);
  EXPECT_EQ(t.g.published_notices[0].observer, 10u);
  EXPECT_EQ(t.g.published_notices[1].kind, 4u);
  EXPECT_EQ(t.g.published_notices[2].kind, 2u);
  EXPECT_EQ(t.g.published_notices[2].value.integer, 5);
  // The value goes from 5 to 6 and back within one turn, so it ends equal to the published one.
  // The empty list also shows that the three notices of the turn before do not linger.
  ASSERT_EQ(t.turn({{a, DemandValue::of_integer(6)}, {a, DemandValue::of_integer(5)}}),
            CoreStatus::Success);
  EXPECT_TRUE(t.g.published_notices.empty());
}

// The mirror writes the value as the named node's text through the store's
// resolve step: on the turn it is attached (even with the value unchanged)
// and on every later change, never for a value changed back, never without
// a kind-2 observer.
TEST(DemandGraph, TheTextMirrorWritesChangedValuesAsNodeTexts) {
  Graph t;
  // The mirrors put their text into the store's pending writes, so a turn that has something to
  // write needs a store.
  t.core.store = std::make_shared<CoreStoreParts>();
  const auto n = t.source(0), b = t.flag(false);
  const auto count = t.op(DemandOp::Copy, n), shown = t.op(DemandOp::Copy, b);
  const auto silent = t.op(DemandOp::Copy, n);
  ASSERT_EQ(observe_demand_item(t.core, count, 2, 30), CoreStatus::Success);
  ASSERT_EQ(observe_demand_item(t.core, shown, 2, 31), CoreStatus::Success);
  ASSERT_EQ(observe_demand_item(t.core, silent, 0, 32), CoreStatus::Success);  // kind 1 only
  ASSERT_EQ(mirror_demand_item(t.core, count, {4, 1}), CoreStatus::Success);
  ASSERT_EQ(mirror_demand_item(t.core, shown, {5, 2}), CoreStatus::Success);
  // Attaching succeeds without a kind-2 observer; the missing observer only shows in that no write
  // for node {6, 0} ever appears.
  ASSERT_EQ(mirror_demand_item(t.core, silent, {6, 0}), CoreStatus::Success);
  EXPECT_EQ(mirror_demand_item(t.core, 99, {6, 0}), CoreStatus::OutOfBounds);

  using Written = std::vector<std::pair<CoreId, std::string>>;
  // Takes the writes out of the store as it reads them, so each check sees those of the latest
  // turn alone. The texts are copied before the records holding them are cleared.
  const auto written = [&] {
    Written w;
    for (const PendingWrite& p : t.core.store->pending) {
      EXPECT_EQ(p.kind, kWriteText);
      w.emplace_back(p.node, std::string(text_of(*p.text)));
    }
    t.core.store->pending.clear();
    return w;
  };
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  EXPECT_EQ(written(), (Written{{{4, 1}, "0"}, {{5, 2}, "false"}}));
  ASSERT_EQ(t.turn({{n, DemandValue::of_integer(-12)}, {b, DemandValue::of_boolean(true)}}),
            CoreStatus::Success);
  EXPECT_EQ(written(), (Written{{{4, 1}, "-12"}, {{5, 2}, "true"}}));
  ASSERT_EQ(t.turn({{n, DemandValue::of_integer(3)}, {n, DemandValue::of_integer(-12)}}),
            CoreStatus::Success);
  EXPECT_EQ(written(), Written{});
  ASSERT_EQ(t.turn(), CoreStatus::Success);  // the attaching turn is over
  EXPECT_EQ(written(), Written{});

  // Without a store there is nowhere to write: the turn fails and is undone.
  t.core.store.reset();
  EXPECT_EQ(t.turn({{n, DemandValue::of_integer(8)}}), CoreStatus::InvalidPlan);
  // The failure came from the write and not from the evaluation, yet the published value is still
  // the one before the turn.
  EXPECT_EQ(t.published(count), -12);
}

TEST(DemandGraph, ThePhaseCounterLimit) {
  Graph t;
  // Each turn takes two numbers from the counter, one per phase, so two turns use up all four.
  t.g.phase_limit = 4;
  EXPECT_EQ(t.turn(), CoreStatus::Success);  // phases 1 and 2
  EXPECT_EQ(t.turn(), CoreStatus::Success);  // 3 and 4
  EXPECT_EQ(t.turn(), CoreStatus::ResourceExhausted);
  // Leaves a single number where a turn needs two. A turn stopped between its phases counts as
  // failed as a whole and is undone.
  t.g.phase_limit = 5;
  EXPECT_EQ(t.turn(), CoreStatus::ResourceExhausted);  // phase 1 runs, phase 2 is refused
}

TEST(DemandGraph, AFailedEvaluationIsUndoneWithItsTurn) {
  Graph t;
  const auto a = t.source(6), b = t.source(3);
  const auto q = t.op(DemandOp::Divide, a, b);
  t.observe(q);
  ASSERT_EQ(t.turn(), CoreStatus::Success);
  EXPECT_EQ(t.published(q), 2);
  // The failure value of the observed quotient becomes the status of the turn, and the undo takes
  // back the new divisor with it.
  EXPECT_EQ(t.turn({{b, DemandValue::of_integer(0)}}), CoreStatus::DivByZero);
  EXPECT_EQ(t.g.items[b].current.integer, 3);
  EXPECT_EQ(t.published(q), 2);
  // -9 / 3 is -3, which needs both the restored divisor and a working dependency of `q` on `a`
  // after the undo.
  ASSERT_EQ(t.turn({{a, DemandValue::of_integer(-9)}}), CoreStatus::Success);
  EXPECT_EQ(t.published(q), -3);
}

}  // namespace
}  // namespace telso
