/*
 * Drops one key's dependencies and lists those left without dependants; the released keys keep
 * their own dependencies, so going deeper is up to the caller.
 */
#include "engine/core/dependency_counts.h"

#include "support/check.h"

namespace telso {

void directory_trie_remove_cascade(DependencyCounts& deps, std::uint64_t key,
                                   std::vector<std::uint64_t>& released) {
  const auto* found = deps.depends_on.find(key);
  if (found == nullptr) return;
  // This handle keeps the set alive after the entry is removed below.
  const Rc<std::set<std::uint64_t>> set = *found;
  deps.depends_on.remove(key);
  if (!set) return;
  for (std::uint64_t depended : *set) {
    std::uint64_t* count = deps.dependants.find_mut(depended);
    support::expect(count != nullptr, "measured reader");
    if (*count > 1) {
      --*count;
      continue;
    }
    deps.dependants.remove(depended);
    released.push_back(depended);
  }
}

}  // namespace telso
