// Node creation, kind switches, values, element types and texts: the writes
// that journal a record before its first change in a mark and leave pending
// writes for the commit step.
#include <algorithm>

#include "engine/core/node_kinds.h"
#include "engine/core/store/store_internal.h"

namespace telso {
namespace {

// Nodes of these kinds keep their text in the node record; for the others it is found through the
// pending writes or the committed texts.
bool carries_own_text(std::uint32_t kind) {
  return kind == 1 || kind == 2 || kind == 4 || kind == 5;
}

// Pages are allocated on demand, so an index beyond the page list or in a page not yet made gives
// null rather than an error.
template <typename T>
T* page_entry(SlotPages<T>& pages, std::uint32_t index) {
  const PagePosition at = slot_position(index);
  if (at.page >= pages.size() || !pages[at.page]) return nullptr;
  return &(*pages[at.page])[at.slot];
}
template <typename T>
const T* page_entry(const SlotPages<T>& pages, std::uint32_t index) {
  const PagePosition at = slot_position(index);
  if (at.page >= pages.size() || !pages[at.page]) return nullptr;
  return &(*pages[at.page])[at.slot];
}

// Sub-kind 11 switches kind 7 to 11; sub-kind 1 switches 2 to 5 for a
// "textarea" and back otherwise. `plain` writes switch back only.
CoreStatus element_type_switches(CoreCallContext& ctx, CoreId node, std::uint8_t sub_kind,
                                 std::optional<std::string_view> text) {
  // With a text the switch goes from 7 to 11, without one from 11 back to 7; a node of neither
  // expected kind is left alone.
  if (sub_kind == 11) return switch_node_kind(ctx, node, 7, 11, text.has_value());
  if (sub_kind == 1) return switch_node_kind(ctx, node, 2, 5, text && *text == "textarea");
  return CoreStatus::Success;
}

// A live node of kind 5 or 2 whose computed style holds keyword 1 under
// the entry 0x8057.
bool shows_content_as_text(const CoreStoreParts& store, CoreId node) {
  const NodeRecord* r = live_node(store, node);
  if (!r || (r->kind != 5 && r->kind != 2) || !r->computed) return false;
  const auto& entries = r->computed->entries;
  // The search relies on the computed entries being sorted by key; lower_bound may stop at a
  // larger key, hence the second key test below.
  const auto it = std::lower_bound(entries.begin(), entries.end(), std::uint16_t{0x8057},
                                   [](const StyleEntry& e, std::uint16_t k) { return e.key < k; });
  return it != entries.end() && it->key == 0x8057 && it->value.kind == 13 && it->value.payload == 1;
}

}  // namespace

// The text a node shows now: its own, that of its latest pending create or
// set-text write, or the committed one; none when a removal is pending.
std::optional<TextRef> current_text(const CoreStoreParts& store, CoreId node) {
  // The order matters: a record's own text wins, then the latest pending write, and the committed
  // text counts only when nothing is pending.
  if (const NodeRecord* r = live_node(store, node); r && carries_own_text(r->kind)) {
    return r->text;
  }
  // The generation must match because a slot index is reused; an entry left by an earlier node at
  // this index is ignored. The position is checked against the list before it is followed.
  if (const PendingIndexEntry* p = page_entry(store.pending_index, node.index);
      p && p->present && p->generation == node.generation && p->position < store.pending.size()) {
    const PendingWrite& w = store.pending[p->position];
    support::expect(w.node == node, "a pending index that names a write of its own node");
    if (w.kind == kWriteRemoval) return std::nullopt;
    support::expect(w.kind == kWriteCreated || w.kind == kWriteText,
                    "a pending index that names a create or text write");
    return w.text;
  }
  if (const auto* committed = page_entry(store.committed_texts, node.index);
      committed && *committed && (*committed)->generation == node.generation &&
      slot_live(store, node)) {
    return (*committed)->text;
  }
  return std::nullopt;
}

const StoreSlotRecord* slot_record(const CoreStoreParts& store, std::uint32_t index) {
  const StampedSlot* s = page_entry(store.slots, index);
  return s ? &s->record : nullptr;
}

// A handle is live only while its generation equals the record's, so an old handle to a reused
// index gives null instead of the new node.
const NodeRecord* live_node(const CoreStoreParts& store, CoreId node) {
  const StampedNode* n = page_entry(store.nodes, node.index);
  if (!n || !n->record || n->record->generation != node.generation) return nullptr;
  return &*n->record;
}

NodeRecord* live_node_mut(CoreStoreParts& store, CoreId node) {
  StampedNode* n = page_entry(store.nodes, node.index);
  if (!n || !n->record || n->record->generation != node.generation) return nullptr;
  return &*n->record;
}

const OrderTree* child_list(const CoreStoreParts& store, CoreId node) {
  return store.child_lists.find(node.identity_key());
}

std::string_view text_of(const TextRef& text) {
  return text.pool()->read(text.index(), [](const SharedText& s) { return s.view(); });
}

// The same pool entry is equal without reading it; otherwise the bytes decide, since equal texts
// may sit in different entries or pools.
bool pool_texts_equal(const TextRef& a, const TextRef& b) {
  if (a.pool() == b.pool() && a.index() == b.index()) return true;
  return text_of(a) == text_of(b);
}

support::Result<TextRef, CoreStatus> intern_node_text(CoreStoreParts& store,
                                                      std::string_view text) {
  // The length must fit in 32 bits; a text of 4294967296 bytes is the first one refused.
  if (text.size() >= (std::uint64_t{1} << 32)) return support::Err{CoreStatus::OutOfBounds};
  // Only the latest pin is compared, so a run of equal texts shares one entry, while an older
  // equal text goes through the pool insert again.
  if (!store.pins.empty() && text_of(store.pins.back()) == text) return store.pins.back();
  auto entry = SharedPool<SharedText>::reserve_and_insert(store.texts, SharedText(text));
  if (!entry.ok()) return support::Err{entry.error()};
  store.pins.push_back(*entry);
  return std::move(entry).value();
}

// Records where in the pending list the node's latest create or text write stands, so that
// current_text finds it without a search.
CoreStatus set_pending_index(CoreStoreParts& store, CoreId node, std::uint64_t position) {
  if (node.index >= kIndexLimit) return CoreStatus::AllocationRefused;
  const PagePosition at = slot_position(node.index);
  if (at.page >= store.pending_index.size()) store.pending_index.resize(at.page + 1);
  if (!store.pending_index[at.page]) {
    store.pending_index[at.page] = std::make_unique<std::array<PendingIndexEntry, kSlotPageSize>>();
  }
  PendingIndexEntry& e = (*store.pending_index[at.page])[at.slot];
  // A present entry of the same generation is overwritten, so the last write wins; one of another
  // generation belongs to a different node and is refused.
  if (e.present && e.generation != node.generation) return CoreStatus::StaleSlot;
  e = {true, node.generation, position};
  return CoreStatus::Success;
}

// Applies the immediate effect of a write by its kind, then appends it for the commit step. The
// append comes last, so a write whose effect fails is not queued.
CoreStatus push_resolved_value(CoreStoreParts& store, PendingWrite write) {
  CoreStatus status = CoreStatus::Success;
  switch (write.kind) {
    case kWriteElementType:
      // A text field whose style asks for its content as text shows the
      // element-type text at once.
      if (write.sub_kind == 5 && shows_content_as_text(store, write.node)) {
        // A write without text shows as the empty string here, so the text shown before is
        // replaced rather than kept.
        auto empty = write.text ? support::Result<TextRef, CoreStatus>(*write.text)
                                : intern_node_text(store, "");
        status = empty.ok() ? apply_node_text(store, write.node, *empty) : empty.error();
      } else if (write.sub_kind == 12 && shows_content_as_text(store, write.node)) {
        // Here a missing text reaches the driver as no content at all, which stays distinct from a
        // present text of length zero.
        if (store.driver) {
          std::optional<std::span<const std::uint8_t>> bytes;
          if (write.text) {
            const std::string_view t = text_of(*write.text);
            bytes.emplace(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
          }
          status = store.driver->set_content(write.node, bytes);
        }
        if (is_success(status)) store.changed = true;
      }
      break;
    case kWriteCreated:
      if (slot_live(store, write.node)) {
        // The current list size is the position this write gets from the push_back at the end;
        // nothing may be appended in between.
        status = set_pending_index(store, write.node, store.pending.size());
      }
      break;
    case kWriteText:
      // Nodes that carry their own text take it now; for others apply_node_text does nothing and
      // the pending index alone makes the new text visible.
      status = write.text ? apply_node_text(store, write.node, *write.text) : CoreStatus::Success;
      if (is_success(status) && slot_live(store, write.node)) {
        status = set_pending_index(store, write.node, store.pending.size());
      }
      break;
    default:
      if (write.kind >= kWriteRemoval) status = remove_node_state(store, write.node, {});
      break;
  }
  if (!is_success(status)) return status;  // the write and its text are released
  store.pending.push_back(std::move(write));
  return CoreStatus::Success;
}

// Picks a slot index, marks the slot live and queues a create write with the text. The index comes
// from the free list first, then from the oldest retired slot if its epoch allows, and last from
// the fresh counter.
support::Result<CoreId, CoreStatus> create_core_node(CoreCallContext& ctx, std::string_view text) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return support::Err{s};
  CoreStoreParts& store = store_of(ctx);
  const auto fail = [&](CoreStatus s) -> support::Result<CoreId, CoreStatus> {
    return support::Err{settle(ctx, s)};
  };
  auto interned = intern_node_text(store, text);
  if (!interned.ok()) return fail(interned.error());
  // Must come before the lists and counters below are touched, so that the journal holds the
  // allocator as it was if a later step fails.
  if (const CoreStatus s = journal_allocator(store); !is_success(s)) return fail(s);

  SlotAllocator& a = store.allocator;
  std::uint32_t index = 0;
  if (a.free.present) {
    index = a.free.index;
    const StoreSlotRecord* free_slot = slot_record(store, index);
    if (!free_slot || free_slot->state != StoreSlotRecord::kFree) return fail(CoreStatus::StaleSlot);
    // Pops the head: a free slot keeps its successor in its own record, the first link telling
    // whether there is one and the second naming it.
    a.free = {free_slot->first_link != 0, free_slot->second_link};
  } else if (const StoreSlotRecord* r =
                 a.retired.present ? slot_record(store, a.retired.index) : nullptr;
             r && (r->state == StoreSlotRecord::kRetired || r->state == StoreSlotRecord::kRetiredLast) &&
             r->retire_epoch() <= reusable_epoch(store)) {
    // A slot retired at epoch 7 is taken once the reusable epoch is 7 or more; at 6 the head is
    // passed over and a fresh index is used. State kRetired means another slot follows,
    // kRetiredLast ends the chain.
    index = a.retired.index;
    a.retired = {r->state == StoreSlotRecord::kRetired, r->first_link};
    // The chain is now empty, so the tail must go too, or it would still name the slot being
    // handed out.
    if (!a.retired.present) a.retired_tail = {};
  } else {
    if (a.next_fresh >= kIndexLimit) return fail(CoreStatus::AllocationRefused);
    index = a.next_fresh++;
  }
  const StoreSlotRecord old = slot_record(store, index) ? *slot_record(store, index) : StoreSlotRecord{};
  // Judged by the slot's record and not by the branch taken above: a record that exists and is not
  // vacant counts as reused.
  const bool reused = slot_record(store, index) != nullptr && old.state != StoreSlotRecord::kVacant;

  std::uint32_t inherited = 1;
  // Scopes are used up from the highest slot down: a count of 3 becomes 2, and the new slot
  // inherits the last field of slot 2. With none pending it gets 1.
  if (a.pending_scopes > 0) {
    --a.pending_scopes;
    const StoreSlotRecord* scope = slot_record(store, a.pending_scopes);
    if (!scope) return fail(CoreStatus::StaleSlot);
    inherited = scope->last;
  }
  std::uint32_t serial = index + 1;
  if (reused) {
    const std::uint64_t c = a.reuse_counter;
    // The first reuse, at counter 0, gets serial 65537. The sum is formed in 64 bits, so the
    // largest counter accepted is 4294901758, which gives 4294967295.
    if (c + 65537 > UINT32_MAX) return fail(CoreStatus::IntegerOverflow);
    serial = static_cast<std::uint32_t>(c + 65537);
    ++a.reuse_counter;
  }
  // Only the state, the inherited number and the serial are new; links, generation and the
  // remaining fields carry over, and the returned handle uses that same generation.
  const StoreSlotRecord live{StoreSlotRecord::kLive, old.first_link, old.second_link, old.fourth,
                        old.generation,    inherited,      serial,          old.last};
  if (const CoreStatus s = write_slot_record(store, index, live); !is_success(s)) return fail(s);
  const CoreId id{index, old.generation};
  if (const CoreStatus s = push_resolved_value(store, {kWriteCreated, 0, *interned, id, 0});
      !is_success(s)) {
    return fail(s);
  }
  return id;
}

// Moves a node between two kinds, from `from` to `to` when forward and back otherwise. A node that
// is not live, or not of the starting kind, is left alone with success, so repeating a switch does
// no harm.
CoreStatus switch_node_kind(CoreCallContext& ctx, CoreId node, std::uint32_t from, std::uint32_t to,
                            bool forward) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* r = live_node(store, node);
  if (!r) return CoreStatus::Success;
  const std::uint32_t wanted = forward ? from : to;
  if (r->kind != wanted) return CoreStatus::Success;
  // Journalled before the kind changes, because the driver or the text runs may still fail after
  // the record has been edited.
  auto record = journal_node_for_write(store, node);
  if (!record.ok()) return settle(ctx, record.error());
  (*record)->kind = forward ? to : from;
  if (store.driver) {
    if (const CoreStatus s = store.driver->set_kind(node, (*record)->kind); !is_success(s)) {
      return settle(ctx, s);
    }
  }
  if (const CoreStatus s = refresh_text_runs(store, node, {}); !is_success(s))
    return settle(ctx, s);
  store.changed = true;
  return CoreStatus::Success;
}

