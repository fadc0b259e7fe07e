// Child order runs: a parent's children grouped into runs of up to 128
// consecutive siblings, so that a child's position is one or two loads and
// an insertion renumbers one run plus one leader per later run.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "layout/api/ids.h"
#include "layout/tree/node_table.h"

namespace telso {

inline constexpr std::uint32_t kMaxRunLength = 128;

std::optional<std::uint32_t> node_child_index(const NodeTable& table, NodeKey node);
// [start, end) of the run holding the node.
std::pair<std::uint32_t, std::uint32_t> child_run(const NodeTable& table, NodeKey node);

// Appending records no admission change; the others record theirs first.
void append_child_run(NodeTable& table, NodeKey parent, NodeKey child);
void insert_child_run(NodeTable& table, NodeKey parent, std::uint32_t position, NodeKey child);
void remove_child_run(NodeTable& table, NodeKey parent, NodeKey child);
void move_child_run(NodeTable& table, NodeKey parent, NodeKey child, std::uint32_t to);

}  // namespace telso
