// The settling of a turn: one demand source changed and observed through a
// chain of derived items inside a larger graph, and the undo of a turn with
// many undo entries. A change should cost what it reaches, not what the graph
// holds.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/demand/demand_graph.h"
#include "engine/core/journal/turn_journal.h"
#include "engine/core/journal/undo_log.h"

namespace telso {
namespace {

CoreStatus settle(CoreState& core) {
  const DemandCheckpoint c = capture_demand_checkpoint(core.demand);
  const CoreStatus s = run_demand_phases(core);
  if (is_success(s)) publish_demand_results(core);
  rollback_journal(core.demand, c);
  end_demand_turn(*core.graph);
  core.demand.phase_word = 0;
  return s;
}

// A chain of `chain` Add items over one source, and `total` items in all:
// the rest are observed copies of sources of their own.
void BM_DemandChangeThroughChain(benchmark::State& state) {
  const auto chain = static_cast<std::uint32_t>(state.range(0));
  const auto total = static_cast<std::uint32_t>(state.range(1));
  CoreState core;
  core.graph = std::make_shared<DemandGraph>();
  DemandGraph& g = *core.graph;
  const std::uint32_t one = add_demand_item(g, DemandOp::Source, {}, DemandValue::of_integer(1));
  const std::uint32_t source = add_demand_item(g, DemandOp::Source, {}, DemandValue::of_integer(0));
  std::uint32_t top = source;
  for (std::uint32_t i = 0; i < chain; ++i) {
    top = add_demand_item(g, DemandOp::Add, {top, one, 0});
    (void)observe_demand_item(core, top, 0, 1);
  }
  while (g.items.size() + 2 <= total) {
    const std::uint32_t s = add_demand_item(g, DemandOp::Source, {}, DemandValue::of_integer(5));
    const std::uint32_t copy = add_demand_item(g, DemandOp::Copy, {s, 0, 0});
    (void)observe_demand_item(core, copy, 0, 2);
  }
  core.demand.delta_log.undo.clear();
  core.demand.delta_log.demand_records.clear();
  if (!is_success(settle(core))) state.SkipWithError("setup turn failed");
  std::int64_t v = 0;
  for (auto _ : state) {
    g.changes = {{source, DemandValue::of_integer(++v)}};
    if (!is_success(settle(core))) state.SkipWithError("turn failed");
  }
  if (g.items[top].published.integer != v + chain) state.SkipWithError("wrong value");
  state.counters["items"] = static_cast<double>(g.items.size());
}
BENCHMARK(BM_DemandChangeThroughChain)
    ->ArgsProduct({{10, 100, 1000}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMicrosecond);

void BM_UndoTurnOfTenThousandEntries(benchmark::State& state) {
  CoreState core;
  for (auto _ : state) {
    state.PauseTiming();
    core.demand.delta_log.turn_stamp += 1;
    for (std::uint32_t i = 0; i < 10000; ++i) {
      if (i % 2 == 0) {
        (void)write_root_font(core, {i, i});
      } else {
        (void)write_name(core, i, NameEntry{i, i, i});
      }
    }
    state.ResumeTiming();
    const UndoResult r = undo_to_checkpoint(core.demand.delta_log, 0, core);
    if (r.trapped) state.SkipWithError("undo failed");
  }
}
BENCHMARK(BM_UndoTurnOfTenThousandEntries)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
