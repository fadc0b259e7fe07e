// The undo log's reverts, and the bounded steps that roll a layout session
// back or commit it.
#include <type_traits>

#include "layout/tree/child_runs.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/store_steps.h"
#include "support/check.h"

namespace telso {

using namespace store_steps;

namespace {

// Both step functions make at most this many rounds in a call and answer false while work is left,
// so callers repeat the call until it answers true.
constexpr int kStepsPerCall = 32;
// One budget is shared by all the propagation that a single roll-back call runs, not given anew to
// each entry.
constexpr std::uint64_t kPropagationBudget = 64;
constexpr std::size_t kChildrenPerStep = 64;

// Takes the node out of its parent while it is still live, then gives its slot back the way the
// insert found it. Entries are reverted newest first, so an appended slot is the last one again by
// now.
void revert_inserted(LayoutStore& store, NodeInserted& e, PropagationRecord& propagation) {
  NodeTable& table = store.table;
  detach_for_undo(table, e.key, propagation);
  if (table.measurers) table.measurers->set(e.key.index, e.key.generation, nullptr);
  table.nodes[e.key.index].node.reset();
  if (e.slot_appended) {
    support::expect(e.key.index + 1 == table.nodes.size(), "an appended slot is the last");
    table.nodes.pop_back();
  } else {
    // Pushing the index on the back matters when the insert had reused a slot freed in this
    // session: revert_removed expects to find that index there.
    table.free_slots.push_back(e.key.index);
  }
  ++table.changes;
  dispose_observation_record(store, e.key);
  if (e.parent) restore_changed_turn(table, *e.parent, e.parent_turn);
  release_node_caches(store, e.key);
}

// Reads what the node counts for itself and what it hands to its parent, puts the saved fields
// back, and reads both again. Only the differences go into the propagation record, which carries
// them to the ancestors later.
void revert_saved(LayoutStore& store, NodeSaved& e, PropagationRecord& propagation) {
  evict_node_cache(store, e.key);
  NodeTable& table = store.table;
  LayoutNode& n = table.live(e.key);
  SavedNodeState& s = *e.state;
  // These three have to be read before any field changes, as they are the old side of each
  // difference.
  const OwnCounts old_own = own_counts(table, e.key, n);
  const std::uint32_t w0 = admission_weight(table, e.key);
  const MeasuredCounts c0 = node_contribution(n);
  if (table.measurers) table.measurers->restore(e.key.index, e.key.generation, s.measurer_saved);
  const RefusalChange rc = set_refusal(n, s.refusal);
  // The node's own refusal is part of its count. If it had one and the saved state has none, the
  // count changes by 0 - 1.
  n.refusal_count += static_cast<std::int32_t>(rc.has) - static_cast<std::int32_t>(rc.had);
  n.style = std::move(s.style);
  n.resolved_style.reset();
  n.leaf = std::move(s.leaf);
  n.text = std::move(s.text);
  n.tag = s.tag;
  n.changed_turn = s.changed_turn;
  n.style_turn = s.style_turn;
  // Asked from the table only after the measurer was restored, so the flag agrees with what the
  // table now holds.
  n.has_measurer = table.measurers && table.measurers->get(e.key.index, e.key.generation);
  refresh_simple_inline(table, e.key, n);
  const OwnCounts new_own = own_counts(table, e.key, n);
  const std::uint32_t w1 = admission_weight(table, e.key);
  const MeasuredCounts c1 = node_contribution(n);
  using BitOp = PropagationRecord::BitOp;
  if (n.parent && w0 != w1) {
    // The parent's bit tells only whether the weight is zero. Going from 0 to 2 sets it, from 2 to
    // 0 clears it, and from 2 to 5 leaves it alone while the weights still have to reach the
    // ancestors.
    const BitOp bit = (w0 == 0) ? BitOp::Set : (w1 == 0 ? BitOp::Clear : BitOp::None);
    propagation.refusal = {
        true, *n.parent, e.key, bit, static_cast<std::int32_t>(w0), static_cast<std::int32_t>(w1)};
  }
  if (old_own.summary != new_own.summary || old_own.extra != new_own.extra) {
    propagation.totals = {true,          e.key,        old_own.summary, new_own.summary,
                          old_own.extra, new_own.extra};
  }
  if (n.parent && c0 != c1) propagation.contribution = {true, *n.parent, c0, c1};
  ++table.changes;
  if (e.parent) restore_changed_turn(table, *e.parent, e.parent_turn);
}

// Answers false when the entry must be taken back once more.
bool revert_moved(LayoutStore& store, NodeMoved& e, PropagationRecord& propagation) {
  NodeTable& table = store.table;
  // With a known old place there are three cases: the node is still under the old parent, under
  // another one, or detached.
  if (e.old_parent && e.position_found) {
    const std::optional<NodeKey> current = table.live(e.key).parent;
    if (current && *current == *e.old_parent) {
      // Under the same parent only the order changes, so the totals stay as they are and nothing
      // has to be propagated.
      move_child_run(table, *current, e.key, e.old_position);
    } else if (current) {
      // Going back from another parent takes two rounds, because the record carries one change at
      // a time. This round detaches the node and keeps the entry; the next one finds no current
      // parent and inserts it at the old position.
      detach_for_undo(table, e.key, propagation);
      return false;
    } else {
      table.live(e.key).parent = *e.old_parent;
      insert_child_run(table, *e.old_parent, e.old_position, e.key);
      fill_propagation(propagation, table, e.key, *e.old_parent, true);
    }
  } else {
    // Without an old parent or a known position, undoing the move just leaves the node detached.
    detach_for_undo(table, e.key, propagation);
  }
  ++table.changes;
  // The stamps are put back only in the round that completes the entry, after the runs have been
  // changed.
  if (e.old_parent && e.old_parent_turn_recorded) {
    restore_changed_turn(table, *e.old_parent, e.old_parent_turn);
  }
  restore_changed_turn(table, e.new_parent, e.new_parent_turn);
  return true;
}

// A removed node's children may have changed while they were detached
// (nodes made in the session keep no saved state), so the totals stored
// with the removal are made again from the children put back.
void recompute_from_children(NodeTable& table, NodeKey key) {
  LayoutNode& n = table.live(key);
  const OwnCounts own = own_counts(table, key, n);
  n.summary = own.summary;
  // simple_inline is no sum over children, so the value the node had is carried across the
  // assignment of own.extra.
  const std::uint8_t simple_inline = n.extra_counts.simple_inline;
  n.extra_counts = own.extra;
  n.extra_counts.simple_inline = simple_inline;
  // Starts from the node's own refusal and adds the children's weights. An own refusal with
  // weights 0, 2 and 1 gives 4, and the bits of the second and third child are set.
  n.refusal_count = n.refusal ? 1 : 0;
  n.measured_counts = {};
  n.admitted.reset();
  for (std::uint64_t p = 0; p < n.children.size(); ++p) {
    const LayoutNode& c = table.live(n.children[p]);
    for (std::size_t i = 0; i < 8; ++i) n.summary[i] += c.summary[i];
    n.extra_counts.full_layout_reasons += c.extra_counts.full_layout_reasons;
    n.extra_counts.special_sizing += c.extra_counts.special_sizing;
    const std::uint32_t w = admission_weight(table, n.children[p]);
    n.refusal_count += static_cast<std::int32_t>(w);
    set_admission_bit(n, p, w != 0);
    const MeasuredCounts pair = node_contribution(c);
    n.measured_counts.first += pair.first;
    n.measured_counts.second += pair.second;
  }
}

// Needs replay_detached to have finished, since the totals are made from children that must
// already be live and attached. The totals have to be right before the node joins its old parent,
// because the propagation hands them on.
void revert_removed(LayoutStore& store, NodeRemoved& e, PropagationRecord& propagation) {
  NodeTable& table = store.table;
  RemovalRecord& r = *e.removal;
  // Later inserts that took this slot have been undone already and have pushed its index back,
  // which is why it must be the last one.
  support::expect(!table.free_slots.empty() && table.free_slots.back() == r.key.index,
                  "a removed slot is the last freed");
  table.free_slots.pop_back();
  NodeTable::Slot& slot = table.nodes[r.key.index];
  // Takes back the step made by the removal, so that r.key and the parent links of the children
  // name a live node again.
  --slot.generation;
  slot.node = std::move(r.node);
  // A node whose old parent or position is unknown stays a root.
  slot.node->parent.reset();
  if (table.measurers) table.measurers->restore(r.key.index, r.key.generation, r.measurer_saved);
  slot.node->has_measurer =
      table.measurers && table.measurers->get(r.key.index, r.key.generation) != nullptr;
  recompute_from_children(table, r.key);
  if (r.old_parent && r.position_found) {
    slot.node->parent = *r.old_parent;
    insert_child_run(table, *r.old_parent, r.position, r.key);
    fill_propagation(propagation, table, r.key, *r.old_parent, true);
    restore_changed_turn(table, *r.old_parent, r.parent_turn);
  }
  ++table.changes;
  // The node is live again, so it must not stay on the list whose caches and dependents a commit
  // releases.
  std::erase(store.removed_this_session, r.key);
}

// Puts back up to 64 detached children of a removal; true when none is left.
bool replay_detached(LayoutStore& store, RemovalRecord& r) {
  // Each child leaves the list as it is restored, so a later call goes on where this one stopped.
  // The run fields are copied back as saved, so no run has to be rebuilt.
  NodeTable& table = store.table;
  for (std::size_t k = 0; k < kChildrenPerStep && !r.detached.empty(); ++k) {
    const DetachedChild d = r.detached.back();
    r.detached.pop_back();
    LayoutNode& c = table.live(d.key);
    c.run_anchor = d.run_anchor;
    c.run_length = d.run_length;
    c.run_offset = d.run_offset;
    c.parent = r.key;
    c.changed_turn = d.changed_turn;
  }
  return r.detached.empty();
}

std::size_t children_of(const NodeTable& table, std::optional<NodeKey> parent) {
  if (!parent || !table.is_live(*parent)) return 0;
  return table.live(*parent).children.size();
}

}  // namespace

bool undo_touches_large_parent(const NodeTable& table, const LayoutUndoEntry& entry) {
  // Counts the children with the node in place. An undo that takes a node out is large from 128
  // children, and one that puts a node in from 127, as the parent then reaches 128.
  constexpr std::size_t kLarge = 128;
  return std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, NodeInserted>) {
          return children_of(table, e.parent) >= kLarge;
        } else if constexpr (std::is_same_v<E, NodeMoved>) {
          const std::optional<NodeKey> current = table.live(e.key).parent;
          // Here revert_moved only detaches the node in the next round, so the parent it leaves is
          // the one that counts.
          if (current && e.old_parent && *current != *e.old_parent) {
            return children_of(table, current) >= kLarge;
          }
          return children_of(table, e.old_parent ? e.old_parent : current) >=
                 (current ? kLarge : kLarge - 1);
        } else if constexpr (std::is_same_v<E, NodeRemoved>) {
          return children_of(table, e.removal->old_parent) >= kLarge - 1;
        } else {
          return false;
        }
      },
      entry);
}

