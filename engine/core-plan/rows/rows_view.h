// The read-only view of a keyed list's old rows that the list hooks receive,
// the view of a list without old rows, and row lookup by a hinted index.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/rows_api.h"

namespace telso {

class KeptRowsView final : public RowsView {
 public:
  explicit KeptRowsView(const KeptRows& rows) : rows_(rows) {}
  std::optional<std::string> key_if_item(std::uint64_t i, const Value& item) const override;
  std::pair<bool, std::int64_t> memo_if_content(std::uint64_t i,
                                                const Value& content) const override;
  std::string_view key_at(std::uint64_t i) const override;
  std::pair<std::uint64_t, std::uint64_t> shape(std::uint64_t a) const override;
  std::optional<std::uint64_t> index_of(std::string_view key) const override;

 private:
  const KeptRows& rows_;
};

// The view of a list that has no old rows; asking it for a key is a broken
// invariant.
const RowsView& empty_rows_view();

// The very same value: the same kind and payload (number bits, boolean,
// inline bytes, or the same shared object); unit values always are.
bool values_identical(const Value& a, const Value& b);

// The row at `hint` when it holds `key`, else the row the key map names.
const KeptRow* row_by_key_hint(const KeptRows& rows, std::uint64_t hint, std::string_view key);

// True as soon as one of `ids` is among the list's own dependencies, the row
// dependency index or the nested dependency index.
bool kept_rows_depend_on(const KeptRows& rows, std::span<const std::uint64_t> ids);

// The index of the first entry whose name is `name`, byte for byte; (false,
// the entry count) when none is.
template <typename Entry>
std::pair<bool, std::size_t> find_named_entry(std::span<const Entry> entries,
                                              std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (std::string_view(entries[i].name) == name) return {true, i};
  }
  return {false, entries.size()};
}

}  // namespace telso
