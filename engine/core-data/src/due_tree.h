// The mutations' due tree: 2n due entries for n mutations, leaf i at n + i,
// every inner position the earlier of its two children, the root at 1.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/core-data/due_entry.h"

namespace telso {

// Writes leaf `index` and carries the change up while a parent changes.
void update_due_tree(std::vector<DueEntry>& entries, std::size_t index, const DueEntry& entry);

// The root's entry; none for a tree of fewer than two entries or an empty
// root.
std::optional<DueEntry> due_tree_root(const std::vector<DueEntry>& entries);

}  // namespace telso
