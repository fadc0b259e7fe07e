// Mounting a new node under a parent, moving a node before a sibling and
// removing a node's state, with the splice log of each parent's children
// list.
#include "engine/core/node_directories.h"
#include "engine/core/node_kinds.h"
#include "engine/core/store/restyle.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

// The record of a live node, journalled for change.
support::Result<NodeRecord*, CoreStatus> edit(CoreStoreParts& store, CoreId node) {
  return journal_node_for_write(store, node);
}

// Declares var as the journalled record of the node, or returns the failing status from the
// enclosing function, which must therefore return CoreStatus. It expands to several statements, so
// it needs a braced scope, and two uses in one scope need different names.
#define TRY_EDIT(var, store, node)                 \
  auto var##_edit = edit(store, node);             \
  if (!var##_edit.ok()) return var##_edit.error(); \
  NodeRecord* var = *var##_edit

// Takes the node out of its parent's sibling links.
CoreStatus unlink_siblings(CoreStoreParts& store, CoreId node, CoreId parent) {
  const NodeRecord* r = live_node(store, node);
  // Both links are copied before the first edit, since the steps below rewrite the records around
  // them. The node must be live, as r is not checked.
  const NodeLink previous = r->previous;
  const NodeLink next = r->next;
  // With A B C, taking out B joins A and C. Taking out A makes B the parent's first child with no
  // previous sibling: at an end of the list the parent's own link changes in place of a sibling's.
  if (previous.present) {
    TRY_EDIT(p, store, previous.id);
    p->next = next;
  } else {
    TRY_EDIT(p, store, parent);
    p->first_child = next;
  }
  if (next.present) {
    TRY_EDIT(n, store, next.id);
    n->previous = previous;
  } else {
    TRY_EDIT(p, store, parent);
    p->last_child = previous;
  }
  // Only the sibling links are cleared; parent and attachment stay, since a move links the node
  // back under the same parent.
  TRY_EDIT(self, store, node);
  self->previous = {};
  self->next = {};
  return CoreStatus::Success;
}

// Links the node in before `anchor`, or last without one.
CoreStatus link_before(CoreStoreParts& store, CoreId node, CoreId parent, NodeSpec anchor) {
  NodeLink previous;
  NodeLink next;
  // The node must already be unlinked: if it still stood right before the anchor, previous would
  // be the node itself and it would link to itself.
  if (anchor.present) {
    previous = live_node(store, anchor.id)->previous;
    next = {true, anchor.id};
  } else {
    previous = live_node(store, parent)->last_child;
  }
  {
    TRY_EDIT(self, store, node);
    self->previous = previous;
    self->next = next;
  }
  if (previous.present) {
    TRY_EDIT(p, store, previous.id);
    p->next = {true, node};
  } else {
    TRY_EDIT(p, store, parent);
    p->first_child = {true, node};
  }
  if (next.present) {
    TRY_EDIT(n, store, next.id);
    n->previous = {true, node};
  } else {
    TRY_EDIT(p, store, parent);
    p->last_child = {true, node};
  }
  return CoreStatus::Success;
}

#undef TRY_EDIT

// Consecutive splices of one parent share a group and a splice for another parent opens a new one,
// so the sequence A, A, B, A gives three groups and keeps the order of changes between parents.
// The mark is the one current when the group opens.
SpliceGroup& group_for(CoreStoreParts& store, CoreId parent) {
  if (store.splice_groups.empty() || store.splice_groups.back().parent != parent) {
    store.splice_groups.push_back({{store.current_mark, 0, 0, 0}, {}, parent});
  }
  return store.splice_groups.back();
}

// Brings the parent's children list to the order the move makes, unless a
// caller placed the child there already: the list and the sibling links
// keep one order. The list changes under the turn's keyed snapshot, so a
// failed turn restores it with the links.
CoreStatus move_in_child_list(CoreStoreParts& store, CoreId child, CoreId parent,
                              NodeSpec anchor) {
  const OrderTree* list = child_list(store, parent);
  if (list == nullptr) return CoreStatus::StaleBase;
  auto rank = order_tree_rank(*list, child);
  if (!rank.ok()) return rank.error();
  const std::uint32_t after = rank->count_before + 1;
  std::optional<CoreId> next;
  if (after < list->count()) {
    auto following = order_tree_select(*list, after, OrderCount::First);
    if (!following.ok()) return following.error();
    next = following->child;
  }
  // Nothing to do when the child already stands right before the anchor, or last when there is
  // none. No splice is logged then.
  if (anchor.present ? next == anchor.id : !next) return CoreStatus::Success;
  if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return s;
  OrderTree& live = directory_order_tree(store.child_lists, parent.index, parent.generation);
  auto removed = order_tree_remove(live, child);
  if (!removed.ok()) return removed.error();
  std::uint32_t place = live.count();
  if (anchor.present) {
    // The anchor is ranked after the removal, which shifts later children down. Moving A before C
    // in A B C leaves B C, where C has rank 1, and inserting at 1 gives B A C.
    auto anchor_rank = order_tree_rank(live, anchor.id);
    if (!anchor_rank.ok()) return anchor_rank.error();
    place = anchor_rank->count_before;
  }
  auto to = order_tree_insert(live, place, child, removed->weight);
  if (!to.ok()) return to.error();
  // The offsets are weights, not positions: what stood before the child when it was removed, and
  // what stands before it now.
  return push_move_splices(store, parent, SpliceDetached{child, removed->weight_before},
                           SpliceMoved{removed->weight_before, removed->weight, *to});
}

}  // namespace

