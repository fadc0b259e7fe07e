// Table structure: the registry of table bookkeeping, the table context of
// a mount, the owner search and the grid of one table's items.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/core-layout/observations/observation_store.h"
#include "engine/core/core_id.h"
#include "layout/api/ids.h"
#include "layout/api/layout_style_eq.h"

namespace telso {

class CoreLayoutDriver;

enum class TableContext : std::uint8_t { Table = 0, Wrapping = 1, Plain = 2, NotTable = 255 };

struct CellSpan {
  bool column_present = false;
  std::uint32_t column = 0;
  bool row_present = false;
  std::uint32_t row = 0;
  friend bool operator==(const CellSpan&, const CellSpan&) = default;
};

// Where the last table pass put one element of a grid.
struct PartPlacement {
  CoreId owner;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::uint32_t row_span = 1;
  std::uint32_t column_span = 0;
  std::uint32_t declared_columns = 1;
  std::uint32_t declared_rows = 1;
  std::uint64_t run = 0;
  std::uint8_t row_or_group = 0;  // 1 for mount kinds 17 to 20
  friend bool operator==(const PartPlacement&, const PartPlacement&) = default;
};

// What the last table pass produced for one table: its element keys in item
// order, the anonymous box of each run, the adjusted paddings (top, right,
// bottom, left; in Table context only), the column count and the context.
struct TableLayoutRecord {
  std::vector<CoreId> elements;
  std::vector<NodeKey> boxes;
  std::array<StyleLength, 4> paddings = {};
  std::uint32_t columns = 0;
  TableContext context = TableContext::NotTable;
  friend bool operator==(const TableLayoutRecord& a, const TableLayoutRecord& b) {
    return a.elements == b.elements && a.boxes == b.boxes && a.columns == b.columns &&
           a.context == b.context && style_lengths_eq(a.paddings, b.paddings);
  }
};

struct TableAnonymousPosition {
  std::int32_t x = 0;  // 1/64 pt
  std::int32_t y = 0;
  friend bool operator==(const TableAnonymousPosition&, const TableAnonymousPosition&) = default;
};

struct NodeKeyOrder {
  bool operator()(NodeKey a, NodeKey b) const {
    return a.index != b.index ? a.index < b.index : a.generation < b.generation;
  }
};

struct TableRegistry {
  std::set<CoreId, CoreIdOrder> pending_tables;
  std::set<CoreId, CoreIdOrder> parts_to_restyle;
  std::map<CoreId, std::vector<CoreId>, CoreIdOrder> structural_children;
  std::map<CoreId, TableLayoutRecord, CoreIdOrder> table_layouts;
  std::map<CoreId, PartPlacement, CoreIdOrder> part_placements;
  std::map<CoreId, CellSpan, CoreIdOrder> cell_spans;
  std::map<NodeKey, CoreId, NodeKeyOrder> anonymous_tables;
  std::map<NodeKey, TableAnonymousPosition, NodeKeyOrder> anonymous_positions;
  friend bool operator==(const TableRegistry&, const TableRegistry&) = default;
};

struct TableItem {
  std::uint32_t row = 0;
  std::uint32_t row_span = 1;
  std::uint32_t column = 0;
  std::uint32_t column_span = 0;  // 0: across the whole width
  CoreId element;
  std::uint32_t declared_columns = 1;
  std::uint32_t declared_rows = 1;  // 0: to the end of the group
  std::uint64_t run = 0;
  friend bool operator==(const TableItem&, const TableItem&) = default;
};

struct TableRun {
  std::vector<CoreId> elements;
  bool has_box = false;
  NodeKey box;
  std::uint32_t columns = 0;
};

struct TableGrid {
  static constexpr std::uint32_t kMaxColumns = 4096;
  std::vector<CoreId> elements;
  std::vector<TableRun> runs;
  std::uint8_t status = 255;
  std::uint32_t columns = 0;
  TableContext context = TableContext::NotTable;
  std::vector<TableItem> items;
};

TableContext table_context(const CoreLayoutDriver& driver, CoreId node);
std::optional<CoreId> table_owner(const CoreLayoutDriver& driver, CoreId node);
// Reads the mount table and the registry (structural children, cell spans)
// without changing either.
TableGrid build_table_grid(const CoreLayoutDriver& driver, CoreId owner,
                           const std::vector<CoreId>& children, TableContext context);

}  // namespace telso