CoreStatus set_node_value(CoreCallContext& ctx, CoreId node, std::uint32_t value) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  const NodeRecord* r = live_node(store, node);
  if (!r) return settle(ctx, CoreStatus::StaleSlot);
  // An equal value is accepted even in a store without a value hook, as this test comes before the
  // hook is required.
  if (r->value == value) return CoreStatus::Success;
  if (!store.value_hook) return settle(ctx, CoreStatus::InvalidPlan);
  // The hook is asked first; if it refuses the value, the record has been neither journalled nor
  // changed.
  if (const CoreStatus s = store.value_hook(node, value); !is_success(s)) return settle(ctx, s);
  auto record = journal_node_for_write(store, node);
  if (!record.ok()) return settle(ctx, record.error());
  (*record)->value = value;
  return CoreStatus::Success;
}

CoreStatus set_element_type(CoreCallContext& ctx, CoreId node, std::uint8_t sub_kind,
                            std::string_view text) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  // A failure is returned as it is, since switch_node_kind has already settled it on the context.
  if (const CoreStatus s = element_type_switches(ctx, node, sub_kind, text); !is_success(s)) {
    return s;
  }
  CoreStoreParts& store = store_of(ctx);
  auto interned = intern_node_text(store, text);
  if (!interned.ok()) return settle(ctx, interned.error());
  return settle(ctx, push_resolved_value(store, {kWriteElementType, sub_kind, *interned, node, 0}));
}

