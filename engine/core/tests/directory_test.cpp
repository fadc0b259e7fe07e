/*
 * Checks a map held as a trie over the hexadecimal digits of 64-bit keys, first by the shape of
 * its nodes and then against std::map. Copies share nodes, and a change copies only the path it
 * touches, so the tests keep old copies and confirm that later edits do not reach them.
 */
#include "engine/core/directory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace telso {
namespace {

using Map = Directory<std::string>;

const TrieBranch<std::string>& branch_of(const TrieLink<std::string>& link) {
  return std::get<TrieBranch<std::string>>(link->node);
}

TEST(Directory, BranchesSplitAtTheHighestDifferingDigit) {
  Map m;
  m.insert(0x10, "a");
  m.insert(0x20, "b");
  const auto& low = branch_of(m.root());
  // 0x10 and 0x20 first differ in the digit at bit 4, where they hold 1 and 2, so occupancy bits 1
  // and 2 are set.
  EXPECT_EQ(low.shift, 4);
  EXPECT_EQ(low.prefix, 0u);
  EXPECT_EQ(low.occupancy, (1u << 1) | (1u << 2));

  m.insert(0x1000, "c");
  const auto& high = branch_of(m.root());
  EXPECT_EQ(high.shift, 12);
  EXPECT_EQ(high.prefix, 0u);
  ASSERT_EQ(high.children.size(), 2u);
  EXPECT_EQ(branch_of(high.children[0]).shift, 4);  // digit 0 holds the old branch

  // Keys differing in the top digit: the prefix above shift 60 is empty.
  m.insert(0xF000000000000000ull, "d");
  // Shift 60 is an edge case: no key bits lie above that digit, and shifting a 64-bit value by 64
  // to find them would be undefined.
  EXPECT_EQ(branch_of(m.root()).shift, 60);
  EXPECT_EQ(branch_of(m.root()).prefix, 0u);
  for (auto [k, v] : {std::pair<std::uint64_t, const char*>{0x10, "a"},
                      {0x20, "b"},
                      {0x1000, "c"},
                      {0xF000000000000000ull, "d"}}) {
    ASSERT_NE(m.find(k), nullptr);
    EXPECT_EQ(*m.find(k), v);
  }
  EXPECT_EQ(m.find(0x30), nullptr);
  // 0x1010 has the same top digit as 0x1000 and lands on its leaf, so the lookup must compare the
  // whole key.
  EXPECT_EQ(m.find(0x1010), nullptr);
}

TEST(Directory, RemovingOneOfTwoLeavesTheOtherAsRootLeaf) {
  Map m;
  m.insert(0x10, "a");
  m.insert(0x20, "b");
  m.remove(0x10);
  // A branch with one child left is replaced by that child.
  ASSERT_TRUE(std::holds_alternative<TrieLeaf<std::string>>(m.root()->node));
  EXPECT_EQ(*m.find(0x20), "b");
  m.remove(0x20);
  EXPECT_TRUE(m.empty());
}

TEST(Directory, CopiesKeepTheirRecordsAndShareUntouchedNodes) {
  Map m;
  for (std::uint64_t k = 0; k < 64; ++k) m.insert(k * 0x100, "v" + std::to_string(k));
  const Map copy = m;
  m.insert(0x200, "changed");
  *m.find_mut(0x300) = "changed too";
  m.remove(0x400);
  EXPECT_EQ(*copy.find(0x200), "v2");
  EXPECT_EQ(*copy.find(0x300), "v3");
  EXPECT_EQ(*copy.find(0x400), "v4");
  EXPECT_EQ(*m.find(0x200), "changed");
  EXPECT_EQ(m.find(0x400), nullptr);
  // Digits 1 to 3 of shift 12 were not on any changed path.
  const auto& now = branch_of(m.root());
  const auto& then = branch_of(copy.root());
  EXPECT_TRUE(now.children[1] == then.children[1]);
  EXPECT_FALSE(now.children[0] == then.children[0]);
}

TEST(Directory, AbsentKeysCopyNothing) {
  Map m;
  m.insert(1, "a");
  m.insert(2, "b");
  const Map copy = m;
  m.remove(3);
  EXPECT_EQ(m.find_mut(4), nullptr);
  EXPECT_TRUE(m.root() == copy.root());
}

TEST(Directory, MatchesAStdMapModel) {
  std::mt19937_64 rng(99);
  Map m;
  std::map<std::uint64_t, std::string> model;
  std::vector<std::pair<Map, std::map<std::uint64_t, std::string>>> marks;
  for (int step = 0; step < 20000; ++step) {
    // Saves the map with its model every 4000 steps; later steps must leave these copies as they
    // were.
    if (step % 4000 == 0) marks.push_back({m, model});
    // Mix dense low keys with sparse wide ones.
    const std::uint64_t key = rng() % 2 ? rng() % 512 : (rng() & 0xFFFF0000FFFF0000ull);
    if (rng() % 3 != 0) {
      m.insert(key, std::to_string(step));
      model[key] = std::to_string(step);
    } else {
      m.remove(key);
      model.erase(key);
    }
  }
  marks.push_back({m, model});
  for (const auto& [map, want] : marks) {
    using Pairs = std::vector<std::pair<std::uint64_t, std::string>>;
    Pairs got;
    map.for_each([&](std::uint64_t k, const std::string& v) { got.emplace_back(k, v); });
    // The model iterates in key order, so for_each must visit keys in ascending order too.
    EXPECT_EQ(got, Pairs(want.begin(), want.end()));
    for (const auto& [k, v] : want) EXPECT_EQ(*map.find(k), v);
  }
}

TEST(Directory, Fnv1a64) {
  // With no bytes to mix in, the result is the FNV-1a starting value.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

}  // namespace
}  // namespace telso