CoreStatus push_child_splice(CoreStoreParts& store, CoreId parent, KeyedSplice splice) {
  group_for(store, parent).splices.push_back(std::move(splice));
  return CoreStatus::Success;
}

CoreStatus push_move_splices(CoreStoreParts& store, CoreId parent, KeyedSplice first,
                             KeyedSplice second) {
  SpliceGroup& group = group_for(store, parent);
  group.splices.push_back(std::move(first));
  group.splices.push_back(std::move(second));
  return CoreStatus::Success;
}

// The new node is checked against its parent, linked as the last sibling, styled, mounted by the
// driver and only then given its record. Its place in the child list comes next, and
// move_node_before brings the links to that place when it is not the last.
support::Result<CoreId, CoreStatus> create_mounted_node(
    CoreCallContext& ctx, std::string_view text, NodeSpec parent, std::uint32_t kind,
    std::uint32_t extra_a, std::uint32_t extra_b,
    std::shared_ptr<const StyleDeclarationTable> style, NodeSpec anchor) {
  auto created = create_core_node(ctx, text);
  if (!created.ok()) return created;
  CoreStoreParts& store = store_of(ctx);
  const CoreId node = *created;
  const auto fail = [&](CoreStatus s) -> support::Result<CoreId, CoreStatus> {
    return support::Err{settle(ctx, s)};
  };
  // The node's text is taken from the write create_core_node queued, so that write must still be
  // the last one pending.
  if (store.pending.empty() || store.pending.back().kind != kWriteCreated ||
      store.pending.back().node != node) {
    return fail(CoreStatus::StaleSlot);
  }
  const std::optional<TextRef> node_text = store.pending.back().text;
  if (extra_a >= 0x80000000u || extra_b >= 0x80000000u) return fail(CoreStatus::OutOfBounds);
  if (kind >= kNodeKindCount) return fail(CoreStatus::TypeMismatch);

  NodeLink previous;
  if (parent.present) {
    const NodeRecord* p = live_node(store, parent.id);
    if (!p) return fail(CoreStatus::StaleSlot);
    if (!node_kind_accepts_child(p->kind, kind)) return fail(CoreStatus::TypeMismatch);
    // An anchor equal to the parent means no anchor: the node goes last. The same test is repeated
    // where the list position is chosen.
    if (anchor.present && anchor.id != parent.id) {
      const NodeRecord* a = live_node(store, anchor.id);
      if (!a) return fail(CoreStatus::StaleSlot);
      if (a->parent != parent.id || a->attachment != NodeAttachment::Attached) {
        return fail(CoreStatus::StaleBase);
      }
    }
    // The links start out at the end of the siblings whatever the anchor is; the move at the
    // bottom corrects them.
    previous = p->last_child;
    if (previous.present) {
      auto last = journal_node_for_write(store, previous.id);
      if (!last.ok()) return fail(last.error());
      (*last)->next = {true, node};
    }
    auto edited = journal_node_for_write(store, parent.id);
    if (!edited.ok()) return fail(edited.error());
    (*edited)->last_child = {true, node};
    if (!(*edited)->first_child.present) (*edited)->first_child = {true, node};
  }
  auto computed = cached_computed_style(store, style, kind,
                                        parent.present ? live_node(store, parent.id) : nullptr);
  if (!computed.ok()) return fail(computed.error());
  if (store.driver) {
    const std::string_view bytes = node_text ? text_of(*node_text) : std::string_view();
    const std::optional<CoreId> mount_parent =
        parent.present ? std::optional(parent.id) : std::nullopt;
    const CoreStatus s = drive([&] {
      return store.driver->create_mount(node, mount_parent, kind, **computed, bytes, std::nullopt);
    });
    if (!is_success(s)) return fail(s);
  }
  if (const CoreStatus s = journal_node_once(store, node); !is_success(s)) return fail(s);
  StampedNode& entry = node_entry(store, node.index);
  // A record of another generation belongs to a different node of this index and must not be
  // overwritten.
  if (entry.record && entry.record->generation != node.generation) {
    return fail(CoreStatus::StaleSlot);
  }
  NodeRecord record;
  record.generation = node.generation;
  record.kind = kind;
  record.attachment = parent.present ? NodeAttachment::Attached : NodeAttachment::None;
  record.parent = parent.present ? parent.id : CoreId{};
  record.previous = previous;
  record.text = node_text;
  record.style = std::move(style);
  record.computed = std::move(computed).value();
  record.extra = {extra_a, extra_b};
  entry.record = std::move(record);
  if (parent.present) {
    if (const CoreStatus s = refresh_text_runs(store, node, parent); !is_success(s)) return fail(s);
  }
  store.changed = true;

  if (parent.present) {
    if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return fail(s);
    OrderTree& list =
        directory_order_tree(store.child_lists, parent.id.index, parent.id.generation);
    std::uint32_t position = list.count();
    if (anchor.present && anchor.id != parent.id) {
      auto rank = order_tree_rank(list, anchor.id);
      if (!rank.ok()) return fail(rank.error());
      position = rank->count_before;
    }
    auto weight_before = order_tree_insert(list, position, node, 1);
    if (!weight_before.ok()) return fail(weight_before.error());
    // The list already has its final order, so this move leaves it alone, logs no splice, and
    // brings links and driver into line. With A B and anchor B, the list is A N B while the links
    // still say A B N; the next child in the list, B, becomes the anchor.
    if (position + 1 < list.count()) {
      auto following = order_tree_select(list, position + 1, OrderCount::First);
      if (!following.ok()) return fail(following.error());
      const CoreStatus s = move_node_before(store, node, parent.id, {true, following->child});
      if (!is_success(s)) return fail(s);
    }
    push_child_splice(store, parent.id, SpliceRange{{node}, *weight_before, 0});
  }
  return node;
}

