/*
 * Keeps two kinds of per-node data: a directory record inside the node record, and a flag and name
 * in store.named, found by slot index. Writers compare with the current value first, so an
 * unchanged write journals nothing. Record writes journal the node, while named entries go under
 * the keyed snapshot; the named setters hand back plain statuses for the caller to settle.
 */
#include "engine/core/store/node_directory.h"

#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

// Journals the named directory and makes sure it holds an entry of this
// node's generation at its index.
CoreStatus named_entry_for(CoreStoreParts& store, CoreId node) {
  if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return s;
  if (const NamedEntry* found = store.named.by_index.find(node.index)) {
    // An index can be reused, so the generation tells whose entry this is. A leftover entry loses
    // its name under its own generation, then goes, and the new one starts with flag 0.
    if (found->generation == node.generation) return CoreStatus::Success;
    if (const CoreStatus s =
            directory_set_name(store.named, node.index, found->generation, std::nullopt);
        !is_success(s)) {
      return s;
    }
    store.named.by_index.remove(node.index);
  }
  return directory_insert(store.named, node.index, node.generation, 0);
}

}  // namespace

CoreStatus set_node_text_flag(CoreStoreParts& store, CoreId node, bool present) {
  if (const NamedEntry* found = store.named.by_index.find(node.index);
      found && found->generation == node.generation && (found->flag != 0) == present) {
    return CoreStatus::Success;
  }
  if (const CoreStatus s = named_entry_for(store, node); !is_success(s)) return s;
  return directory_insert(store.named, node.index, node.generation, present ? 1 : 0);
}

CoreStatus set_node_name(CoreStoreParts& store, CoreId node, std::optional<std::string_view> name) {
  // No name and an empty name differ: giving an empty name to an unnamed node is still a write.
  if (const NamedEntry* found = store.named.by_index.find(node.index);
      found && found->generation == node.generation &&
      (found->name ? name && found->name->view() == *name : !name)) {
    return CoreStatus::Success;
  }
  if (const CoreStatus s = named_entry_for(store, node); !is_success(s)) return s;
  return directory_set_name(store.named, node.index, node.generation, name);
}

const NodeDirectoryRecord* node_directory_record(const CoreStoreParts& store, CoreId node) {
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr || !record->directory) return nullptr;
  return &*record->directory;
}

std::optional<std::uint32_t> node_record_index(const CoreStoreParts& store, CoreId node) {
  const NodeDirectoryRecord* r = node_directory_record(store, node);
  // Kind 5 answers none even when the record has a number; kind 6 answers its number, which may
  // itself be none.
  if (r == nullptr || r->kind <= 5) return std::nullopt;
  return r->number;
}

NativeViewIndex node_record_index_2(const CoreStoreParts& store, CoreId node) {
  const NodeDirectoryRecord* r = node_directory_record(store, node);
  if (r == nullptr || r->kind <= 5 || r->native != 1) return {};
  // A missing number reads as 0 here, with present still true.
  return {true, r->view_kind, r->number.value_or(0)};
}

CoreStatus set_node_directory_record(CoreCallContext& ctx, CoreId node,
                                     std::optional<NodeDirectoryRecord> record) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* current = live_node(store, node);
  if (current == nullptr) return settle(ctx, CoreStatus::StaleSlot);
  if (current->directory == record) return CoreStatus::Success;
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return settle(ctx, edited.error());
  edited.value()->directory = std::move(record);
  return CoreStatus::Success;
}

}  // namespace telso
