// The nodes of kept rows: a node's subtree, the rows given their nodes again
// after the host's children were rebuilt, and the nested lists bound to the
// nodes that host them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core-plan/kept_rows.h"

namespace telso {

// What the rows read of the core's node directory within one scope.
class RowNodeDirectory {
 public:
  struct Record {
    std::uint8_t kind = 0;
    std::string_view name;
  };
  static constexpr std::uint8_t kListHostKind = 4;

  virtual ~RowNodeDirectory() = default;
  // The node's ordered children; none when the directory lacks the node.
  virtual std::optional<std::vector<CoreId>> ordered_children(CoreId node) const = 0;
  // The node's record within the scope, if it has one.
  virtual std::optional<Record> record(CoreId node) const = 0;
};

// Appends `id` and then its descendants in breadth-first order.
void collect_subtree_nodes(const RowNodeDirectory& directory, CoreId id, std::vector<CoreId>& out);
// Gives each row, in order, the host's next nodes-per-row children; rows
// past the end of the children get what was left. Nothing changes when the
// host is not in the directory.
void rebind_row_nodes(KeptRows& rows, const RowNodeDirectory& directory, CoreId host);
void bind_nested_lists(const RowNodeDirectory& directory, const std::vector<CoreId>& row_nodes,
                       std::vector<KeptRows>& nested);

}  // namespace telso
