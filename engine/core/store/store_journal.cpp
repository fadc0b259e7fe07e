// Journal marks and the undo of a failed turn.
#include <algorithm>

#include "engine/core/store/store_internal.h"
#include "engine/core/store/style_record.h"
#include "support/check.h"

namespace telso {

// The table is read at the variant's index, so its numbers must follow the order in which
// StoreJournalEntry lists its alternatives, one for each.
std::uint8_t journal_entry_kind(const StoreJournalEntry& entry) {
  constexpr std::uint8_t kKinds[] = {3, 6, 7, 15, 16, 17, 14};
  return kKinds[entry.index()];
}

// A new mark makes the stamps of earlier writes out of date, so the next change to a node, a slot,
// the allocator or the keyed tables is journalled again. The answer holds the list lengths to
// which store_roll_back cuts back.
StoreMark store_mark(CoreStoreParts& store) {
  store.current_mark = store.next_mark++;
  return {store.current_mark, store.journal.size(),       store.pending.size(),
          store.pins.size(),  store.splice_groups.size(), store.touched.size()};
}

// Undoes entries newest first, so where a node was saved under several marks the oldest copy is
// restored last and stands. Stamps go back with the records: if they kept the current mark, a
// later write under it would skip its journal entry and could not be undone.
void store_roll_back(CoreStoreParts& store, const StoreMark& mark) {
  while (store.journal.size() > mark.entries) {
    StoreJournalEntry entry = std::move(store.journal.back());
    store.journal.pop_back();
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, JournalKeyedSnapshot>) {
            store.child_lists = std::move(e.child_lists);
            store.keyed_records = std::move(e.keyed_records);
            store.named = std::move(e.named);
            store.keyed_snapshot_mark = e.previous_mark;
          } else if constexpr (std::is_same_v<E, JournalNode>) {
            StampedNode& n = node_entry(store, e.index);
            n.record = std::move(e.copy);
            n.stamp = e.previous_stamp;
          } else if constexpr (std::is_same_v<E, JournalNodePage>) {
            store.nodes[slot_position(e.index).page].reset();
          } else if constexpr (std::is_same_v<E, JournalAllocator>) {
            store.allocator = e.allocator;
            store.allocator_mark = e.previous_mark;
          } else if constexpr (std::is_same_v<E, JournalSlotPage>) {
            store.slots[slot_position(e.index).page].reset();
          } else if constexpr (std::is_same_v<E, JournalInternedStyle>) {
            InternedStyles& interned = store.interned_styles;
            // An entry that replaced another gives its slot back to the old one, and last_used
            // steps back by one, wrapping from slot 0 to kCapacity - 1. An appended entry is
            // popped, and last_used falls on the entry that is then last.
            if (e.evicted) {
              interned.entries[e.slot] = std::move(*e.evicted);
              interned.last_used =
                  (e.slot + InternedStyles::kCapacity - 1) % InternedStyles::kCapacity;
            } else {
              interned.entries.pop_back();
              interned.last_used = interned.entries.empty() ? InternedStyles::kCapacity - 1
                                                            : interned.entries.size() - 1;
            }
            interned.last_hit = 0;
          } else {
            StampedSlot& s = slot_entry(store, e.index);
            s.record = e.previous;
            s.stamp = e.previous_stamp;
          }
        },
        entry);
  }
  // A plain resize would grow a list that is already shorter than at the mark, such as one emptied
  // by store_end_committed_turn, so the smaller length is taken.
  store.pending.resize(std::min(store.pending.size(), mark.pending));
  if (store.pins.size() > mark.pins) {
    store.pins.erase(store.pins.begin() + static_cast<std::ptrdiff_t>(mark.pins), store.pins.end());
  }
  store.splice_groups.resize(std::min(store.splice_groups.size(), mark.groups));
  store.touched.resize(std::min(store.touched.size(), mark.touched));
  // The pending index may name writes that are gone; it is per turn and
  // rebuilt from the writes that remain, of nodes whose slot still holds
  // them (a removed node's index may hold a newer node).
  store.pending_index.clear();
  for (std::size_t i = 0; i < store.pending.size(); ++i) {
    const PendingWrite& w = store.pending[i];
    if ((w.kind == kWriteCreated || w.kind == kWriteText) && slot_live(store, w.node)) {
      (void)set_pending_index(store, w.node, i);
    }
  }
}

