/*
 * Answers questions about a keyed list's old rows without changing them: whether an item or
 * content is still the one at an index, where a key sits, and whether changed identities concern
 * the list. The view holds a reference, so the kept rows must outlive it. A list without old rows
 * gets a shared view whose lookups miss.
 */
#include "engine/core-plan/rows/rows_view.h"

#include <algorithm>
#include <cstring>

#include "support/check.h"

namespace telso {

bool values_identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Number: {
      const double x = a.as_number();
      const double y = b.as_number();
      // Comparing bits makes a NaN identical to itself when its bits match, while 0.0 and -0.0
      // differ.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Value::Kind::InlineText:
      return a.as_text() == b.as_text();
    case Value::Kind::Unit:
      return true;
    default:
      return a.payload() == b.payload();
  }
}

std::optional<std::string> KeptRowsView::key_if_item(std::uint64_t i, const Value& item) const {
  if (i >= rows_.rows.size()) return std::nullopt;
  // Anything short of a definite Equal counts as a miss.
  if (value_equals(rows_.rows[i].item, item, true) != Equality::Equal) return std::nullopt;
  return rows_.rows[i].key;
}

std::pair<bool, std::int64_t> KeptRowsView::memo_if_content(std::uint64_t i,
                                                            const Value& content) const {
  if (i >= rows_.rows.size()) return {false, 0};
  const KeptRow& row = rows_.rows[i];
  if (!row.has_memo || !values_identical(row.content, content)) return {false, 0};
  return {true, row.memo};
}

std::string_view KeptRowsView::key_at(std::uint64_t i) const {
  support::expect(i < rows_.rows.size(), "row index within the old rows");
  return rows_.rows[i].key;
}

std::pair<std::uint64_t, std::uint64_t> KeptRowsView::shape(std::uint64_t a) const {
  // An unset nodes_per_row also differs from 1 and takes this exit.
  if (rows_.committed != 0 || rows_.nodes_per_row != std::uint64_t{1}) return {0, a};
  // An odd `a` gives 1; an even one gives 1 when rebuild_moved_rows is 0 and 0 when it is 1.
  const std::uint64_t first = (a & 1) ? 1 : 1 - std::uint64_t{rows_.rebuild_moved_rows};
  return {first, rows_.rows.size()};
}

std::optional<std::uint64_t> KeptRowsView::index_of(std::string_view key) const {
  const std::uint64_t* index = rows_.key_map.find(key);
  if (index == nullptr) return std::nullopt;
  return *index;
}

namespace {
class EmptyRowsView final : public RowsView {
 public:
  std::optional<std::string> key_if_item(std::uint64_t, const Value&) const override {
    return std::nullopt;
  }
  std::pair<bool, std::int64_t> memo_if_content(std::uint64_t, const Value&) const override {
    return {false, 0};
  }
  std::string_view key_at(std::uint64_t) const override {
    support::fatal("an empty rows view is not asked for keys");
  }
  std::pair<std::uint64_t, std::uint64_t> shape(std::uint64_t) const override { return {0, 0}; }
  std::optional<std::uint64_t> index_of(std::string_view) const override { return std::nullopt; }
};
}  // namespace

const RowsView& empty_rows_view() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const EmptyRowsView view;
  return view;
}

const KeptRow* row_by_key_hint(const KeptRows& rows, std::uint64_t hint, std::string_view key) {
  // The key is compared before the hint is believed, so an outdated hint costs just the map
  // lookup.
  if (hint < rows.rows.size() && rows.rows[hint].key == key) return &rows.rows[hint];
  const std::uint64_t* index = rows.key_map.find(key);
  if (index == nullptr) return nullptr;
  support::expect(*index < rows.rows.size(), "key map agrees with the rows");
  return &rows.rows[*index];
}

bool kept_rows_depend_on(const KeptRows& rows, std::span<const std::uint64_t> ids) {
  for (const std::uint64_t id : ids) {
    // The binary search needs list_dependencies in ascending order.
    if (std::binary_search(rows.list_dependencies.begin(), rows.list_dependencies.end(), id) ||
        rows.row_dependencies.contains(id) || rows.nested_dependencies.contains(id)) {
      return true;
    }
  }
  return false;
}

}  // namespace telso
