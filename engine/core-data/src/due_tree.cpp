/*
 * Keeps a tournament of due entries in one array, so the earliest is read at the root without a
 * scan. An update writes its leaf, then replays the matches on the path upwards.
 */
#include "engine/core-data/src/due_tree.h"

#include "support/check.h"

namespace telso {

namespace {

const DueEntry& winner(const DueEntry& left, const DueEntry& right) {
  // An empty entry loses to a filled one; a full tie keeps the left.
  if (left.empty()) return right;
  if (right.empty()) return left;
  std::uint64_t tl = due_time_key(left.time);
  std::uint64_t tr = due_time_key(right.time);
  if (tl != tr) return tr < tl ? right : left;
  return compare_due_keys(right.kind, right.id, left.kind, left.id) == -1 ? right : left;
}

bool same_key(const DueEntry& a, const DueEntry& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return due_time_key(a.time) == due_time_key(b.time) && a.kind == b.kind &&
         (a.kind == kDueUnordered || a.id == b.id);
}

}  // namespace

void update_due_tree(std::vector<DueEntry>& entries, std::size_t index, const DueEntry& entry) {
  std::size_t n = entries.size() / 2;
  support::expect(index < n, "a due leaf inside the tree");
  std::size_t p = n + index;
  entries[p] = entry;
  while (p >= 2) {
    const DueEntry& best = winner(entries[p & ~std::size_t{1}], entries[p | 1]);
    std::size_t q = p / 2;
    // Ancestors were chosen from this position, so an unchanged key ends the climb. With three
    // leaves, index 2 starts at 5: it compares 4 with 5, then 2 with 3.
    if (same_key(entries[q], best)) return;
    entries[q] = best;
    p = q;
  }
}

std::optional<DueEntry> due_tree_root(const std::vector<DueEntry>& entries) {
  if (entries.size() < 2 || entries[1].empty()) return std::nullopt;
  return entries[1];
}

}  // namespace telso
