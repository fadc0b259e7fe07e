// ScopeDirectory: the named scopes gathered by plan-state rows, and the merge
// of one row's pending change into the directory above it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/directory.h"
#include "engine/core/ordered_map.h"

namespace telso {

// `Scope` is the shared scope record of a mounted region or row and
// `IdRecord` the shared record kept under an id; the directory only takes and
// releases holders on them.
template <typename Scope, typename IdRecord>
struct ScopeDirectory {
  TextScopeMap<Scope> names;
  TextNumberedScopeMap<Scope> numbered_names;
  Directory<Rc<IdRecord>> ids;

  bool empty() const { return ids.empty() && names.count == 0 && numbered_names.count == 0; }
};

namespace scope_detail {

// Removes from `map` every key at or below `path` that `keep` does not hold;
// the keys are collected before anything changes.
template <typename V, typename KeepV>
void remove_below(OrderedMap<SharedText, V>& map, const std::string& path,
                  const OrderedMap<SharedText, KeepV>& keep) {
  std::vector<SharedText> doomed;
  PrefixScan<V, KeepV> scan(map, path, keep);
  while (auto key = prefix_scan_next(scan)) doomed.push_back(std::move(*key));
  for (const SharedText& key : doomed) map.remove(key.view());
}

template <typename V>
void insert_all(OrderedMap<SharedText, V>& into, const OrderedMap<SharedText, V>& from) {
  auto it = from.iterate();
  while (auto node = it.next()) into.insert((*node)->key, (*node)->value);
}

}  // namespace scope_detail

// Applies one record's pending change to `target`: the removed paths and
// ids go first (except where `incoming` holds them again), then `incoming`
// is laid over the target, or moved in whole when the target is empty.
template <typename Scope, typename IdRecord>
void merge_scope_directory(ScopeDirectory<Scope, IdRecord>& target,
                           const std::vector<std::string>& removed_paths,
                           const std::vector<std::uint64_t>& removed_ids,
                           ScopeDirectory<Scope, IdRecord>&& incoming) {
  for (const std::string& path : removed_paths) {
    scope_detail::remove_below(target.names, path, incoming.names);
    scope_detail::remove_below(target.numbered_names, path, incoming.numbered_names);
  }
  for (std::uint64_t id : removed_ids) {
    if (incoming.ids.find(id) != nullptr) continue;
    target.ids.remove(id);
  }
  if (target.empty()) {
    target = std::move(incoming);
    incoming = {};
    return;
  }
  incoming.ids.for_each(
      [&target](std::uint64_t key, const Rc<IdRecord>& record) { target.ids.insert(key, record); });
  scope_detail::insert_all(target.names, incoming.names);
  scope_detail::insert_all(target.numbered_names, incoming.numbered_names);
  incoming = {};
}

// Drops the scopes of removed rows from `record`: every scope whose key is a
// dropped scope key or lies below one, and the registrations of the removed
// nodes, which leave `parts` (the scopes the turn's new rows made) too; then
// lays `parts` over the record.
template <typename Scope, typename IdRecord>
void drop_row_scopes(ScopeDirectory<Scope, IdRecord>& record,
                     std::span<const std::string> dropped_scope_keys,
                     std::span<const std::uint64_t> removed_nodes,
                     std::optional<ScopeDirectory<Scope, IdRecord>> parts) {
  ScopeDirectory<Scope, IdRecord> incoming;
  if (parts) incoming = std::move(*parts);
  for (const std::uint64_t node : removed_nodes) incoming.ids.remove(node);
  merge_scope_directory(
      record, std::vector<std::string>(dropped_scope_keys.begin(), dropped_scope_keys.end()),
      std::vector<std::uint64_t>(removed_nodes.begin(), removed_nodes.end()), std::move(incoming));
}

}  // namespace telso
