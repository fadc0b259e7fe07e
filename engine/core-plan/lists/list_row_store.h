// The rows of a virtualised list kept in five places, so that growth at
// either end and small edits never copy the bulk of the rows: three shared
// segments (the front one reversed), the rows dropped from their ends since
// the last commit, the rows added at either end, and the changed rows.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core-plan/kept_rows.h"

namespace telso {

// Shared between a state and its turn copies; written only when unshared.
using RowSegment = std::shared_ptr<std::vector<RowValue>>;

struct ListRowStore {
  RowSegment middle = std::make_shared<std::vector<RowValue>>();
  RowSegment front = std::make_shared<std::vector<RowValue>>();  // reversed
  RowSegment back = std::make_shared<std::vector<RowValue>>();
  std::uint64_t front_dropped = 0;  // off the visible end of the front segment
  std::uint64_t back_dropped = 0;   // off the end of the back segment
  std::vector<RowValue> prefix;     // reversed: its last element is the first row
  std::vector<RowValue> suffix;
  std::vector<std::pair<std::uint64_t, RowValue>> changed;  // ascending by position

  std::uint64_t count() const;
  // The row at a position of the visible order; none past the end.
  const RowValue* at(std::uint64_t position) const;
  // The row a position holds without the changed rows; the same element of
  // a shared segment across copies means the same row.
  const RowValue* stored_at(std::uint64_t position) const;
  std::uint64_t front_visible() const { return front->size() - front_dropped; }
  std::uint64_t back_visible() const { return back->size() - back_dropped; }
  // Every row in visible order.
  std::vector<RowValue> all() const;
};

// Folds the pending rows into the segments (copying a shared segment before
// writing it) and clears them.
void commit_list_rows(ListRowStore& rows);
// Writes the changed rows into the places that hold their positions.
void fold_changed_rows(ListRowStore& rows);

}  // namespace telso
