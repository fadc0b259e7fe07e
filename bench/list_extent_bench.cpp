// The row extent index of a virtualised list against the plain way: a
// vector of extents with prefix sums, which must rebuild after every change.
// 10^3 to 10^7 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core-plan/lists/geometry.h"

namespace telso {
namespace {

// Times four operations on row extents, each through the tree and through plain prefix sums: a
// row's start, the row at an offset, setting one extent, and the window of rows around an offset.
// Both sides are filled from rows_of and each pair uses the same seed, so they see equal extents
// and equal random draws. The structures are built before timing; the set-extent pair alone
// changes them in the loop, where the plain side rebuilds all its sums.
void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 10000000; n *= 10) b->Arg(n);
}

std::vector<GeometryRow> rows_of(std::uint64_t n) {
  std::vector<GeometryRow> rows(n);
  // Extents cycle through 20 to 36 every 17 rows. They are whole numbers, so their sums stay exact
  // in a double even at the largest size.
  for (std::uint64_t i = 0; i < n; ++i) rows[i].extent = static_cast<double>(20 + i % 17);
  return rows;
}

SumTree tree_of(std::uint64_t n) {
  return std::move(sum_tree_from_rows(rows_of(n))).value();
}

ListGeometry geometry_of(std::uint64_t n) {
  ListGeometry g;
  std::vector<std::string> keys(n);
  // The decimal index gives every row a distinct key.
  for (std::uint64_t i = 0; i < n; ++i) keys[i] = std::to_string(i);
  (void)geometry_replace_rows(g, std::move(keys), rows_of(n));
  return g;
}

// The plain form: extents and their prefix sums.
struct PrefixSums {
  std::vector<double> extents;
  std::vector<double> prefix;  // prefix[i] = start of row i; prefix[n] = total
  explicit PrefixSums(std::uint64_t n) {
    for (const GeometryRow& row : rows_of(n)) extents.push_back(row.extent);
    rebuild();
  }
  // Has to run after any change to `extents`, since look-ups read `prefix` alone. It walks all the
  // rows, whichever one changed.
  void rebuild() {
    prefix.assign(extents.size() + 1, 0);
    for (std::size_t i = 0; i < extents.size(); ++i) prefix[i + 1] = prefix[i] + extents[i];
  }
  // Finds the first start beyond y and steps back one row, so a y exactly on a boundary belongs to
  // the row that starts there. With extents 20, 21, 22 the prefix is 0, 20, 41, 63, and y = 20
  // gives index 2 - 1 = row 1. Needs 0 <= y < total: a negative y would wrap around to a huge
  // index, and y = total would give n.
  std::uint64_t row_at(double y) const {
    return static_cast<std::uint64_t>(std::upper_bound(prefix.begin(), prefix.end(), y) -
                                      prefix.begin()) -
           1;
  }
};

void BM_TreeOffsetOf(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const SumTree tree = tree_of(n);
  std::mt19937_64 random(1);
  for (auto _ : state) benchmark::DoNotOptimize(sum_tree_offset_of(tree, random() % n));
}
void BM_PlainOffsetOf(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const PrefixSums plain(n);
  std::mt19937_64 random(1);
  for (auto _ : state) benchmark::DoNotOptimize(plain.prefix[random() % n]);
}

void BM_TreeRowAt(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const SumTree tree = tree_of(n);
  std::mt19937_64 random(2);
  const auto total = static_cast<std::uint64_t>(tree.total());
  for (auto _ : state) {
    // The remainder keeps the offset below the total, so it falls inside some row.
    benchmark::DoNotOptimize(sum_tree_row_at(tree, static_cast<double>(random() % total), false));
  }
}
void BM_PlainRowAt(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const PrefixSums plain(n);
  std::mt19937_64 random(2);
  const auto total = static_cast<std::uint64_t>(plain.prefix.back());
  for (auto _ : state)
    benchmark::DoNotOptimize(plain.row_at(static_cast<double>(random() % total)));
}

void BM_TreeSetExtent(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  SumTree tree = tree_of(n);
  std::mt19937_64 random(3);
  for (auto _ : state) {
    const std::uint64_t i = random() % n;
    // The index here counts from tree.front, unlike sum_tree_offset_of above, which is given the
    // row number alone.
    benchmark::DoNotOptimize(
        sum_tree_set_extent(tree, tree.front + i, static_cast<double>(10 + i % 7), true).ok());
  }
}
void BM_PlainSetExtent(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  PrefixSums plain(n);
  std::mt19937_64 random(3);
  for (auto _ : state) {
    const std::uint64_t i = random() % n;
    plain.extents[i] = static_cast<double>(10 + i % 7);
    // The sums are stale until this runs, so it is part of the cost of the change.
    plain.rebuild();
    benchmark::DoNotOptimize(plain.prefix.back());
  }
}

// A window of 800 points with 400 points of overscan on each side.
void BM_TreeWindow(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const ListGeometry g = geometry_of(n);
  std::mt19937_64 random(4);
  const auto total = static_cast<std::uint64_t>(g.tree.total());
  for (auto _ : state) {
    auto w = list_window(g, {}, static_cast<double>(random() % total), 800, 400, 400);
    benchmark::DoNotOptimize(w.ok());
  }
}
void BM_PlainWindow(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  const PrefixSums plain(n);
  std::mt19937_64 random(4);
  const double total = plain.prefix.back();
  for (auto _ : state) {
    // Holds the window's start at total - 800 or less, so the viewport does not run past the
    // content. The smallest list is 27979 long, so the limit stays positive.
    const double start =
        std::min(static_cast<double>(random() % static_cast<std::uint64_t>(total)), total - 800);
    // The leading overscan is cut off at 0, which row_at requires.
    const std::uint64_t first = plain.row_at(std::max(start - 400, 0.0));
    // 1200 is the 800 viewport plus 400 of trailing overscan; total - 1 still lies in the last
    // row, and the + 1 makes the end exclusive. From start 0, offset 1200 falls in row 44, so the
    // window is rows 0 up to but not including 45.
    const std::uint64_t end = plain.row_at(std::min(start + 1200, total - 1)) + 1;
    benchmark::DoNotOptimize(first + end);
  }
}

BENCHMARK(BM_TreeOffsetOf)->Apply(sizes);
BENCHMARK(BM_PlainOffsetOf)->Apply(sizes);
BENCHMARK(BM_TreeRowAt)->Apply(sizes);
BENCHMARK(BM_PlainRowAt)->Apply(sizes);
BENCHMARK(BM_TreeSetExtent)->Apply(sizes);
BENCHMARK(BM_PlainSetExtent)->Apply(sizes);
BENCHMARK(BM_TreeWindow)->Apply(sizes);
BENCHMARK(BM_PlainWindow)->Apply(sizes);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