namespace {

void release_slot(LayoutStore& store, const std::optional<LayoutSlot>& slot) {
  // An empty slot, or one whose context_kind is 255, gives nothing back.
  if (!slot || slot->context_kind == 255) return;
  auto state = store.pages->borrow_mut();
  release_space(*state, slot->space);
  release_fragment(*state, slot->fragment);
}

// The saved record goes back in place, with the references it holds; what
// it replaces gives its references back.
void revert_job_record(LayoutStore& store, PlacementSaved& e) {
  std::optional<LayoutSlot> current = store.layout_slots.take(node_map_key(e.key));
  release_slot(store, current);
  if (e.slot) store.layout_slots.write(node_map_key(e.key), *e.slot);
}
void revert_job_record(LayoutStore& store, LayoutRecordSaved& e) {
  store.logs.drop(e.key);
  if (e.log) store.logs.log(e.key) = std::move(*e.log);
}
void revert_job_record(LayoutStore& store, DependentsSaved& e) {
  // The saved entry goes in even when it is empty, and the one it displaces comes out so that its
  // fragment can be released.
  std::optional<DependentsEntry> current = store.dependents.replace(e.key, std::move(e.entry));
  if (current && current->fragment) release_fragment(*store.pages, *current->fragment);
}
void revert_job_record(LayoutStore& store, RootFragmentSaved& e) {
  // When both name the same fragment, the reference held by the entry keeps it alive across this
  // release.
  if (store.root_fragment) release_fragment(*store.pages, *store.root_fragment);
  store.root_fragment = e.fragment;
}

void end_session(LayoutStore& store) {
  store.sets = SessionNodeSets{};
  store.root_fragment_saved = false;
  store.recording = false;
  store.rollback_propagation = {};
  if (store.table.measurers) store.table.measurers->truncate_saved(64);
}

}  // namespace

