/*
 * Checks the node's slot, generation, record and kind, and files an empty OrderTree under its
 * identity key only when all of them pass.
 */
#include "engine/core/store/child_list_attach.h"

#include "engine/core/node_kinds.h"
#include "engine/core/store/store_internal.h"

namespace telso {

CoreStatus attach_child_list(CoreCallContext& ctx, CoreId node) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const StoreSlotRecord* slot = slot_record(store, node.index);
  if (slot == nullptr || slot->state != StoreSlotRecord::kLive ||
      slot->generation != node.generation || child_list(store, node) != nullptr) {
    return settle(ctx, CoreStatus::StaleBase);
  }
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr || is_leaf_kind(record->kind)) return settle(ctx, CoreStatus::TypeMismatch);
  // Has to come before the insert: the snapshot holds the directory as it was, and a rollback
  // could not drop a list already in it.
  if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return settle(ctx, s);
  store.child_lists.insert(node.identity_key(), OrderTree{});
  return CoreStatus::Success;
}

}  // namespace telso
