/*
 * Turns a wanted order of keyed children into one batch of removals, inserts and moves. The host's
 * current children are read from its record and checked against the order, and the differences are
 * queued for keyed_apply_batch. An order that already holds queues nothing and applies no batch.
 * The new rows' children are then read back by position.
 */
#include "engine/core/store/keyed_rows.h"

#include <set>
#include <unordered_map>

#include "engine/core/store/core_store.h"
#include "engine/core/store/store_internal.h"

namespace telso {

support::Result<std::vector<CoreId>, CoreStatus> keyed_order_children(
    CoreCallContext& ctx, CoreId parent, const std::vector<std::optional<CoreId>>& order,
    std::vector<std::vector<RowCell>> new_rows) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return support::Err{s};
  CoreStoreParts& store = store_of(ctx);
  const KeyedRecord* record = keyed_record(store, parent);
  if (!record) return support::Err{settle(ctx, CoreStatus::InvalidPlan)};
  // The loops below count positions in 32 bits and would wrap on a longer order.
  if (order.size() > UINT32_MAX) return support::Err{settle(ctx, CoreStatus::IntegerOverflow)};

  std::vector<CoreId> old;
  std::unordered_map<std::uint64_t, std::uint32_t> old_position;
  OrderTreeIterator it(record->children);
  while (const auto child = order_tree_next(it)) {
    old_position.emplace(child->identity_key(), static_cast<std::uint32_t>(old.size()));
    old.push_back(*child);
  }
  std::vector<bool> kept(old.size(), false);
  std::set<std::uint32_t> waiting;  // old positions of kept children not yet placed
  std::size_t gaps = 0;
  for (const std::optional<CoreId>& child : order) {
    if (!child) {
      ++gaps;
      continue;
    }
    const auto at = old_position.find(child->identity_key());
    // The full id is compared besides its key, and kept catches a child named twice.
    if (at == old_position.end() || old[at->second] != *child || kept[at->second]) {
      return support::Err{settle(ctx, CoreStatus::StaleBase)};
    }
    kept[at->second] = true;
    waiting.insert(at->second);
  }
  // This match keeps next_row within new_rows below.
  if (gaps != new_rows.size()) return support::Err{settle(ctx, CoreStatus::StaleBase)};

  KeyedBatch batch{{}, record->binding, parent};
  for (std::size_t p = 0; p < old.size(); ++p) {
    if (!kept[p]) batch.ops.push_back(KeyedOp::remove(old[p]));
  }
  std::size_t next_row = 0;
  for (std::uint32_t f = 0; f < order.size(); ++f) {
    if (!order[f]) {
      batch.ops.push_back(KeyedOp::insert(f, std::move(new_rows[next_row++])));
      continue;
    }
    const std::uint32_t p = old_position.at(order[f]->identity_key());
    // A child stays put when no kept child from an earlier old position is still waiting. From A B
    // C to C A B, C (old 2) finds 0 waiting and moves to 0; A and B then each stand first in turn
    // and queue nothing.
    if (p != *waiting.begin()) batch.ops.push_back(KeyedOp::move(f, *order[f]));
    waiting.erase(p);
  }
  std::vector<CoreId> built;
  if (batch.ops.empty()) return built;
  if (const CoreStatus s = keyed_apply_batch(ctx, std::move(batch)); !is_success(s)) {
    return support::Err{s};
  }
  // The batch may have replaced the record.
  const OrderTree& children = keyed_record(store, parent)->children;
  for (std::uint32_t f = 0; f < order.size(); ++f) {
    if (order[f]) continue;
    auto at = order_tree_select(children, f, OrderCount::First);
    if (!at) return support::Err{settle(ctx, at.error())};
    built.push_back(at.value().child);
  }
  return built;
}

}  // namespace telso
