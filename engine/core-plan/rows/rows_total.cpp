/*
 * Works out a keyed list's total after a patch: the kept total, less the old shares of the rows
 * and nested lists the patch touches, plus their new shares. The kept rows are only read. The
 * patch's total is written last, so an answered fault leaves it as it was.
 */
#include "engine/core-plan/rows/rows_total.h"

#include <algorithm>

#include "support/check.h"

namespace telso {
namespace {

bool add(std::uint64_t& sum, std::uint64_t more) {
  return !__builtin_add_overflow(sum, more, &sum);
}

}  // namespace

// A row whose two nested lists total 3 and 4 has aggregate 1 + 3 + 4 = 8.
std::uint64_t row_aggregate(const KeptRow& row) {
  std::uint64_t sum = 1;
  for (const KeptRows& nested : row.nested) {
    if (!add(sum, nested.total)) return ~std::uint64_t{0};
  }
  return sum;
}

support::Result<std::uint8_t, RowsFault> patch_rows_total(
    const KeptRows& rows, RowsPatch& patch, std::span<const std::uint64_t> appended_aggregates) {
  const support::Err<RowsFault> overflow{RowsFault{CoreStatus::IntegerOverflow}};
  std::uint64_t replaced = 0;
  std::uint64_t added = 0;
  for (const PatchItem& item : patch.items) {
    // A known key gives up its old aggregate whether the item replaces or removes the row. In a
    // list totalling 10, removing a row of 3 and adding one of 1 gives 8.
    if (const std::uint64_t* index = rows.key_map.find(item.key)) {
      if (!add(replaced, rows.rows[*index].aggregate)) return overflow;
    }
    if (item.row && !add(added, item.row->aggregate)) return overflow;
  }
  for (const std::uint64_t aggregate : appended_aggregates) {
    if (!add(added, aggregate)) return overflow;
  }
  for (const NestedRowsPatch& nested : patch.nested) {
    // A row the patch replaces carries its nested lists' new totals in its
    // own aggregate already.
    const bool replaced_row =
        std::any_of(patch.items.begin(), patch.items.end(),
                    [&](const PatchItem& item) { return item.row && item.key == nested.row_key; });
    if (replaced_row) continue;
    const std::uint64_t* index = rows.key_map.find(nested.row_key);
    support::expect(index != nullptr && *index < rows.rows.size(), "indexed occurrence");
    const KeptRow& row = rows.rows[*index];
    support::expect(nested.nested_index < row.nested.size(), "nested list of the row");
    if (!add(replaced, row.nested[nested.nested_index].total)) return overflow;
    if (!add(added, nested.patch->total)) return overflow;
  }
  // Checked first because the unsigned subtraction would otherwise wrap to a huge total.
  if (replaced > rows.total) return overflow;
  std::uint64_t total = rows.total - replaced;
  if (!add(total, added)) return overflow;
  // A total equal to the limit still passes.
  if (total > rows.limit) {
    ListEvalFault fault;
    fault.error.kind = EvalErrorKind::ValueTooLarge;
    fault.site_kind = kListSiteKind;
    fault.list_identity = rows.list_identity;
    return support::Err{RowsFault{fault}};
  }
  patch.total = total;
  return kRowsTotalAccepted;
}

}  // namespace telso
