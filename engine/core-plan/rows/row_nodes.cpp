/*
 * Keeps rows and nested lists attached to the nodes that show them, reading the tree only through
 * the directory. Rebinding a list deals its host's children out to the rows, then looks for the
 * hosts of each row's nested lists among that row's nodes. The two functions call each other, one
 * round per level of list nesting.
 */
#include "engine/core-plan/rows/row_nodes.h"

namespace telso {

void collect_subtree_nodes(const RowNodeDirectory& directory, CoreId id, std::vector<CoreId>& out) {
  // Starting at the old end leaves earlier entries unexpanded, so several subtrees can share one
  // output. The vector doubles as the queue and is read by index because appending may move its
  // storage.
  std::size_t next = out.size();
  out.push_back(id);
  for (; next < out.size(); ++next) {
    const auto children = directory.ordered_children(out[next]);
    if (!children) continue;
    out.reserve(out.size() + children->size() + 1);
    out.insert(out.end(), children->begin(), children->end());
  }
}

void rebind_row_nodes(KeptRows& rows, const RowNodeDirectory& directory, CoreId host) {
  const auto children = directory.ordered_children(host);
  if (!children) return;
  const std::uint64_t per_row = rows.nodes_per_row.value_or(0);
  std::size_t next = 0;
  for (KeptRow& row : rows.rows) {
    row.nodes.clear();
    // With 2 nodes per row and 5 children, the rows get 2, 2, 1 and then none.
    for (std::uint64_t i = 0; i < per_row && next < children->size(); ++i) {
      row.nodes.push_back((*children)[next++]);
    }
    bind_nested_lists(directory, row.nodes, row.nested);
  }
}

namespace {

void unbind(KeptRows& list) {
  if (!list.nested_binding) list.nested_binding.emplace();
  list.nested_binding->bound = 0;
}

}  // namespace

void bind_nested_lists(const RowNodeDirectory& directory, const std::vector<CoreId>& row_nodes,
                       std::vector<KeptRows>& nested) {
  for (KeptRows& list : nested) {
    unbind(list);
    const std::string_view name = list.nested_binding->name;
    // Candidates are taken last first, so the search goes depth first.
    std::vector<CoreId> candidates = row_nodes;
    while (!candidates.empty()) {
      const CoreId candidate = candidates.back();
      candidates.pop_back();
      const auto record = directory.record(candidate);
      if (!record || record->kind != RowNodeDirectory::kListHostKind) continue;
      if (record->name == name) {
        list.nested_binding->bound = 1;
        list.nested_binding->host = candidate;
        rebind_row_nodes(list, directory, candidate);
        break;
      }
      // Only a host whose name is a shorter prefix of the wanted name is entered: a search for
      // "ab" looks below "a" but not below "b".
      if (record->name.size() < name.size() && name.starts_with(record->name)) {
        if (const auto children = directory.ordered_children(candidate)) {
          candidates.insert(candidates.end(), children->begin(), children->end());
        }
      }
    }
  }
}

}  // namespace telso
