// SceneColumn<R>: a column of published per-node records by node index,
// kept in the counted tree so that a version shares every untouched path
// with the one it was made from; equal handles mean equal records.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/scene_change_set.h"
#include "engine/core/slot/counted_tree.h"

namespace telso {

template <typename R>
struct SceneColumn {
  PoolRef<CountedNode<R>> nodes;
  std::optional<CountedHandle<R>> root;  // present while the column holds records
};

template <typename R>
std::optional<CountedHandle<R>> scene_column_root_node(const SceneColumnRoot<R>& column) {
  if (!column.root) return std::nullopt;
  return column.root->root;
}

// The record at `key` as a new reference; none for a key of 65,536 or more
// (without a walk) or an empty column.
template <typename R>
std::optional<PoolHandle<R>> lookup_shared_entry(const SceneColumnRoot<R>& column,
                                                 std::uint32_t key) {
  if (key >= kIndexLimit || !column.root) return std::nullopt;
  return counted_tree_lookup(column.root->root, key);
}

template <typename R>
bool scene_column_contains(const SceneColumnRoot<R>& column, std::uint32_t key) {
  return lookup_shared_entry(column, key).has_value();
}

// Stores (or, with none, removes) the record at `key` in this version of
// the column. The version's root is taken out of the shared box first, so
// nodes that another version still reaches are copied and the others are
// changed in place. 24 for a key of 65,536 or more, 25 when a pool page or
// the box cannot be allocated; the column then holds what it held.
template <typename R>
[[nodiscard]] CoreStatus scene_column_set(
    SceneColumnRoot<R>& column, std::uint32_t key,
    std::type_identity_t<std::optional<PoolHandle<R>>> record) {
  if (key >= kIndexLimit) return CoreStatus::OutOfBounds;
  std::shared_ptr<SceneColumn<R>> box;
  try {
    box = std::make_shared<SceneColumn<R>>();
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  std::optional<CountedHandle<R>> root;
  if (column.root) {
    box->nodes = column.root->nodes;
    root = column.root->root;
  } else {
    if (!record.has_value()) return CoreStatus::Success;
    box->nodes = SharedPool<CountedNode<R>>::create();
  }
  // Drops this version's hold on the old box before the change, so that the
  // root keeps only the counts of the versions that still share it.
  column.root.reset();
  const CoreStatus status = counted_tree_set(box->nodes, root, key, std::move(record));
  // On a failure `root` reaches the records it reached before.
  if (!root.has_value()) {
    column.count = 0;
    return status;
  }
  column.count = counted_node_count(*root);
  box->root = std::move(root);
  column.root = std::move(box);
  return status;
}

template <typename R>
std::uint32_t scene_column_count(const CountedHandle<R>& node) {
  return counted_node_count(node);
}

// Two record handles are equal when both are absent, when they name one
// entry (without reading it), or when their records compare equal.
template <typename R>
bool scene_record_equal(const std::optional<PoolHandle<R>>& a,
                        const std::optional<PoolHandle<R>>& b) {
  if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
  if (a->pool() == b->pool() && a->index() == b->index()) return true;
  return a->pool()->read(a->index(), [&](const R& x) {
    return b->pool()->read(b->index(), [&](const R& y) { return x == y; });
  });
}

template <typename R>
PoolHandle<R> scene_record_clone(const PoolHandle<R>& record) {
  return record;
}

// A value of a list record, compared by its own equality.
class SceneValue {
 public:
  virtual ~SceneValue() = default;
  virtual bool equals(const SceneValue& other) const = 0;
};

// The list form of a column record: an optional style state and a list of
// values; identical value objects are equal without a call.
template <typename State>
struct SceneListRecord {
  std::optional<State> state;
  std::vector<std::shared_ptr<const SceneValue>> values;

  friend bool operator==(const SceneListRecord& a, const SceneListRecord& b) {
    if (a.state != b.state || a.values.size() != b.values.size()) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
      if (a.values[i] != b.values[i] && !a.values[i]->equals(*b.values[i])) return false;
    }
    return true;
  }
};

}  // namespace telso
