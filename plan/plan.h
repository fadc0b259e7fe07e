// Plan: the decoded, validated plan image, immutable and shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/row_codec.h"
#include "plan/string_pool.h"
#include "plan/tables.h"
#include "support/check.h"

namespace telso {

// The rows of `nodes` or `bindings`: either decoded rows or the raw image
// bytes of the rows (no header), decoded on access. The decoder always
// produces the decoded form.
template <class Row>
class RowStore {
 public:
  using value_type = Row;

  RowStore() = default;
  static RowStore from_raw(std::vector<uint8_t> bytes) {
    RowStore s;
    s.raw_ = std::move(bytes);
    s.is_raw_ = true;
    return s;
  }

  bool is_raw() const { return is_raw_; }
  // A raw store's trailing partial row does not count.
  size_t size() const { return is_raw_ ? raw_.size() / Row::kBytes : rows_.size(); }
  bool empty() const { return size() == 0; }

  std::optional<Row> get(size_t i) const {
    if (i >= size()) return std::nullopt;
    if (!is_raw_) return rows_[i];
    Row row;
    TableReader reader(Reader(raw_.data() + i * Row::kBytes, Row::kBytes));
    visit_fields(row, RowDecoder(reader, Row::kTableName));
    return row;
  }
  Row at(size_t i) const {
    auto row = get(i);
    if (!row) support::fatal("validated row id");
    return *row;
  }

  void push_back(const Row& row) {
    support::expect(!is_raw_, "decoded row store");
    rows_.push_back(row);
  }
  void reserve(size_t n) { rows_.reserve(n); }

  // Turns a raw store into the decoded form; a decoded store stays as it is.
  const std::vector<Row>& collect() {
    if (is_raw_) {
      std::vector<Row> rows;
      rows.reserve(size());
      for (size_t i = 0; i < size(); ++i) rows.push_back(*get(i));
      rows_ = std::move(rows);
      raw_.clear();
      is_raw_ = false;
    }
    return rows_;
  }

 private:
  std::vector<Row> rows_;
  std::vector<uint8_t> raw_;
  bool is_raw_ = false;
};

template <class Row>
struct TableContainer {
  using type = std::vector<Row>;
};
template <>
struct TableContainer<NodeRow> {
  using type = RowStore<NodeRow>;
};
template <>
struct TableContainer<BindingRow> {
  using type = RowStore<BindingRow>;
};

// One row array per table, rows in image order; a row's index is its id.
struct PlanTables {
#define TELSO_TABLE_MEMBER(id, name, Row, bytes) TableContainer<Row>::type name;
  TELSO_PLAN_TABLES(TELSO_TABLE_MEMBER)
#undef TELSO_TABLE_MEMBER
};

// Calls f(TableId, container) for every table in id order.
template <class Tables, class F>
void for_each_table(Tables& tables, F&& f) {
#define TELSO_TABLE_EACH(id, name, Row, bytes) f(TableId::name, tables.name);
  TELSO_PLAN_TABLES(TELSO_TABLE_EACH)
#undef TELSO_TABLE_EACH
}

template <class Row>
const Row& row_in(const std::vector<Row>& rows, size_t i) {
  return rows[i];
}
template <class Row>
Row row_in(const RowStore<Row>& rows, size_t i) {
  return rows.at(i);
}

size_t row_count(const PlanTables& tables, TableId id);

class Plan : public PlanTables {
 public:
  Plan() = default;
  Plan(Plan&&) = default;
  Plan& operator=(Plan&&) = default;
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  StringPool strings;
  std::string app_id;
  std::optional<std::string> surface;
  // Never set by decode_plan, which refuses plans that name one.
  std::optional<std::string> snapshot_entry;
  std::optional<uint32_t> router;
  std::optional<uint32_t> locale;
  std::optional<uint32_t> format;
  std::optional<uint32_t> snapshot_refresh;
  uint64_t compiler_identity = 0;
  uint64_t plan_stamp = 0;
  std::vector<uint8_t> code;
  std::vector<uint8_t> data;
};

// The loaded plan as the application, its sessions and the engine share it.
using SharedPlan = std::shared_ptr<const Plan>;

inline std::string_view plan_string(const Plan& plan, StringId id) {
  return plan_string(plan.strings, id);
}
inline std::optional<std::string_view> lookup_string(const Plan& plan, StringId id) {
  return plan.strings.lookup(id);
}

}  // namespace telso
