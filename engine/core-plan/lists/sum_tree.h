// SumTree: the extents of a list's rows in a complete binary tree of sums,
// with a second tree of minimum measurement epochs, answering start offsets,
// rows at offsets and runs of non-zero rows in one root-to-leaf walk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core-plan/lists/list_index_error.h"
#include "support/result.h"

namespace telso {

// One row of a list's geometry.
struct GeometryRow {
  std::optional<std::uint64_t> measured;  // the epoch of the measurement; none while estimated
  double extent = 0;                      // points
  std::uint64_t generation = 0;
  friend bool operator==(const GeometryRow&, const GeometryRow&) = default;
};

struct SumTree {
  static constexpr std::uint64_t kNoRow = ~std::uint64_t{0};  // the epoch of a leaf without a row

  std::vector<double> sums;           // 2 x leaves; 1 is the root, leaf p at leaves + p
  std::vector<std::uint64_t> epochs;  // the same shape; inner nodes hold the minimum
  std::uint64_t leaves = 1;           // a power of two
  std::uint64_t front = 0;            // the leaf of the first row
  std::uint64_t count = 0;
  std::uint64_t zero_rows = 0;

  double total() const { return sums[1]; }
  friend bool operator==(const SumTree&, const SumTree&) = default;
};

using ListIndexResult = support::Status<ListIndexError>;

enum class TreeEnd : std::uint8_t { Front, Back };

// A half-open range of row indexes.
struct RowIndexRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const RowIndexRange&, const RowIndexRange&) = default;
};

support::Result<SumTree, ListIndexError> sum_tree_with_capacity(std::uint64_t rows);
// Fails with ExtentOverflow, changing nothing, when the total would not stay finite.
ListIndexResult sum_tree_set_extent(SumTree& tree, std::uint64_t leaf, double extent,
                                    bool count_zero_rows);
void sum_tree_set_epoch(SumTree& tree, std::uint64_t leaf, std::uint64_t epoch);
// `regrown` receives the old tree when the push regrew it; without it the
// old tree is freed.
ListIndexResult sum_tree_push(SumTree& tree, TreeEnd end, const GeometryRow& row,
                              std::vector<SumTree>* regrown);
void sum_tree_pop_back(SumTree& tree);
void sum_tree_pop_front(SumTree& tree);
void sum_tree_rebuild(SumTree& tree);
support::Result<SumTree, ListIndexError> sum_tree_from_rows(std::span<const GeometryRow> rows);
// The start of row i; for i = count the total. Never decreases with i.
double sum_tree_offset_of(const SumTree& tree, std::uint64_t row);
// Strict: the row that starts at a boundary; inclusive: the row that ends there.
std::optional<std::uint64_t> sum_tree_row_at(const SumTree& tree, double offset, bool inclusive);
// Appends the runs of rows of non-zero extent among the leaves [first, end),
// as leaf positions, joining a run to the last one where they meet.
void sum_tree_nonzero_runs(const SumTree& tree, std::uint64_t first, std::uint64_t end,
                           std::vector<RowIndexRange>& runs);

}  // namespace telso
