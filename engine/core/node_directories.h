// The node-identity directories: per-node records of the core tree found by
// node identity, the children order trees, the liveness check against a
// stamped list and the path of a node from the root.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/directory.h"
#include "engine/core/order_tree.h"
#include "support/check.h"
#include "support/result.h"
#include "support/try.h"

namespace telso {

// The node's record. With a failed sticky status the directory saved by the
// journal's first mark is read instead of the live one, so that a failing
// turn sees the state it started from. `Journal` answers
// `first_saved_root()`: nullptr when no mark entry holds saved roots, else
// the saved directory (empty when the directory was empty).
template <typename Record, typename Journal>
const Record* directory_find_slot(const Directory<Record>& live, const Journal& journal,
                                  CoreStatus status, std::uint32_t index,
                                  std::uint32_t generation) {
  const std::uint64_t key = CoreId{index, generation}.identity_key();
  if (is_success(status)) return live.find(key);
  const Directory<Record>* saved = journal.first_saved_root();
  return saved == nullptr ? live.find(key) : saved->find(key);
}

// Find and insert of a per-node record keyed by node identity.
template <typename Record>
const Record* directory_find_identity(const Directory<Record>& map, std::uint32_t index,
                                      std::uint32_t generation) {
  return map.find(CoreId{index, generation}.identity_key());
}
template <typename Record>
void directory_insert_node_record(Directory<Record>& map, std::uint64_t identity_key,
                                  Record record) {
  map.insert(identity_key, std::move(record));
}

// The node's record made unique for change; callers have checked that it
// exists.
template <typename Record>
Record& directory_record_mut(Directory<Record>& records, std::uint32_t index,
                             std::uint32_t generation) {
  Record* r = records.find_mut(CoreId{index, generation}.identity_key());
  support::expect(r != nullptr, "validated source");
  return *r;
}

// The children order tree of a node, created empty on first use.
inline OrderTree& directory_order_tree(Directory<OrderTree>& trees, std::uint32_t index,
                                       std::uint32_t generation) {
  const std::uint64_t key = CoreId{index, generation}.identity_key();
  if (trees.find(key) == nullptr) trees.insert(key, OrderTree{});
  return *trees.find_mut(key);
}

struct StampedId {
  CoreId id;
  std::uint64_t stamp = 0;
};

// The record of a live node: StaleBase when the node is listed with a stamp
// older than `current`, or when the directory holds no record for it.
// `listed` is sorted by (index, generation).
template <typename Record>
support::Result<const Record*, CoreStatus> directory_check_live(
    const Directory<Record>& records, const std::vector<StampedId>& listed, std::uint64_t current,
    std::uint32_t index, std::uint32_t generation) {
  const auto less = [](const StampedId& a, const CoreId& b) {
    return a.id.index != b.index ? a.id.index < b.index : a.id.generation < b.generation;
  };
  const CoreId id{index, generation};
  auto at = std::lower_bound(listed.begin(), listed.end(), id, less);
  if (at != listed.end() && at->id == id && at->stamp < current) {
    return support::Err{CoreStatus::StaleBase};
  }
  const Record* r = records.find(id.identity_key());
  if (r == nullptr) return support::Err{CoreStatus::StaleBase};
  return r;
}

// The positions of a node and of each of its ancestors among their parents'
// children, root first. `Slots` answers `parent_of(CoreId)`: the parent, or
// nullopt at a root, or the status that stands in the slot (StaleSlot for a
// stale node).
template <typename Slots>
support::Result<std::vector<std::uint32_t>, CoreStatus> node_path(
    const Slots& slots, const Directory<OrderTree>& children, std::uint32_t index,
    std::uint32_t generation) {
  std::vector<std::uint32_t> path;
  CoreId node{index, generation};
  // A parent chain longer than the number of possible nodes is a cycle.
  for (std::uint32_t steps = 0;; ++steps) {
    if (steps > kIndexLimit) return support::Err{CoreStatus::CycleDetected};
    SUPPORT_TRY(const std::optional<CoreId> parent, slots.parent_of(node));
    if (!parent.has_value()) break;
    const OrderTree* tree = children.find(parent->identity_key());
    if (tree == nullptr) return support::Err{CoreStatus::InvalidPlan};
    SUPPORT_TRY(auto rank, order_tree_rank(*tree, node));
    path.push_back(rank.count_before);
    node = *parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace telso