namespace {

std::optional<StoreCommittedText>* committed_entry(CoreStoreParts& store, std::uint32_t index,
                                                   bool make) {
  const PagePosition at = slot_position(index);
  if (at.page >= store.committed_texts.size()) {
    if (!make) return nullptr;
    store.committed_texts.resize(at.page + 1);
  }
  auto& page = store.committed_texts[at.page];
  if (!page) {
    if (!make) return nullptr;
    page = std::make_unique<std::array<std::optional<StoreCommittedText>, kSlotPageSize>>();
  }
  return &(*page)[at.slot];
}

// A committed text whose node is no longer live goes.
void drop_dead_committed_text(CoreStoreParts& store, std::uint32_t index) {
  std::optional<StoreCommittedText>* entry = committed_entry(store, index, false);
  // The generation checked is the one saved with the text, so text saved for generation 4 goes
  // once the slot is live at generation 5.
  if (entry && *entry && !slot_live(store, {index, (*entry)->generation})) entry->reset();
}

}  // namespace

// Saves the texts of live nodes first, in write order so that a node's last text stands, then
// drops the texts of dead nodes, and only then empties the lists both passes read. With the
// journal empty, store_roll_back can no longer undo the turn.
void store_end_committed_turn(CoreStoreParts& store) {
  for (const PendingWrite& w : store.pending) {
    if ((w.kind == kWriteCreated || w.kind == kWriteText) && w.node.index < kIndexLimit &&
        slot_live(store, w.node)) {
      *committed_entry(store, w.node.index, true) = StoreCommittedText{w.node.generation, w.text};
    }
  }
  for (const PendingWrite& w : store.pending) {
    if (w.node.index < kIndexLimit) drop_dead_committed_text(store, w.node.index);
  }
  for (const TouchedNode& t : store.touched) drop_dead_committed_text(store, t.node.index);
  // The turn is done with its lists; their storage is kept for the next.
  store.pending.clear();
  store.pending_index.clear();
  store.pins.clear();
  store.splice_groups.clear();
  store.touched.clear();
  store.journal.clear();
}

// Saves a node before its first change under the current mark. Later calls under that mark add
// nothing, since the first copy is the state to go back to. The stamp is set only once the entry
// is in the journal, so a refused copy does not pass for a saved one.
CoreStatus journal_node_once(CoreStoreParts& store, CoreId node) {
  if (node.index >= kIndexLimit) return CoreStatus::AllocationRefused;
  const PagePosition at = slot_position(node.index);
  if (at.page >= store.nodes.size()) store.nodes.resize(at.page + 1);
  if (!store.nodes[at.page]) {
    store.nodes[at.page] = std::make_unique<std::array<StampedNode, kSlotPageSize>>();
    // The page's entry has to come before the node's own: the undo runs backwards, and node_entry
    // needs the page in place until the node is restored.
    store.journal.push_back(JournalNodePage{node.index});
  }
  StampedNode& n = (*store.nodes[at.page])[at.slot];
  if (n.stamp == store.current_mark) return CoreStatus::Success;
  const bool copied = n.record.has_value();
  const CoreStatus saved =
      journal_style_record(store.journal, node.index, n.stamp, n.record ? &*n.record : nullptr);
  if (!is_success(saved)) return saved;
  store.touched.push_back({node, copied});
  n.stamp = store.current_mark;
  return CoreStatus::Success;
}

support::Result<NodeRecord*, CoreStatus> journal_node_for_write(CoreStoreParts& store,
                                                                CoreId node) {
  if (live_node(store, node) == nullptr) return support::Err{CoreStatus::StaleSlot};
  const CoreStatus status = journal_node_once(store, node);
  if (!is_success(status)) return support::Err{status};
  return &*node_entry(store, node.index).record;
}

CoreStatus journal_allocator(CoreStoreParts& store) {
  if (store.allocator_mark == store.current_mark) return CoreStatus::Success;
  store.journal.push_back(JournalAllocator{store.allocator, store.allocator_mark});
  store.allocator_mark = store.current_mark;
  return CoreStatus::Success;
}

// A slot on a page made here needs no entry of its own, as undoing JournalSlotPage drops the whole
// page. On an existing page the old record is saved at the first write under the mark.
CoreStatus write_slot_record(CoreStoreParts& store, std::uint32_t index,
                             const StoreSlotRecord& record) {
  const PagePosition at = slot_position(index);
  if (at.page >= store.slots.size() || !store.slots[at.page]) {
    if (index >= kIndexLimit) return CoreStatus::AllocationRefused;
    if (at.page >= store.slots.size()) store.slots.resize(at.page + 1);
    store.slots[at.page] = std::make_unique<std::array<StampedSlot, kSlotPageSize>>();
    store.journal.push_back(JournalSlotPage{index});
  } else {
    StampedSlot& s = (*store.slots[at.page])[at.slot];
    if (s.stamp != store.current_mark) {
      store.journal.push_back(JournalSlot{index, s.record, s.stamp});
    }
  }
  StampedSlot& s = (*store.slots[at.page])[at.slot];
  s.record = record;
  s.stamp = store.current_mark;
  return CoreStatus::Success;
}

