// Row, node and code-body access to a validated plan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "support/check.h"

namespace telso {

[[noreturn]] void index_out_of_range(size_t index, size_t length);

// Row `id` of a table; ids come from a validated plan, so a miss is a fault.
template <class Row>
const Row& row_at(const std::vector<Row>& rows, uint32_t id) {
  if (id >= rows.size()) index_out_of_range(id, rows.size());
  return rows[id];
}
template <class Row>
Row row_at(const RowStore<Row>& rows, uint32_t id) {
  if (id >= rows.size()) index_out_of_range(id, rows.size());
  return rows.at(id);
}

// The bytes [offset, offset + length) of a pool.
std::span<const uint8_t> row_range(const std::vector<uint8_t>& pool, uint32_t offset,
                                   uint32_t length);

template <class T>
std::span<const T> subslice_checked(const std::vector<T>& items, size_t start, size_t end) {
  if (start > end) index_out_of_range(start, end);
  if (end > items.size()) index_out_of_range(end, items.size());
  return std::span<const T>(items.data() + start, end - start);
}
template <class Row>
std::span<const Row> rows_of(const std::vector<Row>& rows, RowRange range) {
  return subslice_checked(rows, range.start, size_t{range.start} + range.count);
}

NodeRow node_row_at(const Plan& plan, uint32_t id);

// Walks a node store in row order.
class NodeCursor {
 public:
  explicit NodeCursor(const RowStore<NodeRow>& nodes) : nodes_(nodes) {}
  std::optional<NodeRow> next_node_row();
  // The id of the next node whose parent is node 0 and which has no arm.
  std::optional<uint32_t> next_root_child();

 private:
  const RowStore<NodeRow>& nodes_;
  size_t next_ = 0;
};

const std::vector<NodeRow>& collect_node_rows(RowStore<NodeRow>& store);
const std::vector<BindingRow>& collect_binding_rows(RowStore<BindingRow>& store);

// Every code range of the plan: table by table, one pass over the rows per
// code field, in field order. Callers link bodies in this order.
void for_each_code_range(const Plan& plan,
                         const std::function<void(uint32_t offset, uint32_t length)>& visitor);

struct ForwardedBody {
  CodeRange body;
  std::optional<uint32_t> owner;
};
// Follows bodies that only forward to an unsettled derive (LoadDerive d;
// Return), at most 64 steps.
ForwardedBody resolve_derive_forwarding(const Plan& plan, CodeRange body);

}  // namespace telso