CoreStatus set_element_type_plain(CoreCallContext& ctx, CoreId node, std::uint8_t sub_kind) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  if (const CoreStatus s = element_type_switches(ctx, node, sub_kind, std::nullopt);
      !is_success(s)) {
    return s;
  }
  return settle(ctx,
                push_resolved_value(store_of(ctx), {kWriteElementType, sub_kind, {}, node, 0}));
}

CoreStatus write_node_text(CoreCallContext& ctx, CoreId node, std::string_view text) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  CoreStoreParts& store = store_of(ctx);
  // Compared with the text shown now, not the committed one: with "a" committed and "b" pending,
  // writing "a" queues a write, while writing "b" again does nothing.
  if (const auto current = current_text(store, node); current && text_of(*current) == text) {
    return CoreStatus::Success;
  }
  auto interned = intern_node_text(store, text);
  if (!interned.ok()) return settle(ctx, interned.error());
  return settle(ctx, push_resolved_value(store, {kWriteText, 0, *interned, node, 0}));
}

// Puts the text into the record, tells the driver and refreshes the text runs. Nodes that do not
// carry their own text, and equal texts, succeed without setting the changed mark.
CoreStatus apply_node_text(CoreStoreParts& store, CoreId node, const TextRef& text) {
  const NodeRecord* r = live_node(store, node);
  if (!r || !carries_own_text(r->kind)) return CoreStatus::Success;
  if (r->text && pool_texts_equal(*r->text, text)) return CoreStatus::Success;
  auto record = journal_node_for_write(store, node);
  if (!record.ok()) return record.error();
  (*record)->text = text;
  if (store.driver) {
    const std::string_view bytes = text_of(text);
    const CoreStatus s = drive([&] { return store.driver->set_text(node, bytes); });
    if (!is_success(s)) return s;
  }
  if (const CoreStatus s = refresh_text_runs(store, node, {}); !is_success(s)) return s;
  store.changed = true;
  return CoreStatus::Success;
}

}  // namespace telso
