// Costs of the layout tree's space interning and calc-length resolution per
// operation, over stores of 10^3 to 10^6 interned spaces or calc records,
// beside a std::unordered_map look-up of the same size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "layout/tree/length.h"
#include "layout/tree/page_store.h"

namespace telso {
namespace {

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n = 1000; n <= 1000000; n *= 10) b->Arg(n);
}

Space space_of(std::int64_t i) {
  Space s;
  s.inline_available = {SpaceAvailable::Kind::Definite, static_cast<std::int32_t>(i)};
  s.block_available = {SpaceAvailable::Kind::Definite, static_cast<std::int32_t>(i % 97)};
  return s;
}

struct Interned {
  std::shared_ptr<PageStore> store = PageStore::create();
  std::vector<Space> spaces;
  std::vector<std::uint64_t> hashes;
  explicit Interned(std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
      spaces.push_back(space_of(i));
      hashes.push_back(hash_space(spaces.back()));
      intern_space_retaining(*store, spaces.back(), hashes.back());
    }
  }
};

// A space interned before, picked at random: mostly a table probe.
void BM_InternExistingSpace(benchmark::State& state) {
  Interned in(state.range(0));
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    const std::size_t i = rng() % in.spaces.size();
    benchmark::DoNotOptimize(intern_space_retaining(*in.store, in.spaces[i], in.hashes[i]));
  }
}
BENCHMARK(BM_InternExistingSpace)->Apply(sizes);

// The same space again and again: the recent-space cache answers.
void BM_InternRepeatedSpace(benchmark::State& state) {
  Interned in(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(intern_space_retaining(*in.store, in.spaces[7], in.hashes[7]));
  }
}
BENCHMARK(BM_InternRepeatedSpace)->Apply(sizes);

// A new space interned and its only reference released, the store staying
// at n spaces.
void BM_InternAndReleaseNewSpace(benchmark::State& state) {
  Interned in(state.range(0));
  std::int64_t next = state.range(0);
  for (auto _ : state) {
    const Space s = space_of(next++);
    const SpaceId id = intern_space_retaining(*in.store, s, hash_space(s));
    release_space(*in.store->borrow_mut(), id);
  }
}
BENCHMARK(BM_InternAndReleaseNewSpace)->Apply(sizes);

void BM_FindSpace(benchmark::State& state) {
  Interned in(state.range(0));
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    const std::size_t i = rng() % in.spaces.size();
    benchmark::DoNotOptimize(find_space(*in.store, in.spaces[i], in.hashes[i]));
  }
}
BENCHMARK(BM_FindSpace)->Apply(sizes);

// The reference: a hash map look-up of a 64-bit key among n.
void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::uint64_t, std::uint32_t> map;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    map.emplace(hash_space(space_of(i)), static_cast<std::uint32_t>(i));
  }
  std::vector<std::uint64_t> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  std::mt19937_64 rng(3);
  for (auto _ : state) benchmark::DoNotOptimize(map.find(keys[rng() % keys.size()]));
}
BENCHMARK(BM_UnorderedMapFind)->Apply(sizes);

CalcTable linear_table(std::int64_t n) {
  CalcTable calc;
  for (std::int64_t i = 0; i < n; ++i) {
    calc.append({static_cast<double>(i % 1000), 0.25 + static_cast<double>(i % 7) / 8, i % 3, -4});
  }
  return calc;
}

void BM_ResolveLinearCalc(benchmark::State& state) {
  const CalcTable calc = linear_table(state.range(0));
  std::mt19937_64 rng(4);
  for (auto _ : state) {
    const auto i = static_cast<std::uint32_t>(rng() % calc.count());
    benchmark::DoNotOptimize(resolve_length(StyleLength::calc(i), true, 64'000, calc));
  }
}
BENCHMARK(BM_ResolveLinearCalc)->Apply(sizes);

// clamp(10pt, 50% + 1pt, 100% - 4pt) trees: a walk of seven records each.
void BM_ResolveCompositeCalc(benchmark::State& state) {
  CalcTable calc;
  std::vector<std::uint32_t> heads;
  const auto pts = [](double p) { return CalcExpr::of({p, 0, 0, 0}); };
  for (std::int64_t i = 0; i < state.range(0) / 7; ++i) {
    heads.push_back(intern_calc_expr(
        calc, CalcExpr::composite(
                  false, 2,
                  {pts(10), CalcExpr::composite(true, 0, {CalcExpr::of({1, 0.5, 0, 0}), pts(1)}),
                   CalcExpr::composite(true, 1, {CalcExpr::of({0, 1, 0, 0}), pts(4)})})));
  }
  std::mt19937_64 rng(5);
  for (auto _ : state) {
    const std::uint32_t i = heads[rng() % heads.size()];
    benchmark::DoNotOptimize(resolve_length(StyleLength::calc(i), true, 64'000, calc));
  }
}
BENCHMARK(BM_ResolveCompositeCalc)->Apply(sizes);

void BM_ResolveDecimalPercentage(benchmark::State& state) {
  const CalcTable calc;
  std::mt19937 rng(6);
  for (auto _ : state) {
    const StyleLength l = StyleLength::decimal(static_cast<std::int64_t>(rng() % 1'000'000), -4);
    benchmark::DoNotOptimize(resolve_length(l, true, 64'000, calc));
  }
}
BENCHMARK(BM_ResolveDecimalPercentage);

// Interning a linear record searches the table in order first.
void BM_InternLinearCalc(benchmark::State& state) {
  CalcTable calc = linear_table(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(intern_calc(calc, {1e6, 0.5, 1, -4}));
  }
}
BENCHMARK(BM_InternLinearCalc)->Apply(sizes);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
