/*
 * Keeps row extents in a binary tree stored in one array: the root is node 1, the children of node
 * i are 2i and 2i + 1, and leaf p is at leaves + p. Rows fill consecutive leaves from front, and
 * free leaves beside them let a push write one leaf and its ancestors. Inner nodes hold the sum of
 * their children's extents and the lower of their epochs. Offset and row lookups descend through
 * the same split_point, so they agree on where a row starts. Code that writes leaves directly must
 * call sum_tree_rebuild before a query.
 */
#include "engine/core-plan/lists/sum_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "support/check.h"

namespace telso {
namespace {

constexpr std::uint64_t kMaxRowsLessOne = std::uint64_t{1} << 58;

support::Err<ListIndexError> index_error(ListIndexError::Kind kind) {
  return support::Err{ListIndexError{kind, {}}};
}

void recompute_sums_above(SumTree& tree, std::uint64_t node) {
  // Stops after the root, since shifting node 1 gives 0. In a tree with one leaf the leaf is the
  // root and nothing is recomputed.
  for (node >>= 1; node >= 1; node >>= 1)
    tree.sums[node] = tree.sums[2 * node] + tree.sums[2 * node + 1];
}

// The split point between a node's two children: clamped to the node's end
// so that start offsets stay monotone whatever the rounding of the sums.
double split_point(const SumTree& tree, std::uint64_t node, double start, double end) {
  const double left = tree.sums[2 * node];
  // An empty half gets no width at all: the split falls exactly on start or end, so rounding
  // cannot open a sliver that belongs to free leaves.
  if (left == 0) return start;
  if (tree.sums[2 * node + 1] == 0) return end;
  return std::min(start + left, end);
}

void visit_nonzero(const SumTree& tree, std::uint64_t node, std::uint64_t lo, std::uint64_t size,
                   std::uint64_t first, std::uint64_t end, std::vector<RowIndexRange>& runs) {
  // Skips subtrees without extent or outside first to end. Positions are leaves, not rows, so row
  // r is at front + r.
  if (tree.sums[node] == 0 || lo >= end || lo + size <= first) return;
  if (size == 1) {
    // Leaves are visited left to right, so a neighbour extends the last run. Extents 5, 0, 3, 4
    // from leaf 0 give the runs 0 to 1 and 2 to 4, ends excluded.
    if (!runs.empty() && runs.back().end == lo) {
      runs.back().end = lo + 1;
    } else {
      runs.push_back(RowIndexRange{lo, lo + 1});
    }
    return;
  }
  const std::uint64_t half = size / 2;
  visit_nonzero(tree, 2 * node, lo, half, first, end, runs);
  visit_nonzero(tree, 2 * node + 1, lo + half, half, first, end, runs);
}

// A tree for count + 2 rows with the rows centred, extents and epochs copied.
support::Result<SumTree, ListIndexError> regrow(const SumTree& old) {
  // Room for two more rows leaves at least one free leaf at each end once the rows are centred.
  // Four rows filling four leaves move to eight, at leaves 2 to 5. Few rows crowded against one
  // end may get a smaller tree than before.
  auto grown = sum_tree_with_capacity(old.count + 2);
  if (!grown) return grown;
  SumTree& tree = *grown;
  tree.front = (tree.leaves - old.count) / 2;
  tree.count = old.count;
  tree.zero_rows = old.zero_rows;
  for (std::uint64_t i = 0; i < old.count; ++i) {
    tree.sums[tree.leaves + tree.front + i] = old.sums[old.leaves + old.front + i];
    tree.epochs[tree.leaves + tree.front + i] = old.epochs[old.leaves + old.front + i];
  }
  sum_tree_rebuild(tree);
  return grown;
}

}  // namespace

support::Result<SumTree, ListIndexError> sum_tree_with_capacity(std::uint64_t rows) {
  const std::uint64_t n = std::max<std::uint64_t>(rows, 1);
  // The limit also keeps 2 * leaves from overflowing. Zero rows still get one leaf.
  if (n - 1 >= kMaxRowsLessOne) return index_error(ListIndexError::Kind::CapacityOverflow);
  SumTree tree;
  tree.leaves = std::bit_ceil(n);
  tree.sums.assign(2 * tree.leaves, 0.0);
  tree.epochs.assign(2 * tree.leaves, SumTree::kNoRow);
  return tree;
}

ListIndexResult sum_tree_set_extent(SumTree& tree, std::uint64_t leaf, double extent,
                                    bool count_zero_rows) {
  const std::uint64_t index = tree.leaves + leaf;
  // The new total by the same additions, in the same order, as the update.
  double total = extent;
  for (std::uint64_t node = index; node > 1; node >>= 1) {
    // An odd node is a right child, so its sibling is added on the left. Working out the total
    // before anything is written means a refused extent leaves the tree unchanged.
    total = (node & 1) ? tree.sums[node ^ 1] + total : total + tree.sums[node ^ 1];
  }
  if (!std::isfinite(total)) return index_error(ListIndexError::Kind::ExtentOverflow);
  // Adding before subtracting leaves the count alone when both extents are zero. Push and pop pass
  // false and adjust zero_rows themselves, because there a row appears or disappears.
  if (count_zero_rows) {
    if (extent == 0) ++tree.zero_rows;
    if (tree.sums[index] == 0) --tree.zero_rows;
  }
  tree.sums[index] = extent;
  recompute_sums_above(tree, index);
  return support::Unit{};
}

void sum_tree_set_epoch(SumTree& tree, std::uint64_t leaf, std::uint64_t epoch) {
  std::uint64_t node = tree.leaves + leaf;
  tree.epochs[node] = epoch;
  for (node >>= 1; node >= 1; node >>= 1) {
    tree.epochs[node] = std::min(tree.epochs[2 * node], tree.epochs[2 * node + 1]);
  }
}

ListIndexResult sum_tree_push(SumTree& tree, TreeEnd end, const GeometryRow& row,
                              std::vector<SumTree>* regrown) {
  const bool at_front = end == TreeEnd::Front;
  // Only the end being pushed to has to be full for the tree to be regrown, even if the other end
  // has free leaves.
  if (at_front ? tree.front == 0 : tree.front + tree.count == tree.leaves) {
    auto grown = regrow(tree);
    if (!grown) return support::Err{std::move(grown).error()};
    SumTree old = std::exchange(tree, std::move(grown).value());
    if (regrown) regrown->push_back(std::move(old));
  }
  const std::uint64_t target = at_front ? tree.front - 1 : tree.front + tree.count;
  // front and count change only after this succeeds, so a refused push adds no row, though the
  // tree may already have been regrown.
  if (auto set = sum_tree_set_extent(tree, target, row.extent, false); !set) return set;
  sum_tree_set_epoch(tree, target, row.measured.value_or(0));
  if (row.extent == 0) ++tree.zero_rows;
  if (at_front) tree.front = target;
  ++tree.count;
  return support::Unit{};
}

namespace {
void clear_leaf(SumTree& tree, std::uint64_t leaf) {
  // Read before the leaf is overwritten, to tell whether the departing row was one of the zero
  // rows.
  const double old = tree.sums[tree.leaves + leaf];
  support::expect(sum_tree_set_extent(tree, leaf, 0, false).ok(), "zero fits");
  sum_tree_set_epoch(tree, leaf, SumTree::kNoRow);
  if (old == 0) --tree.zero_rows;
  --tree.count;
}
}  // namespace

void sum_tree_pop_back(SumTree& tree) {
  support::expect(tree.count > 0, "a row to pop");
  clear_leaf(tree, tree.front + tree.count - 1);
}

void sum_tree_pop_front(SumTree& tree) {
  support::expect(tree.count > 0, "a row to pop");
  clear_leaf(tree, tree.front);
  ++tree.front;
}

void sum_tree_rebuild(SumTree& tree) {
  // Children have higher numbers than their parent, so counting down finds both already done.
  for (std::uint64_t node = tree.leaves - 1; node >= 1; --node) {
    tree.sums[node] = tree.sums[2 * node] + tree.sums[2 * node + 1];
    tree.epochs[node] = std::min(tree.epochs[2 * node], tree.epochs[2 * node + 1]);
  }
}

support::Result<SumTree, ListIndexError> sum_tree_from_rows(std::span<const GeometryRow> rows) {
  auto made = sum_tree_with_capacity(rows.size());
  if (!made) return made;
  SumTree& tree = *made;
  tree.count = rows.size();
  tree.front = (tree.leaves - tree.count) / 2;
  for (std::uint64_t i = 0; i < tree.count; ++i) {
    tree.sums[tree.leaves + tree.front + i] = rows[i].extent;
    tree.epochs[tree.leaves + tree.front + i] = rows[i].measured.value_or(0);
    if (rows[i].extent == 0) ++tree.zero_rows;
  }
  sum_tree_rebuild(tree);
  // The leaves were written without the check in sum_tree_set_extent, so overflow is caught here
  // on the total.
  if (!std::isfinite(tree.total())) return index_error(ListIndexError::Kind::ExtentOverflow);
  return made;
}

double sum_tree_offset_of(const SumTree& tree, std::uint64_t row) {
  // A row number equal to the count gives the end of the content.
  if (row >= tree.count) return tree.total();
  const std::uint64_t target = tree.front + row;
  double start = 0;
  double end = tree.total();
  std::uint64_t node = 1;
  std::uint64_t lo = 0;
  for (std::uint64_t size = tree.leaves; size > 1; size /= 2) {
    const double mid = split_point(tree, node, start, end);
    const std::uint64_t half = size / 2;
    // With extents 10, 20, 30, 40 and front 0, row 2 goes right at the root, setting start to 30,
    // then left, so 30 is returned.
    if (target >= lo + half) {
      start = mid;
      node = 2 * node + 1;
      lo += half;
    } else {
      end = mid;
      node = 2 * node;
    }
  }
  return start;
}

std::optional<std::uint64_t> sum_tree_row_at(const SumTree& tree, double offset, bool inclusive) {
  const double total = tree.total();
  if (tree.count == 0 || total == 0) return std::nullopt;
  // Written as negations so that a NaN offset is refused too.
  if (inclusive ? !(offset <= total) : !(offset < total)) return std::nullopt;
  double start = 0;
  double end = total;
  std::uint64_t node = 1;
  while (node < tree.leaves) {
    const double mid = split_point(tree, node, start, end);
    // Inclusive gives a boundary to the row that ends there, exclusive to the row that starts
    // there. With extents 10, 20, 30, 40, offset 30 finds row 1 inclusive and row 2 exclusive.
    if (inclusive ? offset <= mid : offset < mid) {
      end = mid;
      node = 2 * node;
    } else {
      start = mid;
      node = 2 * node + 1;
    }
  }
  const std::uint64_t leaf = node - tree.leaves;
  // The descent can end on a free leaf, as an inclusive lookup of offset 0 does when there are
  // free leaves before the first row.
  if (leaf < tree.front || leaf >= tree.front + tree.count) return std::nullopt;
  return leaf - tree.front;
}

void sum_tree_nonzero_runs(const SumTree& tree, std::uint64_t first, std::uint64_t end,
                           std::vector<RowIndexRange>& runs) {
  visit_nonzero(tree, 1, 0, tree.leaves, first, end, runs);
}

}  // namespace telso
