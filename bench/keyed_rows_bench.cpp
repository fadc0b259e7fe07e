// Keyed reconciliation of a list's rows (the kept chain and the moves) for
// 10^3 to 10^6 rows, beside the anchor of looking every new key up in the
// old key map alone; and the list window after a scroll, whose cost should
// not grow with the list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core-plan/lists/list_state.h"
#include "engine/core-plan/rows/keyed_order.h"

namespace telso {
namespace {

// Builds an old row list and a changed key order before timing, then times reconcile_keys and the
// keyed_moves call that takes its result. The inputs are const, so every iteration repeats the
// same work. The look-up benchmark sends shuffled keys through the same key map with no
// reconciling, as the cost to compare with. The scroll benchmark steps an offset through one fixed
// geometry and computes a window at each step.
void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 1000000; n *= 10) b->Arg(n);
}

enum Change { Append, Prepend, OneMove, Reversal, Shuffle };

struct Lists {
  KeptRows old;
  std::vector<std::string> new_keys;
};

Lists lists(std::uint64_t n, Change change) {
  Lists l;
  // Must agree with the single node pushed into each row below.
  l.old.nodes_per_row = 1;
  std::vector<std::string> keys(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    keys[i] = "row" + std::to_string(i);
    KeptRow row;
    row.key = keys[i];
    row.nodes.push_back(CoreId{static_cast<std::uint32_t>(i + 1), 1});
    l.old.rows.push_back(std::move(row));
    // Maps each old key to its old row index, which is how a new key finds the row it had.
    l.old.key_map.insert(SharedText(keys[i]), i);
  }
  l.new_keys = keys;
  switch (change) {
    case Append: l.new_keys.push_back("fresh"); break;
    case Prepend: l.new_keys.insert(l.new_keys.begin(), "fresh"); break;
    // Rotates the first half left by one: with n = 1000, row0 lands at index 499 and rows 1 to 499
    // each move up one place. Needs n of at least 2.
    case OneMove: std::rotate(l.new_keys.begin(), l.new_keys.begin() + 1, l.new_keys.begin() + n / 2); break;
    case Reversal: std::reverse(l.new_keys.begin(), l.new_keys.end()); break;
    case Shuffle: {
      // The fixed seed gives the same shuffle on every run, so timings stay comparable.
      std::mt19937 random(7);
      std::shuffle(l.new_keys.begin(), l.new_keys.end(), random);
      break;
    }
  }
  return l;
}

void reconcile(benchmark::State& state, Change change) {
  const Lists l = lists(static_cast<std::uint64_t>(state.range(0)), change);
  for (auto _ : state) {
    const KeyReconciliation r = reconcile_keys(l.old.key_map, l.old.rows.size(), l.new_keys);
    RowEdits edits;
    keyed_moves(l.old.rows, r, edits);
    benchmark::DoNotOptimize(edits.placements.data());
  }
}

void lookups_alone(benchmark::State& state) {
  const Lists l = lists(static_cast<std::uint64_t>(state.range(0)), Shuffle);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::string& key : l.new_keys) {
      // A shuffle adds no key, so every look-up succeeds; summing the indexes keeps the results in
      // use.
      if (const std::uint64_t* index = l.old.key_map.find(key)) sum += *index;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void window_after_scroll(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  ListGeometry g;
  std::vector<std::string> keys(n);
  std::vector<GeometryRow> rows(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    keys[i] = std::to_string(i);
    rows[i].extent = static_cast<double>(20 + i % 17);
  }
  (void)geometry_replace_rows(g, std::move(keys), std::move(rows));
  ListWindowInput input;
  input.has_viewport = true;
  input.viewport_extent = 800;
  double offset = 0;
  for (auto _ : state) {
    // The step of 997 exceeds the 800 viewport, so successive viewports share no ground. The
    // offset returns to 0 before it would pass the content's end.
    offset = offset + 997 > g.content_extent() ? 0 : offset + 997;
    input.offset = offset;
    auto items = compute_list_window(g, input);
    benchmark::DoNotOptimize(items);
  }
}

BENCHMARK_CAPTURE(reconcile, append, Append)->Apply(sizes);
BENCHMARK_CAPTURE(reconcile, prepend, Prepend)->Apply(sizes);
BENCHMARK_CAPTURE(reconcile, one_move, OneMove)->Apply(sizes);
BENCHMARK_CAPTURE(reconcile, reversal, Reversal)->Apply(sizes);
BENCHMARK_CAPTURE(reconcile, shuffle, Shuffle)->Apply(sizes);
BENCHMARK(lookups_alone)->Apply(sizes);
BENCHMARK(window_after_scroll)->Apply(sizes);

}  // namespace
}  // namespace telso
BENCHMARK_MAIN();