CoreStatus move_node_before(CoreStoreParts& store, CoreId child, CoreId parent, NodeSpec anchor) {
  const NodeRecord* c = live_node(store, child);
  const NodeRecord* p = live_node(store, parent);
  const NodeRecord* a = anchor.present ? live_node(store, anchor.id) : nullptr;
  // These checks come before the first change, so a stale or foreign id leaves list, links and
  // driver as they were.
  if (!c || !p || (anchor.present && !a)) return CoreStatus::StaleSlot;
  if (c->parent != parent || (a && a->parent != parent)) return CoreStatus::StaleBase;
  if (anchor.present && anchor.id == child) return CoreStatus::StaleBase;
  if (const CoreStatus s = move_in_child_list(store, child, parent, anchor); !is_success(s)) {
    return s;
  }
  // The links are compared apart from the list because create_mounted_node arrives with the list
  // in order and the links not. When the links match too, the driver is not called.
  if (anchor.present ? c->next == NodeLink{true, anchor.id} : !c->next.present) {
    return CoreStatus::Success;
  }
  if (const CoreStatus s = unlink_siblings(store, child, parent); !is_success(s)) return s;
  if (const CoreStatus s = link_before(store, child, parent, anchor); !is_success(s)) return s;
  if (store.driver) {
    // Nodes of kinds 10, 13 and 22 are not placed; the next sibling after
    // them stands in.
    std::optional<CoreId> next = anchor.present ? std::optional(anchor.id) : std::nullopt;
    while (next) {
      const NodeRecord* n = live_node(store, *next);
      // If the anchor is of kind 10 and its next sibling of kind 4, the driver places the child
      // before the latter; when such nodes run to the end, next is none.
      if (!n || !(n->kind == 10 || n->kind == 13 || n->kind == 22)) break;
      next = n->next.present ? std::optional(n->next.id) : std::nullopt;
    }
    if (const CoreStatus s = store.driver->place_node(child, parent, next); !is_success(s)) {
      return s;
    }
  }
  return refresh_text_runs(store, parent, {true, parent});
}

