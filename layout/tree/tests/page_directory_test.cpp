#include "layout/tree/page_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "layout/tree/paged_map.h"

namespace telso {
namespace {

TEST(PageDirectory, WindowSlidesIntoTheSparseIndexKeepingLocations) {
  PageDirectory d;
  for (std::uint64_t p = 0; p < 16'384; ++p) d.insert(p, 0, p + 7);
  EXPECT_EQ(d.block_count(), 64u);
  EXPECT_EQ(d.block_capacity(0), 256u);
  EXPECT_EQ(d.sparse(), nullptr);
  d.insert(16'384, 0, 1);
  EXPECT_EQ(d.base_block(), 1u);
  ASSERT_NE(d.sparse(), nullptr);
  EXPECT_EQ(d.sparse()->count(), 2u * 256 - 1);
  EXPECT_EQ(d.find(5), 12u);
  EXPECT_EQ(d.find(300), 307u);
  EXPECT_EQ(d.find(16'384), 1u);
  EXPECT_EQ(d.find(16'385), std::nullopt);
  d.set(5, 0, 99);
  EXPECT_EQ(d.find(5), 99u);
  EXPECT_TRUE(d.sparse()->consistent());
}

TEST(PageDirectory, FullBlocksFreeTheirStorageAndLeadingBlocksRetire) {
  PageDirectory d;
  EXPECT_EQ(d.find(0), std::nullopt);
  d.insert(0, 0, 0);
  EXPECT_EQ(d.block_capacity(0), 4u);
  d.remove(0, 0);
  for (std::uint64_t p = 0; p < 600; ++p) d.insert(p, 0, p);
  EXPECT_EQ(d.block_capacity(0), 256u);
  // Block 1 emptied: its storage goes, and writing again gives it 256 slots.
  for (std::uint64_t p = 256; p < 512; ++p) d.remove(p, 0);
  EXPECT_TRUE(d.block_freed(1));
  EXPECT_EQ(d.find(300), std::nullopt);
  d.insert(300, 0, 3);
  EXPECT_FALSE(d.block_freed(1));
  EXPECT_EQ(d.find(300), 3u);
  d.remove(300, 0);
  // The partly filled last block keeps its storage when emptied.
  for (std::uint64_t p = 512; p < 600; ++p) d.remove(p, 0);
  EXPECT_FALSE(d.block_freed(2));
  // Emptying block 0 retires it and the freed block behind it.
  for (std::uint64_t p = 0; p < 256; ++p) d.remove(p, 0);
  EXPECT_EQ(d.base_block(), 2u);
  EXPECT_EQ(d.block_count(), 1u);
  d.insert(600, 0, 60);
  EXPECT_EQ(d.find(600), 60u);
  EXPECT_EQ(d.find(10), std::nullopt);
}

TEST(PageDirectory, PagesOutsideTheWindowUseASparseIndexDroppedWhenEmpty) {
  PageDirectory d;
  const std::uint64_t late = (std::uint64_t{1} << 32) >> 8;  // generation 1, index 0
  d.insert(late, 0, 4);
  ASSERT_NE(d.sparse(), nullptr);
  EXPECT_EQ(d.find(late), 4u);
  EXPECT_EQ(d.end(), 0u);
  d.insert(0, 0, 5);  // generation 0 lands in the window
  EXPECT_EQ(d.end(), 1u);
  d.remove(late, 0);
  EXPECT_EQ(d.sparse(), nullptr);
  d.insert(late + 1, 0, 6);
  EXPECT_EQ(d.find(late + 1), 6u);
  EXPECT_EQ(d.find(0), 5u);
}

TEST(PageDirectory, LocationsMustFitInThirtyTwoBits) {
  PageDirectory d;
  EXPECT_DEATH(d.insert(0, 0, std::uint64_t{1} << 32), "page index fits in u32");
  EXPECT_DEATH(d.set(9, 0, 1), "page in sparse index");
}

// Random inserts and erases, including keys that differ only in the high
// half, against a std::map; ids stay dense and links consistent.
TEST(SparseIndex, MatchesAMapUnderRandomEdits) {
  std::mt19937_64 rng(36);
  SparseIndex index;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> model;
  for (int step = 0; step < 20'000; ++step) {
    const std::uint64_t lo = rng() % 512;
    const std::uint64_t hi = rng() % 3 == 0 ? rng() % 4 : 0;
    if (rng() % 3 != 0) {
      if (model.count({lo, hi}) != 0) continue;
      const auto v = static_cast<std::uint32_t>(rng());
      index.insert(lo, hi, v);
      model[{lo, hi}] = v;
    } else {
      EXPECT_EQ(index.erase(lo, hi), model.erase({lo, hi}) == 1);
    }
    if (step % 997 == 0) {
      ASSERT_TRUE(index.consistent()) << step;
    }
  }
  ASSERT_TRUE(index.consistent());
  EXPECT_EQ(index.count(), model.empty() ? 0 : 2 * model.size() - 1);
  for (const auto& [key, v] : model) EXPECT_EQ(index.find(key.first, key.second), v);
  for (const auto& [key, v] : model) ASSERT_TRUE(index.erase(key.first, key.second));
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.page_count(), 0u);
}

TEST(SparseIndex, DeletingTheTwoLastIdsLeavesATree) {
  SparseIndex index;
  index.insert(1, 0, 10);
  EXPECT_EQ(index.page_capacity(0), 4u);  // an index of a few pages stays small
  index.insert(2, 0, 20);
  index.insert(3, 0, 30);  // leaf 3 and its parent 4 are the last ids
  ASSERT_TRUE(index.erase(3, 0));
  EXPECT_TRUE(index.consistent());
  EXPECT_EQ(index.count(), 3u);
  EXPECT_EQ(index.find(1, 0), 10u);
  EXPECT_EQ(index.find(2, 0), 20u);
  EXPECT_EQ(index.find(3, 0), std::nullopt);
}

TEST(PagedMap, FreedPagesAreFilledByTheLastPage) {
  PagedMap<int> map;
  for (std::uint64_t k = 0; k < 3 * 256; ++k) map.write(k, static_cast<int>(k));
  EXPECT_EQ(map.page_count(), 3u);
  EXPECT_EQ(map.group_capacity(0), 4u);
  EXPECT_EQ(map.live(), 768u);
  // A page following a busy predecessor reserves its whole room.
  EXPECT_EQ(std::as_const(map).page_at(1).entries.capacity(), 256u);
  for (std::uint64_t k = 0; k < 256; ++k) EXPECT_EQ(map.take(k), static_cast<int>(k));
  EXPECT_EQ(map.page_count(), 2u);
  // Page 2 moved into location 0 and the directory follows it.
  EXPECT_EQ(map.directory().find(2), 0u);
  EXPECT_EQ(*map.find(600), 600);
  for (std::uint64_t k = 512; k < 768; ++k) map.take(k);
  EXPECT_EQ(map.page_count(), 1u);
  EXPECT_EQ(map.directory().find(1), 0u);
  EXPECT_EQ(map.find(5), nullptr);
  EXPECT_EQ(map.take(5), std::nullopt);
  // A gap below a written slot is vacant.
  map.write(node_map_key({1000, 1}), 1);
  EXPECT_EQ(map.find(node_map_key({999, 1})), nullptr);
  EXPECT_EQ(*map.find(node_map_key({1000, 1})), 1);
  EXPECT_EQ(map.write(node_map_key({1000, 1}), 2), 1);
  EXPECT_EQ(map.live(), 257u);
}

}  // namespace
}  // namespace telso
