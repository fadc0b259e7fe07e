// The node layout cache's lists, purges and stores.
#include "layout/tree/node_cache.h"

#include <gtest/gtest.h>

#include "layout/tree/fragment_arena.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

class NodeCacheTest : public ::testing::Test {
 protected:
  SpaceId space(std::int32_t width) {
    Space s;
    s.inline_available = {SpaceAvailable::Kind::Definite, width};
    return intern_space_retaining(*store, s, hash_space(s));
  }
  // A fragment of `node` answering (space, epoch); the caller holds its
  // reference and one on the space, as a finished frame does.
  std::pair<FragmentId, SpaceId> answer(std::int32_t width, Epoch epoch, std::uint8_t marked = 0) {
    const SpaceId s = space(width);
    Fragment f;
    f.node = node;
    f.space = s;
    f.changed_turn = epoch;
    f.width = width;
    f.unshaped.flag = marked;
    return {commit_fragment(*store, std::move(f)), s};
  }
  FragmentId store_first(std::int32_t width, Epoch epoch = 1, bool second = false) {
    auto [f, s] = answer(width, epoch);
    store_fragment_answer(*store, cache.entry(node), 0, second, f, s, epoch, false);
    release_fragment(*store, f);  // the frame's reference
    return f;
  }
  std::optional<FragmentId> find(std::int32_t width, Epoch epoch = 1, bool second = false) {
    const std::optional<SpaceId> s = [&]() -> std::optional<SpaceId> {
      Space sp;
      sp.inline_available = {SpaceAvailable::Kind::Definite, width};
      return find_space(*store, sp, hash_space(sp));
    }();
    if (!s) return std::nullopt;
    auto hit = cached_fragment_for(*store, cache.entry(node), 0, second, *s, epoch);
    if (!hit) return std::nullopt;
    return hit->fragment;
  }
  std::uint32_t refs(FragmentId id) { return fragment_references(*store, id); }
  std::uint64_t queued() { return store->borrow()->retired.ring_length(); }

  std::shared_ptr<PageStore> store = PageStore::create();
  NodeLayoutCache cache;
  NodeKey node{3, 1};
};

TEST_F(NodeCacheTest, FirstModeAnswersKeepTheFourMostRecent) {
  std::vector<FragmentId> f;
  for (std::int32_t w = 1; w <= 5; ++w) f.push_back(store_first(64 * w));
  // The fifth distinct answer released the oldest one.
  EXPECT_FALSE(find(64 * 1));
  ASSERT_EQ(queued(), 1u);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(find(64 * (i + 1)), f[i]);
  EXPECT_EQ(cache.entry(node).a.fragment, f[4]);
  // Storing the same key again replaces the answer in place.
  const FragmentId again = store_first(64 * 3);
  EXPECT_EQ(find(64 * 3), again);
  EXPECT_EQ(cache.entry(node).a.fragment, again);
  EXPECT_EQ(queued(), 2u);
  // Second-mode answers are a list of their own.
  EXPECT_FALSE(find(64 * 3, 1, true));
  const FragmentId second = store_first(64 * 3, 1, true);
  EXPECT_EQ(find(64 * 3, 1, true), second);
  EXPECT_EQ(find(64 * 3), again);
}

TEST_F(NodeCacheTest, APurgeByEpochKeepsThatEpochAndDropsOlderOnes) {
  store_first(64, 1);
  const FragmentId kept = store_first(128, 2);
  NodeCacheEntry& entry = cache.entry(node);
  SizeQuery q;
  q.epoch = 1;
  store_size_answer(entry, 0, q, 10, 20);
  epoch_purge(*store, entry, 2);
  EXPECT_FALSE(find(64, 1));
  EXPECT_EQ(find(128, 2), kept);
  EXPECT_FALSE(cached_sizes_for(0, q, entry.sizes.get()));
}

TEST_F(NodeCacheTest, AMarkedFragmentIsNeverCached) {
  auto [f, s] = answer(64, 1, 1);
  const StoredFragment stored =
      store_fragment_answer(*store, cache.entry(node), 0, false, f, s, 1, false);
  EXPECT_EQ(stored.mark.flag, 1);
  EXPECT_FALSE(find(64));
  EXPECT_EQ(refs(f), 1u);  // only the caller's
  // A marked copy replaces an unmarked fragment of a frame that could not
  // shape its text.
  auto [g, t] = answer(128, 1);
  const FragmentId marked = commit_marked_fragment(*store, g, t, 1, 9);
  EXPECT_NE(marked, g);
  EXPECT_EQ(fragment_read(*store, marked)->unshaped.stamp, 9u);
}

TEST_F(NodeCacheTest, ANewGenerationOfTheSlotFindsNoEntry) {
  store_first(64);
  EXPECT_NE(cache.find(node), nullptr);
  EXPECT_EQ(cache.find({node.index, node.generation + 1}), nullptr);
  cache.evict(*store, node);
  EXPECT_EQ(cache.find(node), nullptr);
}

TEST_F(NodeCacheTest, SizeAnswersKeepFourPlainAndEightSpecial) {
  NodeCacheEntry& entry = cache.entry(node);
  auto query = [](std::uint32_t basis, std::optional<std::int32_t> special = {}) {
    SizeQuery q;
    q.inline_basis = basis;
    q.special_sizing = special;
    q.extra = basis * 7;  // never compared
    return q;
  };
  for (std::uint32_t i = 1; i <= 5; ++i) store_size_answer(entry, 0, query(i), i, i * 2);
  EXPECT_FALSE(cached_sizes_for(0, query(1), entry.sizes.get()));
  for (std::uint32_t i = 2; i <= 5; ++i) {
    auto hit = cached_sizes_for(0, query(i), entry.sizes.get());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->width, static_cast<std::int32_t>(i));
  }
  for (std::int32_t i = 1; i <= 9; ++i) store_size_answer(entry, 0, query(1, i), i, i);
  EXPECT_FALSE(cached_sizes_for(0, query(1, 1), entry.sizes.get()));
  EXPECT_TRUE(cached_sizes_for(0, query(1, 2), entry.sizes.get()));
  EXPECT_TRUE(cached_sizes_for(0, query(5), entry.sizes.get()));  // the plain list untouched
  // A query without an inline basis never matches one stored with it.
  SizeQuery none = query(2);
  none.inline_basis.reset();
  EXPECT_FALSE(cached_sizes_for(0, none, entry.sizes.get()));
  EXPECT_FALSE(cached_sizes_for(1, query(2), entry.sizes.get()));  // another context kind
}

}  // namespace
}  // namespace telso
