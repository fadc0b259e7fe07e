// KeptRows: the rows a keyed list shows between turns (keys, owned nodes,
// the values each row was built from, nested lists and the dependency
// indexes that decide which rows a change touches); RowValue, the form in
// which the list hooks receive a row; RunsPatch, what the hooks answer; and
// RowsPatch, a turn's change of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core-regions/scope.h"
#include "engine/core/core_id.h"
#include "engine/core/ordered_map.h"
#include "engine/core/scope_directory.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"
#include "support/check.h"

namespace telso {

struct RowValue {
  std::string key;
  Value item;
  Value content;
  std::int64_t memo = 0;
  bool has_memo = false;
};

struct KeptRows;

struct KeptRow {
  std::string key;               // unique within its list
  std::vector<CoreId> nodes;     // children of the list's host node, in child order
  std::vector<KeptRows> nested;  // one per keyed list of the row template, in template order
  Value item;
  Value content;  // compared to decide whether a row kept by key is rebuilt
  std::vector<std::uint64_t> dependencies;  // ascending, no repeats
  std::int64_t memo = 0;                    // valid only while has_memo
  // The row's share of its list's total: itself plus its nested lists' totals.
  std::uint64_t aggregate = 0;
  bool has_memo = false;
};

struct RowPosition {
  std::uint32_t index = 0;
  std::int16_t first = 0;
  std::int16_t second = 0;
};

struct RowPositions {
  std::uint64_t epoch = 0;  // advanced whenever the entries change; never reset
  std::vector<RowPosition> entries;
};

// Set on a KeptRows that is a list nested inside a row.
struct NestedBinding {
  std::string name;
  std::uint32_t bound = 0;  // 1 bound, 0 unbound
  CoreId host;
};

struct KeptRows final : Typed {
  // Absent: not a keyed list this machinery installs.
  std::optional<std::uint64_t> nodes_per_row;
  std::string list_key;  // the prefix of every row scope key of the list
  std::vector<KeptRow> rows;
  std::optional<RowPositions> positions;
  std::uint64_t instantiation_word = 0;  // the core's row instantiation step owns its meaning
  TextNumberMap key_map;                 // row key -> row index; exactly the rows' keys
  IdTextSetMap row_dependencies;         // dependency -> keys of the rows that read it
  IdTextSetMap nested_dependencies;  // dependency -> keys of the rows whose nested lists read it
  std::vector<std::uint64_t> list_dependencies;  // read by the list's item sequence
  std::uint64_t total = 0;                       // rows plus the nested lists' totals
  std::uint64_t limit = 0;
  std::uint32_t list_identity = 0;
  std::uint8_t rebuild_moved_rows = 0;  // read by RowsView::shape
  std::uint8_t committed = 0;           // set at commit; read by RowsView::shape
  std::uint8_t instantiation_flag = 0;  // handed to the core's row instantiation step
  std::optional<NestedBinding> nested_binding;

  TypeTag type_tag() const override { return TypeTag::of<KeptRows>(); }
};

// Kept rows travel as type-erased extension objects; anything else in their
// place is a broken invariant.
inline const KeptRows& kept_rows_downcast(const Typed* object) {
  const KeptRows* rows = downcast<KeptRows>(object);
  support::expect(rows != nullptr, "kept rows");
  return *rows;
}
inline KeptRows& kept_rows_downcast(Typed* object) {
  KeptRows* rows = downcast<KeptRows>(object);
  support::expect(rows != nullptr, "kept rows");
  return *rows;
}

inline RowValue row_value_of(const KeptRow& row) {
  return RowValue{row.key, row.item, row.content, row.memo, row.has_memo};
}

// The change of one keyed list computed in a turn, applied to its KeptRows
// when the turn commits and dropped unapplied when it fails.
struct PatchItem {
  std::string key;
  std::optional<KeptRow> row;  // none drops the key
};

struct RowsPatch;

struct NestedRowsPatch {
  std::string row_key;
  std::uint64_t nested_index = 0;  // within the row's nested lists
  std::shared_ptr<RowsPatch> patch;
};

struct RowOccurrence {
  bool inserted = false;  // the patch item at index, else the old row at index
  std::uint64_t index = 0;
};

namespace row_order {
struct Unchanged {};
struct Append {
  std::vector<std::uint64_t> items;
};
struct Truncate {
  std::uint64_t length = 0;
};
struct Reorder {
  std::vector<RowOccurrence> occurrences;  // one per new position
};
}  // namespace row_order
using RowOrder =
    std::variant<row_order::Unchanged, row_order::Append, row_order::Truncate, row_order::Reorder>;

// Old rows old_start .. old_start + length - 1 kept in order at the new
// positions new_start .. new_start + length - 1.
struct RowRun {
  std::uint64_t old_start = 0;
  std::uint64_t new_start = 0;
  std::uint64_t length = 0;
  friend bool operator==(const RowRun&, const RowRun&) = default;
};

// The answer of a list hook: the rows that changed, by new position, and,
// when the hook can say so, the runs of old rows the rest of the list is.
struct RunsPatch {
  std::vector<std::pair<std::uint64_t, RowValue>> changed_rows;  // ascending by position
  std::optional<std::vector<RowRun>> runs;
  std::uint64_t new_length = 0;
};

struct RowRuns {
  std::vector<RowRun> runs;
  std::vector<std::pair<std::uint64_t, std::string>> new_rows;  // position, row key
};

// The scope record a turn shares with the region code: the scopes of mounted
// regions and rows by scope key (plain and numbered), and each registered
// node's scope by node identity. Its maps are persistent: a copy shares
// their nodes, and each map keeps its count.
using SharedScopeParts = ScopeDirectory<Scope, Scope>;

struct RowsPatch final : Typed {
  std::optional<std::vector<std::uint64_t>>
      list_dependencies;                            // set when the list was re-evaluated
  std::optional<IdTextSetMap> row_dependencies;     // set when replaced
  std::optional<IdTextSetMap> nested_dependencies;  // set when replaced
  std::optional<SharedScopeParts> scope_record;     // set when replaced
  std::optional<std::vector<RowPosition>> positions;
  RowOrder order;
  TextNumberMap key_map;  // row key -> new index, unless the order is unchanged
  std::uint8_t committed = 0;
  std::vector<PatchItem> items;
  std::vector<std::string> dropped_scope_keys;
  std::vector<CoreId> removed_nodes;  // parents before descendants
  std::vector<NestedRowsPatch> nested;
  std::optional<std::vector<std::string>> new_keys;
  std::optional<RowRuns> runs;
  std::uint64_t new_length = 0;
  std::uint64_t total = 0;
  std::optional<SharedScopeParts> scope_parts;

  bool empty() const {
    return items.empty() && !runs && !new_keys && nested.empty() && dropped_scope_keys.empty() &&
           removed_nodes.empty() && !scope_parts;
  }
  TypeTag type_tag() const override { return TypeTag::of<RowsPatch>(); }
};

inline RowsPatch& rows_patch_downcast(Typed* object) {
  RowsPatch* patch = downcast<RowsPatch>(object);
  support::expect(patch != nullptr, "a kept-rows patch");
  return *patch;
}

}  // namespace telso
