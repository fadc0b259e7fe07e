/*
 * Checks that removing a key lowers the count of everything it depends on and reports those that
 * reach zero. The two maps must agree, since a dependency without a count stops the process.
 */
#include "engine/core/dependency_counts.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

DependencyCounts sample() {
  DependencyCounts deps;
  // Key 1 uses 10 and 20 and key 2 uses only 20, hence the counts 1 and 2 below.
  deps.depends_on.insert(1, Rc<std::set<std::uint64_t>>::make(std::set<std::uint64_t>{20, 10}));
  deps.depends_on.insert(2, Rc<std::set<std::uint64_t>>::make(std::set<std::uint64_t>{20}));
  deps.dependants.insert(10, 1);
  deps.dependants.insert(20, 2);
  return deps;
}

TEST(DependencyCounts, RemovalReleasesKeysWhoseCountReachesZero) {
  DependencyCounts deps = sample();
  std::vector<std::uint64_t> released;
  directory_trie_remove_cascade(deps, 1, released);
  EXPECT_EQ(released, (std::vector<std::uint64_t>{10}));
  EXPECT_EQ(deps.depends_on.find(1), nullptr);
  EXPECT_EQ(*deps.dependants.find(20), 1u);
  directory_trie_remove_cascade(deps, 1, released);  // absent: nothing
  directory_trie_remove_cascade(deps, 2, released);
  // Released keys are appended, so 10 remains from the first call.
  EXPECT_EQ(released, (std::vector<std::uint64_t>{10, 20}));
  EXPECT_TRUE(deps.dependants.empty());
}

TEST(DependencyCountsDeathTest, AMissingCountStops) {
  DependencyCounts deps = sample();
  deps.dependants.remove(10);
  std::vector<std::uint64_t> released;
  EXPECT_DEATH(directory_trie_remove_cascade(deps, 1, released), "measured reader");
}

}  // namespace
}  // namespace telso
