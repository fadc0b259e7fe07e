// The layout job with the block solver over trees of 10^3 to 10^5 nodes
// (ten children per box, leaves 10 pt high): a full layout of a new tree,
// and the relayout after one leaf changed its height, beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "layout/block/block_solver.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/session_drains.h"

namespace telso {
namespace {

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 100000; n *= 10) b->Arg(n);
}

LayoutStyle leaf_style(float points) {
  LayoutStyle s;
  s.height = StyleLength::points(points);
  return s;
}

struct Tree {
  LayoutStore store;
  NodeKey root;
  std::vector<NodeKey> leaves;
  std::size_t nodes = 1;
  Space space;

  explicit Tree(std::int64_t n) {
    store.links = block::block_solver_links([](const SolverQuestion&) {
      return support::Result<std::unique_ptr<Solver>, LayoutRefusal>(
          support::Err{LayoutRefusal::unlinked_solver("flex")});
    });
    space.inline_basis = 64 * 800;
    space.inline_available = {SpaceAvailable::Kind::Definite, 64 * 800};
    open_session(store);
    // Breadth first, ten children to a box, until there are n nodes.
    root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
    std::vector<NodeKey> all{root};
    for (std::size_t parent = 0; all.size() < static_cast<std::size_t>(n); ++parent) {
      for (int i = 0; i < 10 && all.size() < static_cast<std::size_t>(n); ++i)
        all.push_back(insert_node_with_style(store, all[parent], LayoutStyle{}));
    }
    nodes = all.size();
    for (NodeKey key : all) {
      if (store.table.live(key).children.empty()) {
        set_node_style(store, key, std::make_shared<const LayoutStyle>(leaf_style(10)));
        leaves.push_back(key);
      }
    }
  }

  void layout() {
    const LayoutRoot roots[] = {{space, root, 0}};
    StepBudget budget{0xFFFF'FFFFu, 0};
    LayoutJob job(store, roots, budget);
    auto result = job.poll();
    if (!result || !result->ok()) std::abort();
    benchmark::DoNotOptimize(result->value().roots.size());
    while (!close_session_step(store)) {
    }
  }
};

void BM_FullLayout(benchmark::State& state) {
  std::size_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<Tree>(state.range(0));
    nodes = tree->nodes;
    state.ResumeTiming();
    tree->layout();
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["nodes_per_s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullLayout)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_RelayoutOneLeaf(benchmark::State& state) {
  Tree tree(state.range(0));
  tree.layout();
  const NodeKey leaf = tree.leaves[tree.leaves.size() / 2];
  float height = 10;
  for (auto _ : state) {
    height = height == 10 ? 12 : 10;
    open_session(tree.store);
    set_node_style(tree.store, leaf, std::make_shared<const LayoutStyle>(leaf_style(height)));
    tree.layout();
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes);
}
BENCHMARK(BM_RelayoutOneLeaf)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// A box of n children placed between four insets beside one in-flow box.
// Each iteration changes a tag of one of its children (absorbed where it
// happens), then the height of the other box, which lays the root out
// again and asks the inset box its earlier question. As a scroll container
// (argument 1) the inset box takes its earlier layout over whole; as a plain
// box (argument 0, the anchor) it continues its earlier layout by looking
// each child up in the node cache.
void BM_InsetBoxRelayout(benchmark::State& state) {
  LayoutStore store;
  store.links = block::block_solver_links([](const SolverQuestion&) {
    return support::Result<std::unique_ptr<Solver>, LayoutRefusal>(
        support::Err{LayoutRefusal::unlinked_solver("flex")});
  });
  Space space;
  space.inline_basis = 64 * 800;
  space.inline_available = {SpaceAvailable::Kind::Definite, 64 * 800};
  open_session(store);
  LayoutStyle root_style;
  root_style.height = StyleLength::points(600);
  const NodeKey root = insert_node_with_style(store, std::nullopt, root_style);
  const NodeKey sibling = insert_node_with_style(store, root, leaf_style(20));
  LayoutStyle inset;
  inset.position_type = 2;
  for (StyleLength& side : inset.inset) side = StyleLength::points(10);
  if (state.range(1) == 1) inset.overflow[1] = 3;
  const NodeKey box = insert_node_with_style(store, root, inset);
  std::vector<NodeKey> children;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    children.push_back(insert_node_with_style(store, box, leaf_style(5 + i % 7)));
  const LayoutRoot roots[] = {{space, root, 0}};
  const auto run = [&] {
    StepBudget budget{0xFFFF'FFFFu, 0};
    LayoutJob job(store, roots, budget);
    auto result = job.poll();
    if (!result || !result->ok()) std::abort();
    while (!close_session_step(store)) {
    }
  };
  run();
  std::uint32_t tag = 0;
  float height = 20;
  for (auto _ : state) {
    open_session(store);
    set_node_tag(store, children[children.size() / 2], ++tag);
    run();
    height = height == 20 ? 30 : 20;
    open_session(store);
    set_node_style(store, sibling, std::make_shared<const LayoutStyle>(leaf_style(height)));
    run();
  }
  state.counters["children"] = static_cast<double>(children.size());
}
BENCHMARK(BM_InsetBoxRelayout)
    ->ArgsProduct({{256, 2048}, {0, 1}})
    ->ArgNames({"children", "scroll"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