// Used on commit, when the saved state will not return and its references have to be given back.
// The entries for node changes match no branch, as they hold no page references to return.
void release_undo_entry(LayoutStore& store, LayoutUndoEntry& entry) {
  if (auto* e = std::get_if<PlacementSaved>(&entry)) {
    release_slot(store, e->slot);
  } else if (auto* e = std::get_if<LayoutRecordSaved>(&entry)) {
    if (e->log) drop_answer_log(*e->log, *store.pages);
  } else if (auto* e = std::get_if<DependentsSaved>(&entry)) {
    if (e->entry && e->entry->fragment) release_fragment(*store.pages, *e->entry->fragment);
  } else if (auto* e = std::get_if<RootFragmentSaved>(&entry)) {
    if (e->fragment) release_fragment(*store.pages, *e->fragment);
  }
}

void open_layout_session(LayoutStore& store) {
  store.recording = true;
  store.turn_open = false;
  store.new_turn = false;
  store.node_watermark = store.table.nodes.size();
  // A roll-back removes the calc entries added above this count.
  store.calc_watermark = store.table.calc.count();
}

// Takes the entry by value because the reverts move the saved state out of it.
void revert_undo_entry(LayoutStore& store, LayoutUndoEntry entry, PropagationRecord& propagation) {
  // Undone changes restore stamps without marking ancestors.
  store.table.forget_standing_fragments();
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, NodeInserted>) {
          revert_inserted(store, e, propagation);
        } else if constexpr (std::is_same_v<E, NodeSaved>) {
          revert_saved(store, e, propagation);
        } else if constexpr (std::is_same_v<E, TurnStamp>) {
          restore_changed_turn(store.table, e.key, e.changed_turn);
        } else if constexpr (std::is_same_v<E, NodeMoved>) {
          // The unfinished move goes back on top of the log, so it is the next entry taken once
          // the detachment has been propagated.
          if (!revert_moved(store, e, propagation)) store.undo_log.push(std::move(e));
        } else if constexpr (std::is_same_v<E, NodeRemoved>) {
          revert_removed(store, e, propagation);
        } else {
          revert_job_record(store, e);
        }
      },
      entry);
}