// Works in stages: child lists and splices, sibling links, driver, orphaned children, the record
// itself, and last the slot. A node with no live record skips the middle stages but still has its
// own list and slot cleared. detached_from names a parent whose child list the caller has already
// dealt with; only the sibling links are cut here in that case.
CoreStatus remove_node_state(CoreStoreParts& store, CoreId node, NodeSpec detached_from) {
  const NodeRecord* r = live_node(store, node);
  const bool attached = r && r->attachment == NodeAttachment::Attached;
  const OrderTree* own_list = child_list(store, node);
  if (attached || own_list || keyed_record(store, node)) {
    if (const CoreStatus s = push_keyed_snapshot(store); !is_success(s)) return s;
    if (attached && !(detached_from.present && detached_from.id == r->parent)) {
      const CoreId parent = r->parent;
      OrderTree& list = directory_order_tree(store.child_lists, parent.index, parent.generation);
      auto removal = order_tree_remove(list, node);
      if (!removal.ok()) return removal.error();
      push_child_splice(store, parent, SpliceDetached{node, removal->weight_before});
      // The child is logged as detached, then an empty range takes over its weight at the same
      // offset.
      push_child_splice(store, parent, SpliceRange{{}, removal->weight_before, removal->weight});
    }
    if (own_list) {
      if (own_list->weight() != 0) {
        push_child_splice(store, node, SpliceRange{{}, 0, own_list->weight()});
      }
      store.child_lists.remove(node.identity_key());
    }
    store.keyed_records.remove(node.identity_key());
  }
  if (r) {
    // Cached styles may name this node's style as a parent's.
    store.computed_cache = {};
    if (attached) {
      if (const CoreStatus s = unlink_siblings(store, node, r->parent); !is_success(s)) return s;
      r = live_node(store, node);
    }
    if (store.driver) {
      const CoreStatus s = drive([&] { return store.driver->unmount(node); });
      if (!is_success(s)) return s;
    }
    // The children stay live, detached and without a parent.
    NodeLink child = r->first_child;
    while (child.present) {
      auto c = journal_node_for_write(store, child.id);
      if (!c.ok()) return c.error();
      // Read before the links are cleared, or the walk would stop after the first child.
      const NodeLink next = (*c)->next;
      (*c)->attachment = NodeAttachment::None;
      (*c)->parent = {};
      (*c)->previous = {};
      (*c)->next = {};
      // The driver takes the child out of its parent's layout: a root of
      // no size until it is placed again.
      if (store.driver) {
        if (const CoreStatus s = store.driver->make_root(child.id, 0, 0); !is_success(s)) return s;
      }
      // Without its parent the child inherits nothing.
      if (const CoreStatus s = compute_node_styles(store, child.id); !is_success(s)) return s;
      child = next;
    }
    // The parent is copied out because the reset below destroys the record it is read from.
    const NodeSpec former_parent{attached, attached ? r->parent : CoreId{}};
    if (const CoreStatus s = journal_node_once(store, node); !is_success(s)) return s;
    node_entry(store, node.index).record.reset();
    if (former_parent.present) {
      const CoreStatus s = refresh_text_runs(store, former_parent.id, former_parent);
      if (!is_success(s)) return s;
    }
    store.changed = true;
  }
  const StoreSlotRecord* slot = slot_record(store, node.index);
  // The generation check keeps a newer node in the same slot from being retired. The slot's
  // pending index entry is emptied before the slot is retired, so it does not outlive the node.
  if (slot && slot->state == StoreSlotRecord::kLive && slot->generation == node.generation) {
    const PagePosition at = slot_position(node.index);
    if (at.page < store.pending_index.size() && store.pending_index[at.page]) {
      (*store.pending_index[at.page])[at.slot] = {};
    }
    return retire_node_slot(store, node);
  }
  return CoreStatus::Success;
}

}  // namespace telso
