// DependencyCounts: which keys each key depends on, and how many dependants
// each depended key has.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/rc.h"

namespace telso {

struct DependencyCounts {
  Directory<Rc<std::set<std::uint64_t>>> depends_on;
  Directory<std::uint64_t> dependants;
};

// Removes `key` and lowers the count of every key it depended on (ascending);
// a count reaching 0 is removed and its key appended to `released`.
void directory_trie_remove_cascade(DependencyCounts& deps, std::uint64_t key,
                                   std::vector<std::uint64_t>& released);

}  // namespace telso
