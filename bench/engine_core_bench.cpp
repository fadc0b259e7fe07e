// Baseline costs of the engine core's persistent containers: the children
// order tree and the ordered map, from 10^3 to 10^6 entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/order_tree.h"
#include "engine/core/ordered_map.h"

namespace telso {
namespace {

using NumberMap = OrderedMap<std::uint64_t, std::uint64_t>;

// Child {i, 1} goes in at position i, so ids and positions agree: an {k, 1} with k below n can be
// ranked, and a position below n can be selected.
OrderTree tree_of(std::uint32_t n) {
  OrderTree tree;
  for (std::uint32_t i = 0; i < n; ++i) (void)order_tree_insert(tree, i, {i, 1}, 1);
  return tree;
}

// Fills the even keys 0 to 2(n - 1) and leaves the odd ones free, so a benchmark can pick a key
// that is surely present or surely absent.
NumberMap map_of(std::uint64_t n) {
  NumberMap m;
  for (std::uint64_t i = 0; i < n; ++i) m.insert(i * 2, i);
  return m;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 1000000; n *= 10) b->Arg(n);
}

// One tree serves the whole run. The untimed removal after the insertion brings it back to n
// entries, so the measured size does not drift with the iteration count.
void BM_OrderTreeInsert(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  OrderTree tree = tree_of(n);
  std::mt19937 rng(1);
  for (auto _ : state) {
    // tree_of stops at id n - 1, so n + 1 names a child the tree does not hold yet.
    const CoreId child{n + 1, 1};
    // The modulus is n + 1 because n entries leave n + 1 places to insert; position n appends.
    benchmark::DoNotOptimize(
        order_tree_insert(tree, static_cast<std::uint32_t>(rng() % (n + 1)), child, 1));
    state.PauseTiming();
    (void)order_tree_remove(tree, child);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OrderTreeInsert)->Apply(sizes);

// Removal goes by id, so the child at a random position is looked up with the timer paused.
// Putting it back at the same position restores both order and size.
void BM_OrderTreeRemove(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  OrderTree tree = tree_of(n);
  std::mt19937 rng(2);
  for (auto _ : state) {
    const auto at = static_cast<std::uint32_t>(rng() % n);
    state.PauseTiming();
    // Dereferenced without a test: the position is below n, and the tree holds n entries again at
    // the top of the loop.
    const CoreId child = order_tree_select(tree, at, OrderCount::First)->child;
    state.ResumeTiming();
    benchmark::DoNotOptimize(order_tree_remove(tree, child));
    state.PauseTiming();
    (void)order_tree_insert(tree, at, child, 1);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OrderTreeRemove)->Apply(sizes);

void BM_OrderTreeSelect(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const OrderTree tree = tree_of(n);
  std::mt19937 rng(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        order_tree_select(tree, static_cast<std::uint32_t>(rng() % n), OrderCount::First));
  }
}
BENCHMARK(BM_OrderTreeSelect)->Apply(sizes);

void BM_OrderTreeRank(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const OrderTree tree = tree_of(n);
  std::mt19937 rng(4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(order_tree_rank(tree, {static_cast<std::uint32_t>(rng() % n), 1}));
  }
}
BENCHMARK(BM_OrderTreeRank)->Apply(sizes);

// One copy of the handle, one insertion into the copy, the copy dropped:
// what a journal mark followed by a change costs.
void BM_OrderTreeCopyThenInsert(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const OrderTree tree = tree_of(n);
  std::mt19937 rng(5);
  for (auto _ : state) {
    // The insertion goes into the copy, so the kept tree stays at n entries and nothing has to be
    // undone under a paused timer.
    OrderTree copy = tree;
    benchmark::DoNotOptimize(
        order_tree_insert(copy, static_cast<std::uint32_t>(rng() % (n + 1)), {n + 1, 1}, 1));
  }
}
BENCHMARK(BM_OrderTreeCopyThenInsert)->Apply(sizes);

void BM_OrderedMapInsert(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  NumberMap m = map_of(n);
  std::mt19937_64 rng(6);
  for (auto _ : state) {
    // Odd, so absent from map_of: 5 after the modulus gives 11, between the stored 10 and 12.
    // Removing it untimed lets a later iteration draw it as a new key again.
    const std::uint64_t key = (rng() % n) * 2 + 1;
    benchmark::DoNotOptimize(m.insert(key, 0));
    state.PauseTiming();
    m.remove(key);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OrderedMapInsert)->Apply(sizes);

void BM_OrderedMapRemove(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  NumberMap m = map_of(n);
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    // Even, so present. It goes back with the value 0 instead of the key / 2 that map_of stored;
    // the loop depends on the keys alone.
    const std::uint64_t key = (rng() % n) * 2;
    benchmark::DoNotOptimize(m.remove(key));
    state.PauseTiming();
    m.insert(key, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OrderedMapRemove)->Apply(sizes);

void BM_OrderedMapFind(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const NumberMap m = map_of(n);
  std::mt19937_64 rng(8);
  // Even keys below 2n are all in the map, so this measures hits, not misses.
  for (auto _ : state) benchmark::DoNotOptimize(m.find((rng() % n) * 2));
}
BENCHMARK(BM_OrderedMapFind)->Apply(sizes);

void BM_OrderedMapCopyThenInsert(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const NumberMap m = map_of(n);
  std::mt19937_64 rng(9);
  for (auto _ : state) {
    NumberMap copy = m;
    benchmark::DoNotOptimize(copy.insert((rng() % n) * 2 + 1, 0));
  }
}
BENCHMARK(BM_OrderedMapCopyThenInsert)->Apply(sizes);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