// Ends a live node's slot and appends it to the retired list, a queue linked through first_link.
// After 5 and then 9 are retired into an empty list, slot 5 is kRetired with first_link 9, slot 9
// is kRetiredLast, the head is 5 and the tail 9.
CoreStatus retire_node_slot(CoreStoreParts& store, CoreId node) {
  const StoreSlotRecord* found = slot_record(store, node.index);
  if (found == nullptr || found->state != StoreSlotRecord::kLive ||
      found->generation != node.generation) {
    return CoreStatus::StaleSlot;
  }
  if (const CoreStatus s = journal_allocator(store); !is_success(s)) return s;
  StoreSlotRecord slot = *found;
  // One more than the highest generation would wrap to 0 and let old ids match again, so this slot
  // is made vacant and stays off the retired list.
  if (slot.generation == UINT32_MAX) {
    slot.state = StoreSlotRecord::kVacant;
    return write_slot_record(store, node.index, slot);
  }
  SlotAllocator& a = store.allocator;
  if (a.retired_tail.present) {
    const StoreSlotRecord* tail = slot_record(store, a.retired_tail.index);
    if (tail == nullptr || tail->state != StoreSlotRecord::kRetiredLast)
      return CoreStatus::StaleSlot;
    StoreSlotRecord linked = *tail;
    linked.state = StoreSlotRecord::kRetired;
    linked.first_link = node.index;
    if (const CoreStatus s = write_slot_record(store, a.retired_tail.index, linked);
        !is_success(s)) {
      return s;
    }
  }
  // The 64-bit epoch is split over two 32-bit fields, low half first: at epoch 0xFFFFFFFF, `until`
  // is 0x100000000, so second_link is 0 and fourth is 1.
  const std::uint64_t until = a.epoch + 1;
  slot.state = StoreSlotRecord::kRetiredLast;
  slot.first_link = 0;
  slot.second_link = static_cast<std::uint32_t>(until);
  slot.fourth = static_cast<std::uint32_t>(until >> 32);
  slot.generation += 1;
  if (const CoreStatus s = write_slot_record(store, node.index, slot); !is_success(s)) return s;
  if (!a.retired.present) a.retired = {true, node.index};
  a.retired_tail = {true, node.index};
  return CoreStatus::Success;
}

CoreStatus advance_store_epoch(CoreStoreParts& store) {
  if (const CoreStatus s = journal_allocator(store); !is_success(s)) return s;
  store.allocator.epoch += 1;
  return CoreStatus::Success;
}

std::uint64_t hold_store_epoch(CoreStoreParts& store) {
  const std::uint64_t epoch = store.allocator.epoch;
  store.reader_epochs[epoch] += 1;
  return epoch;
}

// The last release of an epoch erases its key, because reusable_epoch takes the first key for an
// epoch still held.
void release_store_epoch(CoreStoreParts& store, std::uint64_t epoch) {
  const auto found = store.reader_epochs.find(epoch);
  support::expect(found != store.reader_epochs.end(), "a held store epoch");
  if (--found->second == 0) store.reader_epochs.erase(found);
}

// At epoch 9 with holds on 6 and 8 this is 6, and 8 once 6 is released. A roll-back can move the
// current epoch below a held one, hence the minimum. reader_epochs must stay ordered by key for
// begin() to be the lowest.
std::uint64_t reusable_epoch(const CoreStoreParts& store) {
  if (store.reader_epochs.empty()) return store.allocator.epoch;
  return std::min(store.allocator.epoch, store.reader_epochs.begin()->first);
}

// Call this before the first change to child_lists, keyed_records or named under a mark. The three
// are saved in one entry, so an undo puts back tables that agree with each other.
CoreStatus push_keyed_snapshot(CoreStoreParts& store) {
  if (store.keyed_snapshot_mark == store.current_mark) return CoreStatus::Success;
  store.journal.push_back(JournalKeyedSnapshot{store.child_lists, store.keyed_records, store.named,
                                               store.keyed_snapshot_mark});
  store.keyed_snapshot_mark = store.current_mark;
  return CoreStatus::Success;
}

}  // namespace telso
