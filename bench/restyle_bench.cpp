// The restyle walk after a root colour change (every node inherits it) and
// after a leaf's own change, in trees of 10^3..6 x 10^4 nodes (a root with
// branches of 10 leaves each). The store holds at most 65,536 nodes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/store/core_store.h"
#include "engine/core/store/restyle.h"
#include "engine/core/style_ir/style_value_kinds.h"

namespace {

using namespace telso;

// Builds a new table with a single declaration on each call, so a restyle gets a different table
// object even if the colour repeats.
std::shared_ptr<const StyleDeclarationTable> colour(std::uint32_t rgba) {
  auto t = std::make_shared<StyleDeclarationTable>();
  StyleDeclaration d;
  d.property_key = 3;
  d.value = word_value(StyleKind::Rgba, rgba);
  t->declarations.push_back(d);
  return t;
}

// `nodes` counts the root too. `leaf` ends as the last leaf made, so it sits under the last
// branch; it is only set when `nodes` is at least 3.
struct Tree {
  CoreState core;
  CoreId root;
  CoreId leaf;
  explicit Tree(std::int64_t nodes) {
    core.store = std::make_shared<CoreStoreParts>();
    CoreCallContext ctx{core, {}};
    root = *create_mounted_node(ctx, "", {}, 0, 0, 0, colour(0x111111FF), {});
    std::int64_t made = 1;
    while (made < nodes) {
      const CoreId branch = *create_mounted_node(ctx, "", {true, root}, 0, 0, 0, nullptr, {});
      ++made;
      // Both limits are needed to stop at exactly `nodes`. For 1000, the root and 90 full branches
      // make 991, and the 91st branch gets only 8 leaves.
      for (int i = 0; i < 10 && made < nodes; ++i, ++made) {
        leaf = *create_mounted_node(ctx, "", {true, branch}, 0, 0, 0, nullptr, {});
      }
    }
  }
  void set_style(CoreId node, std::shared_ptr<const StyleDeclarationTable> style) {
    (*journal_node_for_write(*core.store, node))->style = std::move(style);
  }
};

void run(benchmark::State& state, bool at_root) {
  Tree tree(state.range(0));
  const CoreId node = at_root ? tree.root : tree.leaf;
  std::uint32_t rgba = 0x222222FF;
  std::vector<CoreId> visited;
  for (auto _ : state) {
    // Adding 0x100 leaves the low byte at FF and makes the colour differ from the last pass:
    // 0x222222FF becomes 0x222223FF.
    tree.set_style(node, colour(rgba += 0x100));
    visited.clear();
    if (compute_node_styles(*tree.core.store, node, {nullptr, &visited}) != CoreStatus::Success) {
      state.SkipWithError("restyle refused");
      break;
    }
    // The journal is emptied inside the timed loop, so this cost is measured, and later passes
    // don't carry the entries of earlier ones.
    tree.core.store->journal.clear();
  }
  state.counters["visited"] = static_cast<double>(visited.size());
}

void RestyleAfterRootColourChange(benchmark::State& state) {
  run(state, true);
}
void RestyleAfterLeafChange(benchmark::State& state) {
  run(state, false);
}
BENCHMARK(RestyleAfterRootColourChange)->Arg(1000)->Arg(10000)->Arg(60000);
BENCHMARK(RestyleAfterLeafChange)->Arg(1000)->Arg(10000)->Arg(60000);

}  // namespace
BENCHMARK_MAIN();
