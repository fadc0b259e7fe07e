// The stored key of a keyed row entry: seven cells built from a row's key
// text, optional texts and numbers, and the match of a stored key against a
// row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-plan/rows_api.h"
#include "plan/value.h"

namespace telso {

// One cell of a keyed row; the kind is the cell's tag. Keyed rows of plan
// lists use the byte, number and text kinds; keyed parents' columns may also
// take wide numbers and byte strings (kept in `text`).
struct RowCell {
  enum class Kind : std::uint8_t { Boolean = 0, Number = 1, Wide = 2, Bytes = 3, Text = 4 };
  Kind kind = Kind::Text;
  std::string text;
  bool flag = false;
  std::uint32_t number = 0;
  std::uint64_t wide = 0;
  friend bool operator==(const RowCell&, const RowCell&) = default;
};

// The bytes of a text value; empty for every other kind.
inline std::string_view value_text_view(const Value& value) {
  return value.is_text() ? value.as_text() : std::string_view();
}

namespace keyed_detail {
inline std::string_view optional_text(const std::optional<Value>& value) {
  return value ? value_text_view(*value) : std::string_view();
}
inline RowCell text_cell(std::string text) {
  RowCell cell;
  cell.text = std::move(text);
  return cell;
}
inline RowCell flag_cell(bool flag) {
  RowCell cell;
  cell.kind = RowCell::Kind::Boolean;
  cell.flag = flag;
  return cell;
}
inline RowCell number_cell(std::uint32_t number) {
  RowCell cell;
  cell.kind = RowCell::Kind::Number;
  cell.number = number;
  return cell;
}
}  // namespace keyed_detail

// Takes the row's key text and optional texts (the row is left with an empty
// key and no optional texts). Each presence cell holds the presence of the
// opposite optional text; the match reads them the same way.
inline std::vector<RowCell> new_keyed_entry(SyncRow& row) {
  using namespace keyed_detail;
  const bool first_present = row.first_extra_key.has_value();
  const bool second_present = row.second_extra_key.has_value();
  std::vector<RowCell> cells;
  cells.reserve(7);
  cells.push_back(text_cell(std::move(row.key)));
  cells.push_back(text_cell(std::string(optional_text(row.first_extra_key))));
  cells.push_back(flag_cell(second_present));
  cells.push_back(text_cell(std::string(optional_text(row.second_extra_key))));
  cells.push_back(flag_cell(first_present));
  cells.push_back(number_cell(row.second_number));
  cells.push_back(number_cell(row.first_number));
  row.key.clear();
  row.first_extra_key.reset();
  row.second_extra_key.reset();
  return cells;
}

// 2: the stored key is not of the seven-cell shape or holds another key
// text; 0: the same key text but another cell differs; 1: equal.
inline std::uint8_t row_key_matches(std::span<const RowCell> stored, const SyncRow& row) {
  using K = RowCell::Kind;
  constexpr K kShape[7] = {K::Text, K::Text, K::Boolean, K::Text, K::Boolean, K::Number, K::Number};
  if (stored.size() != 7) return 2;
  for (std::size_t i = 0; i < 7; ++i) {
    if (stored[i].kind != kShape[i]) return 2;
  }
  if (stored[0].text != row.key) return 2;
  if (stored[5].number != row.second_number || stored[6].number != row.first_number) return 0;
  if (stored[2].flag != row.second_extra_key.has_value() ||
      stored[4].flag != row.first_extra_key.has_value()) {
    return 0;
  }
  if (stored[1].text != keyed_detail::optional_text(row.first_extra_key) ||
      stored[3].text != keyed_detail::optional_text(row.second_extra_key)) {
    return 0;
  }
  return 1;
}

}  // namespace telso
