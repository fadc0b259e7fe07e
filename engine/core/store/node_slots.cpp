/*
 * Reads and replaces the list of values held by a node record; the record points to an immutable
 * shared vector, with a null pointer for the empty list, so a write swaps in a whole new list.
 */
#include "engine/core/store/node_slots.h"

#include <algorithm>
#include <utility>

#include "engine/core/store/store_internal.h"

namespace telso {

support::Result<std::vector<Value>, CoreStatus> node_slot_values(const CoreStoreParts& store,
                                                                 CoreId node) {
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr) return support::Err{CoreStatus::StaleSlot};
  if (!record->slots) return std::vector<Value>{};
  return *record->slots;
}

CoreStatus write_node_slots(CoreCallContext& ctx, CoreId node, std::vector<Value> values) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* current = live_node(store, node);
  if (current == nullptr) return settle(ctx, CoreStatus::StaleSlot);
  const std::vector<Value> none;
  const std::vector<Value>& old = current->slots ? *current->slots : none;
  // The comparison comes before journalling, so writing an equal list leaves record and journal
  // untouched; lengths must match too, and two empty lists are equal.
  if (std::equal(old.begin(), old.end(), values.begin(), values.end(), value_equals_or_false)) {
    return CoreStatus::Success;
  }
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return settle(ctx, edited.error());
  edited.value()->slots =
      values.empty() ? nullptr : std::make_shared<const std::vector<Value>>(std::move(values));
  return CoreStatus::Success;
}

}  // namespace telso