// Undoes the log from the newest entry to the oldest, then empties the session's lists, then drops
// the added calc values. The session ends only when a round finds nothing left to do.
bool rollback_session_step(LayoutStore& store) {
  std::uint64_t budget = kPropagationBudget;
  for (int step = 0; step < kStepsPerCall; ++step) {
    // The last revert's changes must reach all the ancestors before the next entry is undone,
    // because that one reads their totals and fills the same record.
    if (!run_propagation(store.rollback_propagation, store.table, budget)) return false;
    if (LayoutUndoEntry* last = store.undo_log.last()) {
      if (auto* removed = std::get_if<NodeRemoved>(last)) {
        // The entry stays in the log until its children are back, and each batch of them uses up
        // one round.
        if (!replay_detached(store, *removed->removal)) continue;
      }
      // A revert that reworks a large parent's runs starts a call, so that
      // the whole budget is left for what it propagates.
      if (step != 0 && undo_touches_large_parent(store.table, *last)) return false;
      revert_undo_entry(store, std::move(*store.undo_log.pop()), store.rollback_propagation);
      continue;
    }
    if (store.dirty_list.pop()) continue;
    if (undo_log_pop(store, false)) continue;
    if (std::optional<NodeKey> laid_out = store.laid_out_list.pop()) {
      store.node_cache.evict(*store.pages, *laid_out);
      // Its observed layout may be one the roll-back undoes.
      dispose_observation_record(store, *laid_out);
      continue;
    }
    // Calc values go one at a time, and only after the log is empty, since styles that were still
    // to be undone could refer to them.
    if (store.table.calc.count() > store.calc_watermark) {
      store.table.calc.remove_last();
      continue;
    }
    end_session(store);
    return true;
  }
  return false;
}

// The tree already has its final shape, so a commit only frees what was kept for a roll-back and
// what belonged to removed nodes.
bool commit_session_step(LayoutStore& store) {
  for (int step = 0; step < kStepsPerCall; ++step) {
    if (undo_log_pop(store, true)) continue;
    if (!store.removed_this_session.empty()) {
      const NodeKey key = store.removed_this_session.back();
      // The key stays on the list until its dependents are fully released, which may take several
      // rounds. Its caches and its entry go after that.
      if (store.dependents.release_step(key)) {
        store.removed_this_session.pop_back();
        release_node_caches(store, key);
        store.dependents.take_entry(*store.pages, key);
      }
      continue;
    }
    if (std::optional<LayoutUndoEntry> entry = store.undo_log.pop()) {
      release_undo_entry(store, *entry);
      continue;
    }
    if (store.dirty_list.pop()) continue;
    if (store.laid_out_list.pop()) continue;
    if (store.table.measurers && store.table.measurers->discard_saved()) continue;
    end_session(store);
    return true;
  }
  return false;
}

}  // namespace telso
