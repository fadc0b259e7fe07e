/*
 * Exercises a copy-on-write column that maps keys up to 65535 to pooled records through a trie.
 * Copying a Column makes a version that shares its nodes, and scene_column_set then changes one
 * version while the others must keep their answers. The tests watch this from outside, through
 * lookups, through counts of unshared nodes, and through the live counts of the node and record
 * pools, which must return to zero once no version is left.
 */
#include "engine/core/scene_delta/scene_column.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/core/slot/tests/failing_new.h"

namespace telso {
namespace {

using Column = SceneColumnRoot<std::uint32_t>;

// Owns the pool that the stored records live in, so its live count shows whether a column has let
// go of all of them.
struct Records {
  PoolRef<std::uint32_t> pool = SharedPool<std::uint32_t>::create();
  PoolHandle<std::uint32_t> make(std::uint32_t v) {
    return std::move(reserve_and_insert(pool, v)).value();
  }
};

std::optional<std::uint32_t> read(const Column& c, std::uint32_t key) {
  auto h = lookup_shared_entry(c, key);
  if (!h.has_value()) return std::nullopt;
  return h->pool()->read(h->index(), [](std::uint32_t v) { return v; });
}

// The node entries of `a`'s trie that `b`'s trie does not share.
std::size_t unshared_nodes(const Column& a, const Column& b) {
  // Nodes are told apart by pool index alone, so the answer means something only when both columns
  // keep their nodes in one pool.
  std::vector<std::uint32_t> seen_b;
  std::vector<std::pair<std::uint32_t, int>> stack;
  auto walk = [](const Column& c, auto&& visit) {
    if (!c.root) return;
    std::vector<CountedHandle<std::uint32_t>> todo{*c.root->root};
    while (!todo.empty()) {
      // The handle is copied out before the pop, which destroys the element; the pushes below may
      // also move the vector's storage.
      CountedHandle<std::uint32_t> n = todo.back();
      todo.pop_back();
      visit(n.index());
      n.pool()->read(n.index(), [&](const CountedNode<std::uint32_t>& node) {
        for (const auto& s : node.children) {
          if (s.child.has_value()) todo.push_back(*s.child);
        }
      });
    }
  };
  walk(b, [&](std::uint32_t i) { seen_b.push_back(i); });
  std::size_t unshared = 0;
  walk(a, [&](std::uint32_t i) {
    if (std::find(seen_b.begin(), seen_b.end(), i) == seen_b.end()) ++unshared;
  });
  return unshared;
}

TEST(SceneColumn, KeysBeyondTheLastLevelAndTheEmptyColumn) {
  Records r;
  Column c;
  EXPECT_FALSE(lookup_shared_entry(c, 0).has_value());
  // 65535 is 0xFFFF, the highest slot on every level and the last key the trie can hold.
  EXPECT_EQ(scene_column_set(c, 65535, r.make(9)), CoreStatus::Success);
  EXPECT_EQ(read(c, 65535), 9u);
  EXPECT_FALSE(lookup_shared_entry(c, 65536).has_value());
  EXPECT_EQ(scene_column_set(c, 65536, r.make(1)), CoreStatus::OutOfBounds);
  // The refused set for 65536 must not have been counted.
  EXPECT_EQ(c.count, 1u);
  EXPECT_EQ(c.root->nodes->live_count(), 4u);  // slots 15, 15, 15 and the leaf group
  ASSERT_EQ(scene_column_set(c, 65535, std::nullopt), CoreStatus::Success);
  EXPECT_EQ(c.count, 0u);
  EXPECT_FALSE(c.root);
  // This covers the record offered for key 65536 as well as the one just removed.
  EXPECT_EQ(r.pool->live_count(), 0u);
  EXPECT_EQ(scene_column_set(c, 3, std::nullopt), CoreStatus::Success);  // removing from empty
}

TEST(SceneColumn, ASetOnASharedVersionCopiesOnlyItsPath) {
  Records r;
  Column published;
  // Stores the multiples of 7. 1234 and 1235 are not among them, as 7 * 176 is 1232, so both later
  // sets add a record instead of replacing one.
  for (std::uint32_t key = 0; key < 3000; key += 7)
    ASSERT_EQ(scene_column_set(published, key, r.make(key)), CoreStatus::Success);
  Column work = published;  // the turn's copy of the scene delta
  ASSERT_EQ(scene_column_set(work, 1234, r.make(1)), CoreStatus::Success);
  EXPECT_EQ(read(published, 1234), std::nullopt);
  EXPECT_EQ(read(work, 1234), 1u);
  EXPECT_EQ(published.count + 1, work.count);
  // Four nodes make up one path: three inner levels and a leaf group. The published version has
  // its own four on the same path, because 1232 lies in the same leaf group as 1234.
  EXPECT_EQ(unshared_nodes(work, published), 4u);
  EXPECT_EQ(unshared_nodes(published, work), 4u);
  // A second set on the now private path changes it in place.
  const std::size_t nodes = work.root->nodes->live_count();
  // 1234 is 0x4D2 and 1235 is 0x4D3, so only the last slot differs and the set lands in the leaf
  // group already copied.
  ASSERT_EQ(scene_column_set(work, 1235, r.make(2)), CoreStatus::Success);
  EXPECT_EQ(work.root->nodes->live_count(), nodes);
  EXPECT_EQ(unshared_nodes(work, published), 4u);
}

TEST(SceneColumn, RefusedPagesLeaveTheColumnAsItWas) {
  Records r;
  Column c;
  std::vector<std::uint32_t> keys;
  CoreStatus status = CoreStatus::Success;
  // The step 0x111 changes the slot on several levels at once, so new keys keep asking for new
  // nodes. The first failure of any kind ends the loop.
  for (std::uint32_t key = 0; status == CoreStatus::Success; key += 0x111) {
    // Made before allocations are refused, so that a failure inside the block belongs to the
    // column and not to the record pool.
    auto record = r.make(key);
    {
      testing::RefuseAllocations refuse;
      status = scene_column_set(c, key, std::move(record));
    }
    if (status == CoreStatus::Success) keys.push_back(key);
  }
  // Tells a memory refusal from a key that ran past 65535, which would give OutOfBounds.
  EXPECT_EQ(status, CoreStatus::AllocationRefused);
  EXPECT_EQ(c.count, keys.size());
  for (std::uint32_t key : keys) EXPECT_EQ(read(c, key), key);
}

// Gives a fixed answer to every comparison, so a result reveals whether equals was called, and on
// which object.
struct Text final : SceneValue {
  explicit Text(bool comparable) : comparable(comparable) {}
  bool equals(const SceneValue&) const override { return comparable; }
  bool comparable;
};

TEST(SceneColumn, RecordEquality) {
  using List = SceneListRecord<std::uint32_t>;
  auto pool = SharedPool<List>::create();
  // This value answers unequal even to itself, so equality between two records that both hold it
  // can only come from comparing handles or addresses.
  auto odd = std::make_shared<Text>(false);
  auto a = std::move(reserve_and_insert(pool, List{7, {odd}})).value();
  std::optional<PoolHandle<List>> same(a);
  EXPECT_TRUE(scene_record_equal<List>(a, same));  // one entry: no value asked
  auto b = std::move(reserve_and_insert(pool, List{7, {odd}})).value();
  EXPECT_TRUE(scene_record_equal<List>(a, b));  // one value object: no call
  auto c = std::move(reserve_and_insert(pool, List{7, {std::make_shared<Text>(false)}})).value();
  EXPECT_FALSE(scene_record_equal<List>(a, c));
  auto d = std::move(reserve_and_insert(pool, List{7, {std::make_shared<Text>(true)}})).value();
  EXPECT_TRUE(scene_record_equal<List>(d, a));  // d's value answers equal
  auto e = std::move(reserve_and_insert(pool, List{std::nullopt, {odd}})).value();
  // The values are the same object here, so the missing first field alone makes the records
  // differ.
  EXPECT_FALSE(scene_record_equal<List>(a, e));
  EXPECT_TRUE(scene_record_equal<List>(std::nullopt, std::nullopt));
  EXPECT_FALSE(scene_record_equal<List>(a, std::nullopt));
}

// Random sets and removals against a vector, keeping versions along the
// way; every kept version answers its own records at the end, and dropping
// them all frees every node and record.
TEST(SceneColumn, MatchesAVectorAndKeptVersionsStayAsTheyWere) {
  Records r;
  // The fixed seed makes each run repeat the same steps.
  std::mt19937 rng(4620);
  // Declared outside the block so that the node pool outlives every column and can be checked for
  // leftovers afterwards.
  PoolRef<CountedNode<std::uint32_t>> nodes;
  {
    Column c;
    std::vector<std::optional<std::uint32_t>> model(kIndexLimit);
    std::vector<std::pair<Column, std::vector<std::optional<std::uint32_t>>>> kept;
    std::uint32_t live = 0;
    for (int step = 0; step < 8000; ++step) {
      // Even steps stay within 300 keys, so replacements and real removals happen often; odd steps
      // spread over the whole range.
      const std::uint32_t key = step % 2 == 0 ? rng() % 300 : rng() % kIndexLimit;
      if (rng() % 3 == 0) {
        ASSERT_EQ(scene_column_set(c, key, std::nullopt), CoreStatus::Success);
        // The count may fall only when the key was there; removing an absent key succeeds and
        // changes nothing.
        if (model[key]) --live;
        model[key].reset();
      } else {
        const std::uint32_t v = rng();
        ASSERT_EQ(scene_column_set(c, key, r.make(v)), CoreStatus::Success);
        if (!model[key]) ++live;
        model[key] = v;
      }
      ASSERT_EQ(c.count, live);
      // Keeps a version with its model at steps 0, 1000 and so on up to 7000, eight in all.
      if (step % 1000 == 0) kept.emplace_back(c, model);
      const std::uint32_t probe = rng() % kIndexLimit;
      ASSERT_EQ(read(c, probe), model[probe]);
    }
    if (c.root) nodes = c.root->nodes;
    for (const auto& [version, values] : kept) {
      std::uint32_t n = 0;
      for (std::uint32_t key = 0; key < kIndexLimit; ++key) {
        ASSERT_EQ(read(version, key), values[key]);
        if (values[key]) {
          // n counts the present keys passed so far, so the nth lookup must answer records in key
          // order, starting at 0.
          auto nth = counted_tree_nth(scene_column_root_node(version), n++);
          ASSERT_TRUE(nth.has_value());
          EXPECT_EQ(nth->pool()->read(nth->index(), [](std::uint32_t v) { return v; }),
                    *values[key]);
        }
      }
      EXPECT_EQ(version.count, n);
    }
  }
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->live_count(), 0u);
  EXPECT_EQ(r.pool->live_count(), 0u);
}

}  // namespace
}  // namespace telso
