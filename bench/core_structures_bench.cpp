// Costs of one change to the core's persistent structures as they grow from
// 10^3 to 65,536 entries: a scene column set, a key trie insert and a splice
// into a child list, each made on a version that a kept copy still shares,
// with the bytes that the change copied.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "engine/core/scene_delta/scene_column.h"
#include "engine/core/slot/key_trie.h"
#include "engine/core/splices/apply_splices.h"

namespace telso {
namespace {

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {1000, 4096, 16384, 65536}) b->Arg(n);
}

using Column = SceneColumnRoot<std::uint32_t>;

void BM_SceneColumnSet(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  auto records = SharedPool<std::uint32_t>::create();
  Column published;
  for (std::uint32_t k = 0; k < n; ++k) {
    (void)scene_column_set(published, k, std::move(reserve_and_insert(records, k)).value());
  }
  // From a pool of its own: the column's pool is full at 65,536 records.
  const auto record = std::move(reserve_and_insert(SharedPool<std::uint32_t>::create(), 7u)).value();
  std::mt19937 rng(1);
  // The nodes one set copies off the published version.
  {
    Column work = published;
    const std::uint32_t before = published.root->nodes->live_count();
    (void)scene_column_set(work, n / 2, record);
    state.counters["bytes_copied"] = static_cast<double>((work.root->nodes->live_count() - before) *
                                                         sizeof(CountedNode<std::uint32_t>));
  }
  for (auto _ : state) {
    Column work = published;
    benchmark::DoNotOptimize(scene_column_set(work, static_cast<std::uint32_t>(rng() % n), record));
  }
}
BENCHMARK(BM_SceneColumnSet)->Apply(sizes);

// The bytes of the nodes of `now` that `before` does not hold.
std::size_t trie_bytes_copied(const KeyTrieNode* now, const std::set<const KeyTrieNode*>& before) {
  if (now == nullptr || before.count(now) != 0) return 0;
  std::size_t bytes = sizeof(KeyTrieNode) + now->children.capacity() * sizeof(KeyTrieLink);
  for (const KeyTrieLink& c : now->children) bytes += trie_bytes_copied(c.get(), before);
  return bytes;
}
void collect(const KeyTrieNode* n, std::set<const KeyTrieNode*>& out) {
  if (n == nullptr) return;
  out.insert(n);
  for (const KeyTrieLink& c : n->children) collect(c.get(), out);
}

void BM_KeyTrieInsert(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  std::mt19937_64 rng(2);
  KeyTrie kept;
  for (std::uint64_t i = 0; i < n; ++i) (void)directory_trie_insert(kept, rng());
  {
    KeyTrie work = kept;
    (void)directory_trie_insert(work, rng());
    std::set<const KeyTrieNode*> old;
    collect(kept.root.get(), old);
    state.counters["bytes_copied"] = static_cast<double>(trie_bytes_copied(work.root.get(), old));
  }
  for (auto _ : state) {
    KeyTrie work = kept;
    benchmark::DoNotOptimize(directory_trie_insert(work, rng()));
  }
}
BENCHMARK(BM_KeyTrieInsert)->Apply(sizes);

std::size_t rope_bytes_copied(const RopeNode* now, const std::set<const RopeNode*>& before) {
  if (now == nullptr || before.count(now) != 0) return 0;
  return sizeof(RopeNode) + rope_bytes_copied(now->left.get(), before) +
         rope_bytes_copied(now->right.get(), before);
}
void collect(const RopeNode* n, std::set<const RopeNode*>& out) {
  if (n == nullptr) return;
  out.insert(n);
  collect(n->left.get(), out);
  collect(n->right.get(), out);
}

// A list of n children made of n / 8 id runs, as a list that grew by
// inserts over many turns would be.
ChildListState list_of(std::uint32_t n) {
  ChildListState s;
  for (std::uint32_t i = 0; i < n; i += 8) {
    std::vector<CoreId> ids;
    for (std::uint32_t k = 0; k < 8; ++k) ids.push_back({i + k, 1});
    s.ids = rope_join(s.ids, rope_leaf(RunKind::Ids, id_array(ids), 0, 8));
  }
  return ChildListState::start_of_turn(s);
}

void BM_SpliceInsert(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const ChildListState list = list_of(n);
  std::mt19937 rng(3);
  auto batch_at = [&](std::uint32_t position) {
    SpliceBatch b;
    b.new_version = 1;
    b.operations = {SpliceReplace{{{n + 1, 1}}, position, 0}};
    return b;
  };
  {
    auto after = apply_splices(list, batch_at(n / 2 + 3));
    std::set<const RopeNode*> old;
    collect(list.ids.get(), old);
    collect(list.changes.get(), old);
    state.counters["bytes_copied"] = static_cast<double>(
        rope_bytes_copied(after->ids.get(), old) + rope_bytes_copied(after->changes.get(), old));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(apply_splices(list, batch_at(static_cast<std::uint32_t>(rng() % n))));
  }
}
BENCHMARK(BM_SpliceInsert)->Apply(sizes);

}  // namespace
}  // namespace telso

BENCHMARK_MAIN();
