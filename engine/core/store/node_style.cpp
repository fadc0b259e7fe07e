/*
 * Stores a node's own style entries and turns each change into a restyle, run at once or folded
 * into the change pending on the context's current node. An entry write edits a copy of the list,
 * stores it through the journal, then either combines or calls apply_named_style, which starts the
 * subtree walk and may hand it a peer's finished style. Changes left pending need
 * settle_pending_restyle to reach the computed style.
 */
#include "engine/core/store/node_style.h"

#include <utility>

#include "engine/core/store/restyle.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

bool has_style_parent(const NodeRecord& record) {
  return record.attachment == NodeAttachment::Attached;
}

// Neither has a parent, or both do and either the links are the same or
// both parents are live with the same computed style.
bool style_parents_match(const CoreStoreParts& store, const NodeRecord& a, const NodeRecord& b) {
  if (has_style_parent(a) != has_style_parent(b)) return false;
  if (!has_style_parent(a) || a.parent == b.parent) return true;
  const NodeRecord* pa = live_node(store, a.parent);
  const NodeRecord* pb = live_node(store, b.parent);
  // Compared by pointer: equal styles held in two separate objects count as different, which costs
  // a recompute but cannot give a wrong match.
  return pa != nullptr && pb != nullptr && pa->computed == pb->computed;
}

}  // namespace

bool may_share_computed_style(const CoreStoreParts& store, CoreId node, CoreId peer) {
  if (node == peer) return false;
  const NodeRecord* a = live_node(store, node);
  const NodeRecord* b = live_node(store, peer);
  if (a == nullptr || b == nullptr || b->computed == nullptr) return false;
  return a->kind == b->kind && a->style == b->style && a->style_flags == b->style_flags &&
         a->classes == b->classes && style_entries_equal(a->style_entries, b->style_entries) &&
         style_parents_match(store, *a, *b);
}

CoreStatus apply_named_style(CoreCallContext& ctx, CoreId node, std::optional<CoreId> peer) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  RestyleWalk walk{&ctx.core.seam};
  // A peer that fails the test is no error; the walk then simply computes the node's style itself.
  if (peer && may_share_computed_style(store, node, *peer))
    walk.ready = live_node(store, *peer)->computed;
  return settle(ctx, compute_node_styles(store, node, std::move(walk)));
}

CoreStatus set_node_style_entry(CoreCallContext& ctx, CoreId node, std::uint16_t key,
                                const StyleWrite& write) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr) return settle(ctx, CoreStatus::StaleSlot);
  const bool current = ctx.current_node == node;
  // Edited as a copy, so a refused write or one without effect returns before the record is
  // journalled or changed.
  std::vector<NodeStyleEntry> entries = record->style_entries;
  auto change = write_node_style_entry(entries, key, write, current);
  if (!change.ok()) return settle(ctx, change.error());
  if (change.value().kind == StyleChangeKind::None) return CoreStatus::Success;
  auto edited = journal_node_for_write(store, node);
  if (!edited.ok()) return settle(ctx, edited.error());
  edited.value()->style_entries = std::move(entries);
  // The entry is stored by now and only the recompute waits, so several writes to the current node
  // cost one walk. With kNoPendingChange nothing is being collected and the write restyles at
  // once.
  if (current && ctx.pending_change != kNoPendingChange) {
    const StyleChangeKind pending{static_cast<StyleChangeKind::Kind>(ctx.pending_change),
                                  ctx.pending_light};
    const StyleChangeKind combined = combine_style_changes(pending, change.value());
    ctx.pending_change = combined.kind;
    ctx.pending_light = combined.light_bits;
    return CoreStatus::Success;
  }
  return apply_named_style(ctx, node, std::nullopt);
}

CoreStatus settle_pending_restyle(CoreCallContext& ctx) {
  if (ctx.pending_change != kPendingLight && ctx.pending_change != kPendingFull) {
    return CoreStatus::Success;
  }
  // Cleared before the walk, so it stays cleared if the walk fails. The new state differs from
  // kNoPendingChange, so later writes to the current node are still collected.
  ctx.pending_change = kPendingNothing;
  ctx.pending_light = 0;
  if (live_node(store_of(ctx), ctx.current_node) == nullptr) {
    return settle(ctx, CoreStatus::StaleSlot);
  }
  return apply_named_style(ctx, ctx.current_node, std::nullopt);
}

std::uint8_t node_is_unparented_visible(const CoreStoreParts& store, CoreId node) {
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr) return 0;
  if (!has_style_parent(*record)) return 1;
  if (computed_of(*record).display_none_subtree != 0) return 0;
  const NodeRecord* parent = live_node(store, record->parent);
  if (parent == nullptr) return 0;
  // For a chain root, child, grandchild this gives 1 for the child, whose parent is unattached,
  // and 0 for the grandchild.
  return has_style_parent(*parent) ? 0 : 1;
}

std::optional<StyleWrite> node_style_value(const CoreStoreParts& store, CoreId node,
                                           std::uint16_t key) {
  const NodeRecord* record = live_node(store, node);
  if (record == nullptr) return std::nullopt;
  const NodeStyleEntry* entry = find_node_style_entry(record->style_entries, key);
  if (entry == nullptr) return std::nullopt;
  return entry->write;
}

}  // namespace telso
