/*
 * Checks the key trie in two ways: small tries built by hand, whose shifts, occupancy masks and
 * collapses are read straight from the nodes, and random runs compared with a std::set. A copied
 * KeyTrie shares nodes with its source, so the tests also keep older copies while the live trie
 * changes and question them again afterwards. Refused memory comes from RefuseAllocations, whose
 * count is global to the program, so its lifetime is held to the one insert under test.
 */
#include "engine/core/slot/key_trie.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "engine/core/slot/tests/failing_new.h"

namespace telso {
namespace {

TEST(KeyTrie, BranchesSplitAtTheHighestDifferingDigitAndCollapse) {
  KeyTrie t;
  ASSERT_EQ(directory_trie_insert(t, 0x10), CoreStatus::Success);
  ASSERT_EQ(directory_trie_insert(t, 0x11), CoreStatus::Success);
  ASSERT_FALSE(t.root->leaf);
  // 0x10 and 0x11 differ first in their lowest hex digit, so the branch sits at shift 0 with bits
  // 0 and 1 set, and its key keeps the digits above: 0x10.
  EXPECT_EQ(t.root->shift, 0);
  EXPECT_EQ(t.root->occupancy, 0b11);
  EXPECT_EQ(t.root->key, 0x10u);

  ASSERT_EQ(directory_trie_insert(t, 0x1000), CoreStatus::Success);
  // Against 0x10, the key 0x1000 differs first in its fourth hex digit, which starts at bit 12, so
  // a new root goes above the old branch.
  EXPECT_EQ(t.root->shift, 12);
  EXPECT_EQ(t.root->occupancy, 0b11);  // digit 0 the old branch, digit 1 the new leaf
  EXPECT_FALSE(t.root->children[0]->leaf);
  EXPECT_TRUE(t.root->children[1]->leaf);

  EXPECT_TRUE(directory_trie_remove(t, 0x11));
  ASSERT_TRUE(t.root->children[0]->leaf);  // the shift-0 branch collapsed into 0x10
  EXPECT_EQ(t.root->children[0]->key, 0x10u);
  EXPECT_FALSE(directory_trie_remove(t, 0x11));
  EXPECT_TRUE(directory_trie_remove(t, 0x10));
  EXPECT_TRUE(directory_trie_remove(t, 0x1000));
  EXPECT_TRUE(t.empty());
}

TEST(KeyTrie, TopDigitAndExistingKeys) {
  KeyTrie t;
  ASSERT_EQ(directory_trie_insert(t, 0xF000000000000000ull), CoreStatus::Success);
  ASSERT_EQ(directory_trie_insert(t, 0x1000000000000000ull), CoreStatus::Success);
  EXPECT_EQ(t.root->shift, 60);
  EXPECT_EQ(t.root->key, 0u);  // no bits above the top digit
  const KeyTrieNode* before = t.root.get();
  ASSERT_EQ(directory_trie_insert(t, 0x1000000000000000ull), CoreStatus::Success);
  // Inserting a key already present succeeds without replacing the root node.
  EXPECT_EQ(t.root.get(), before);
  EXPECT_FALSE(directory_trie_find(t, 0));
}

TEST(KeyTrie, RefusedMemoryLeavesTheKeysAsTheyWere) {
  KeyTrie t;
  for (std::uint64_t k : {1, 2, 0x300, 0x40000})
    ASSERT_EQ(directory_trie_insert(t, k), CoreStatus::Success);
  const KeyTrie kept = t;  // shares every node, so the insert must copy its path
  // Each pass lets one more allocation through, moving the refusal one step further along the
  // insert until it succeeds.
  for (long allowed = 0; allowed < 6; ++allowed) {
    KeyTrie work = kept;
    CoreStatus status;
    {
      // The inner scope ends the refusal before the checks below, which allocate vectors of their
      // own.
      testing::RefuseAllocations refuse(allowed);
      status = directory_trie_insert(work, 0x40001);
    }
    if (status == CoreStatus::Success) {
      EXPECT_TRUE(directory_trie_find(work, 0x40001));
      break;
    }
    EXPECT_EQ(status, CoreStatus::AllocationRefused);
    EXPECT_EQ(key_trie_keys(work), (std::vector<std::uint64_t>{1, 2, 0x300, 0x40000}));
  }
  EXPECT_EQ(key_trie_keys(kept), (std::vector<std::uint64_t>{1, 2, 0x300, 0x40000}));
}

// Random inserts and removes against std::set, keeping roots along the way:
// each kept root must still answer exactly its own keys at the end.
TEST(KeyTrie, MatchesASetAndKeptRootsKeepTheirKeys) {
  std::mt19937_64 rng(46);
  KeyTrie t;
  std::set<std::uint64_t> model;
  std::vector<std::pair<KeyTrie, std::set<std::uint64_t>>> kept;
  const std::uint64_t masks[] = {0xFF, 0xFFFF, 0xF0F0F0F0F0F0F0F0ull, ~0ull};
  for (int step = 0; step < 6000; ++step) {
    // The masks alternate between narrow ranges, where keys collide and removes often hit, and
    // wide ones, where branches sit at high digits.
    const std::uint64_t key = rng() & masks[step % 4];
    if (rng() % 3 == 0) {
      EXPECT_EQ(directory_trie_remove(t, key), model.erase(key) == 1);
    } else {
      ASSERT_EQ(directory_trie_insert(t, key), CoreStatus::Success);
      model.insert(key);
    }
    // Steps 0, 500 and so on up to 5500 keep twelve pairs of trie and model.
    if (step % 500 == 0) kept.emplace_back(t, model);
    const std::uint64_t probe = rng() & masks[rng() % 4];
    ASSERT_EQ(directory_trie_find(t, probe), model.count(probe) == 1);
  }
  // The set iterates in ascending order, so this also requires the keys to come out sorted.
  EXPECT_EQ(key_trie_keys(t), std::vector<std::uint64_t>(model.begin(), model.end()));
  for (const auto& [root, keys] : kept) {
    EXPECT_EQ(key_trie_keys(root), std::vector<std::uint64_t>(keys.begin(), keys.end()));
    for (std::uint64_t k : keys) EXPECT_TRUE(directory_trie_find(root, k));
  }
  // Emptying the live trie leaves only the kept roots holding nodes.
  for (std::uint64_t k : model) EXPECT_TRUE(directory_trie_remove(t, k));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(key_trie_keys(kept.back().first).size(), kept.back().second.size());
}

}  // namespace
}  // namespace telso
