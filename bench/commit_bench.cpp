// The commit of a turn over the real turn steps: one node's change, and 1,000
// children appended under one parent, in trees of 10^3 to 65,536 nodes. A
// change should cost what it touches, not what the tree holds; "bytes" counts
// what the commit allocates (the paths it copies) per turn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "engine/core/journal/tests/commit_harness.h"

namespace {
std::uint64_t g_allocated = 0;
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see
// that through the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace telso {
namespace {

using namespace commit_testing;

// A tree of `nodes` nodes, 16 children to a parent, breadth first.
bool build_tree(Harness& h, std::uint32_t nodes) {
  return h.turn([nodes](CoreState& c) {
    create_node(c, {0, 1});
    for (std::uint32_t i = 1; i < nodes; ++i) {
      create_node(c, {i, 1});
      splice(c, {(i - 1) / 16, 1}, SpliceReplace{{CoreId{i, 1}}, (i - 1) % 16, 0});
    }
  }).ok();
}

void BM_CommitOneNodeChange(benchmark::State& state) {
  const auto nodes = static_cast<std::uint32_t>(state.range(0));
  Harness h;
  if (!build_tree(h, nodes)) state.SkipWithError("tree refused");
  std::uint32_t value = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocated;
    ++value;
    const TurnResult r = h.turn([&](CoreState& c) { set_value_a(c, {nodes / 2, 1}, value); });
    if (!r.ok()) state.SkipWithError(("turn failed: " + std::to_string(r.error().code)).c_str());
    bytes += g_allocated - before;
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommitOneNodeChange)->Arg(1000)->Arg(10000)->Arg(65536)->Unit(benchmark::kMicrosecond);

void BM_CommitAppendThousandChildren(benchmark::State& state) {
  const auto nodes = static_cast<std::uint32_t>(state.range(0));
  Harness h;
  if (!build_tree(h, nodes)) state.SkipWithError("tree refused");
  std::uint32_t generation = 1;
  std::uint64_t bytes = 0;
  const CoreId parent{nodes / 2, 1};
  for (auto _ : state) {
    const std::uint64_t before = g_allocated;
    if (!h.turn([&](CoreState& c) {
            const std::uint32_t first =
                static_cast<std::uint32_t>(children_of(c.lists, parent.index).size());
            for (std::uint32_t i = 0; i < 1000; ++i) {
              const CoreId child{nodes + i, generation};
              create_node(c, child);
              splice(c, parent, SpliceReplace{{child}, first + i, 0});
            }
          }).ok()) {
      state.SkipWithError("append failed");
    }
    bytes += g_allocated - before;
    state.PauseTiming();
    // The children go again, and their retired slots are handed back as the
    // session would once publication no longer names them.
    (void)h.turn([&](CoreState& c) {
      const std::uint32_t count =
          static_cast<std::uint32_t>(children_of(c.lists, parent.index).size());
      splice(c, parent, SpliceReplace{{}, count - 1000, 1000});
      for (std::uint32_t i = 0; i < 1000; ++i) remove_node(c, {nodes + i, generation});
    });
    NodeSlotTable& slots = h.core.node_slots;
    slots.retired_head = slots.retired_tail = SlotLink{};
    for (std::uint32_t i = 0; i < 1000; ++i)
      slots.pages[(nodes + i) / 64][(nodes + i) % 64].state = NodeSlot::State::Free;
    ++generation;
    state.ResumeTiming();
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommitAppendThousandChildren)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(64536)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
