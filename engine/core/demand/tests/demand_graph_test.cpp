#include "engine/core/demand/demand_graph.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/journal/turn_journal.h"
#include "engine/core/journal/undo_log.h"

namespace telso {
namespace {

// A core with a demand graph, turned by hand through the steps the demand
// graph takes part in.
struct Graph {
  CoreState core;
  DemandGraph& g;
  Graph() : g(*(core.graph = std::make_shared<DemandGraph>())) {}

  std::uint32_t source(std::int64_t v) {
    return add_demand_item(g, DemandOp::Source, {}, DemandValue::of_integer(v));
  }
  std::uint32_t flag(bool b) {
    return add_demand_item(g, DemandOp::Source, {}, DemandValue::of_boolean(b));
  }
  std::uint32_t op(DemandOp o, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
    return add_demand_item(g, o, {a, b, c});
  }
  // One turn: the body's changes, both phases, publication on success, the
  // undo on failure.
  CoreStatus turn(std::vector<DemandChange> changes = {}) {
    const DemandCheckpoint c = capture_demand_checkpoint(core.demand);
    g.changes = std::move(changes);
    CoreStatus s = run_demand_phases(core);
    if (is_success(s)) {
      publish_demand_results(core);
    } else {
      DeltaLog taken = std::exchange(core.demand.delta_log, DeltaLog{});
      (void)undo_to_checkpoint(taken, c.undo_len, core);
      core.demand.delta_log = std::move(taken);
    }
    rollback_journal(core.demand, c);
    end_demand_turn(g);
    core.demand.phase_word = 0;
    return s;
  }
  void observe(std::uint32_t item, std::uint32_t id = 7) {
    ASSERT_EQ(observe_demand_item(core, item, 0, id), CoreStatus::Success);
  }
  std::int64_t published(std::uint32_t item) { return g.items[item].published.integer; }
};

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

}  // namespace
}  // namespace telso
