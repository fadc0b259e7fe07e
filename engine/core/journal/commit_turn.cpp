/*
 * Turns what was recorded since a checkpoint into a scene delta. Splice batches first become new
 * child lists, then change records rewrite handle pairs and node slots, and last each touched or
 * re-laid-out node is compared with its published record and written out if it differs.
 * Comparisons read the published scene in the core, while results go to the delta, the list
 * columns and the pools, with one running cost kept in the lists. The first failure is returned at
 * once, with the writes made before it still in place.
 */
#include "engine/core/journal/commit_turn.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/journal/store_commit.h"
#include "engine/core/journal/undo_log.h"
#include "engine/core/scene_delta/scene_column.h"
#include "engine/core/splices/apply_splices.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// Handle pairs and node slots both sit in pages of this many entries: index 130 is entry 2 of page
// 2.
constexpr std::size_t kPage = 64;

support::Err<CoreStatus> fail(CoreStatus status) {
  return support::Err{status};
}

CoreId parent_of(const SpliceBatch& batch) {
  return {batch.identity[0], batch.identity[1]};
}

// What publishing a list costs: 8 per new position and 21 per run term (a
// run at the front when the list does not start with its first kept run,
// none at the back when the last kept run reaches the old list's end).
std::uint64_t list_cost(const ChildListState& state, std::uint32_t base_total) {
  // Emptying a list costs a single run term, and a list that was empty and stays so costs nothing.
  if (rope_total(state.ids) == 0) return base_total > 0 ? 21 : 0;
  const RopeSummary& c = rope_summary(state.changes);
  // For a base of 10 with two kept runs, the first from 0 and the last ending at 8, and one new
  // position, the cost is 8 + 42 = 50. Were the last run to end at 10, it would be 8 + 21 = 29. An
  // untouched list is one run from 0 to the end and costs 0.
  std::uint64_t runs = c.kept_runs;
  if (!c.has_first_kept || c.first_kept_start != 0) runs += 1;
  if (c.has_last_kept && c.last_kept_end == base_total) runs -= 1;
  return 8 * std::uint64_t{c.new_count} + 21 * runs;
}

// pending += now - before, refusing a total that wraps.
CoreStatus add_cost(std::uint64_t& pending, std::uint64_t now, std::uint64_t before) {
  // The values are unsigned, so the difference is taken in whichever direction cannot wrap, and
  // only the total needs the overflow check.
  if (now >= before) {
    if (__builtin_add_overflow(pending, now - before, &pending)) return CoreStatus::IntegerOverflow;
  } else if (__builtin_sub_overflow(pending, before - now, &pending)) {
    return CoreStatus::IntegerOverflow;
  }
  return CoreStatus::Success;
}

// One parent's list across the turn's batches.
struct ParentTurn {
  // Length before the turn. Costs are measured against it for every batch, not against the length
  // the previous batch left.
  std::uint32_t base_total = 0;
  ChildListState start;  // as the list stood before the turn, every position kept
  // The list after the latest applied batch, which the parent's next batch starts from.
  ChildListState current;
};

// Moves a record into the pool and returns its handle; no record gives an empty optional and
// leaves the pool alone. The pool is taken by reference, so one created here also serves later
// calls.
template <typename R>
support::Result<std::optional<PoolHandle<R>>, CoreStatus> pooled(PoolRef<R>& pool,
                                                                 std::optional<R> record) {
  if (!record) return std::optional<PoolHandle<R>>{};
  if (!pool) pool = SharedPool<R>::create();
  // A pool holds at most 65,536 records while older versions still hold the
  // records a commit replaced: a full pool is followed by a fresh one (the
  // records of the old one stay where their handles are).
  if (pool->live_count() >= kLastPoolIndex) pool = SharedPool<R>::create();
  auto handle = reserve_and_insert(pool, std::move(*record));
  if (!handle.ok()) return fail(handle.error());
  return std::optional<PoolHandle<R>>(std::move(handle).value());
}

// Returns a copy of the record, so the result does not depend on the handle staying alive.
template <typename R>
std::optional<R> read_record(const std::optional<PoolHandle<R>>& handle) {
  if (!handle) return std::nullopt;
  return handle->pool()->read(handle->index(), [](const R& r) { return r; });
}

// Applies the batches in log order. The children entry, the stored state and the cost are brought
// up to date after each batch, so the last batch of a parent decides what is published.
CoreStatus apply_batches(CoreState& core, std::uint64_t turn, std::size_t first_batch,
                         SceneDelta& scene, ChildLists& lists, CommitPools& pools,
                         std::unordered_map<std::uint64_t, ParentTurn>& parents) {
  std::vector<SpliceBatch>& batches = core.demand.splice_batches;
  for (std::size_t i = first_batch; i < batches.size(); ++i) {
    SpliceBatch& batch = batches[i];
    // The scene's version does not move during the loop, so all batches of a turn must name the
    // same base.
    if (batch.store != core.store_identity || batch.base_version != core.scene.version)
      return CoreStatus::StaleBase;
    batch.new_version = turn;
    const CoreId parent = parent_of(batch);
    auto [it, fresh] = parents.try_emplace(parent.identity_key());
    ParentTurn& p = it->second;
    if (fresh) {
      // An index at or past the limit is not looked up; such a parent starts with an empty list
      // and is refused below once its splices have applied.
      std::optional<ChildListState> live =
          parent.index < kIndexLimit ? lookup_list_state(core.lists, parent.index) : std::nullopt;
      // The state a removed node left at a reused index is not this
      // node's: its list starts empty.
      if (!live || live->identity != batch.identity) {
        live.emplace();
        live->store = core.store_identity;
        live->owner = batch.owner;
        live->identity = batch.identity;
      }
      // Must be read before the state is moved away on the next line.
      p.base_total = rope_total(live->ids);
      p.start = ChildListState::start_of_turn(std::move(*live));
      p.current = p.start;
    }
    if (batch.owner != p.current.owner) return CoreStatus::StaleBase;
    // The splices run on a copy that carries the version the batch names as its base, whatever
    // version an earlier batch of this turn left in the list.
    ChildListState work = p.current;
    work.version = batch.base_version;
    auto applied = apply_splices(work, batch);
    if (!applied.ok()) return applied.error();
    ChildListState next = std::move(applied).value();
    if (parent.index >= kIndexLimit) return CoreStatus::OutOfBounds;
    // Only the difference from the parent's previous state is charged. Two batches that bring a
    // list to 50 and then to 29 add 50, then take off 21, and leave 29.
    if (CoreStatus s = add_cost(lists.pending_cost, list_cost(next, p.base_total),
                                list_cost(p.current, p.base_total));
        !is_success(s)) {
      return s;
    }
    // An empty list has no children entry, but its state is still stored below with its owner and
    // identity, where a later lookup finds it.
    if (rope_total(next.ids) > 0) {
      scene.children.insert(parent.identity_key(), std::make_shared<SceneChildOrder>(next.ids));
    } else {
      scene.children.remove(parent.identity_key());
    }
    auto stored = pooled(pools.lists, std::optional<ChildListState>(next));
    if (!stored.ok()) return stored.error();
    if (CoreStatus s = scene_column_set(lists.list_states, parent.index, std::move(stored).value());
        !is_success(s)) {
      return s;
    }
    p.current = std::move(next);
  }
  return CoreStatus::Success;
}

// Whether any parent's list differs from the list it had before the turn,
// and which parents' lists do.
bool lists_changed(const std::unordered_map<std::uint64_t, ParentTurn>& parents,
                   std::vector<CoreId>& reordered) {
  std::vector<std::uint64_t> keys;
  keys.reserve(parents.size());
  for (const auto& [key, p] : parents) keys.push_back(key);
  // A hash map has no fixed order, so the keys are sorted to report the parents in the same order
  // for the same input. The generation is the high half of a key and sorts first.
  std::sort(keys.begin(), keys.end());
  bool changed = false;
  for (std::uint64_t key : keys) {
    const ParentTurn& p = parents.at(key);
    // The test is against the start-of-turn list, so having had a batch does not by itself make a
    // parent count as reordered.
    if (rope_total(p.current.ids) != p.base_total ||
        !splice_list_unchanged(p.current.changes, p.start.ids, p.current.ids)) {
      changed = true;
      reordered.push_back(
          CoreId{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)});
    }
  }
  return changed;
}

// The index alone is not enough: a slot taken again is live under another generation.
bool live_with(const CoreState& core, CoreId node) {
  const NodeSlot* slot = node_slot_of(core, node.index);
  return slot != nullptr && slot->state == NodeSlot::State::Live &&
         slot->generation == node.generation;
}

// Null for an index without a page, a vacant pair, or a pair held by another generation.
const HandlePair* record_of(const CoreState& core, CoreId node) {
  const HandlePair* pair = handle_pair_of(core, node.index);
  if (pair == nullptr || pair->vacant() || pair->generation != node.generation) return nullptr;
  return pair;
}

CoreStatus apply_change_record(CoreState& core, const ChangeRecord& record, std::uint64_t turn,
                               CommitPools& pools) {
  const CoreId node = record.node;
  if (!live_with(core, node)) return CoreStatus::StaleSlot;
  // Saved before any case below writes the pair. The answer decides whether the node joins the
  // touched list, from which the commit picks the nodes to rebuild.
  const auto first = save_handle_pair_change(core, node.index);
  if (!first.ok()) return first.error();
  if (first.value()) core.demand.touched.push_back(node);

  switch (record.kind) {
    // Starts the node afresh with no extras. No earlier pair is required, but one held by another
    // generation is refused.
    case 8:
      return set_handle_pair(core, node, record.primary, nullptr);
    case 9: {
      const HandlePair* pair = record_of(core, node);
      if (pair == nullptr) return CoreStatus::StaleSlot;
      // A record without a primary of its own (a node to restyle) keeps the
      // node's.
      return set_handle_pair(core, node, record.primary ? record.primary : pair->primary,
                             pair->extras);
    }
    case 11: {
      if (record_of(core, node) == nullptr) return CoreStatus::StaleSlot;
      // The pair is emptied before the slot is released, because a pair still held by this
      // generation would make a later node at the index fail as stale.
      if (CoreStatus s = write_handle_pair(core, node.index, HandlePair{}); !is_success(s))
        return s;
      return release_node_slot(core, node, node_was_published(core, node), turn);
    }
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10: {
      const HandlePair* pair = record_of(core, node);
      if (pair == nullptr) return CoreStatus::StaleSlot;
      const auto* change = downcast<StyleChangeRecord>(record.change.get());
      if (change == nullptr) return CoreStatus::InvalidPlan;
      // Extras of another type, or none at all, count as having no current handle, and the styles
      // then start from nothing.
      std::optional<ExtrasHandle> current;
      if (const auto* extras = downcast<NodeExtras>(pair->extras.get())) current = extras->handle;
      auto next = scene_delta_styles(pools.extras, current, change->change);
      if (!next.ok()) return next.error();
      std::shared_ptr<const Typed> extras;
      // When the style change yields no handle, the extras stay null and the node is stored
      // without any.
      if (std::optional<ExtrasHandle> handle = std::move(next).value())
        extras = std::make_shared<NodeExtras>(std::move(*handle));
      return set_handle_pair(core, node, pair->primary, std::move(extras));
    }
    default:
      return CoreStatus::InvalidPlan;
  }
}

// The bytes a node's published records take, roughly: none without a
// record.
std::uint64_t published_size(const std::optional<SceneNodeRecord>& record,
                             const ScenePlacement* placement) {
  if (!record) return 0;
  // A record with both extras and a placement counts 17 + 13 + 28 = 58.
  std::uint64_t size = 17;
  if (record->extras) size += 13;
  if (placement != nullptr) size += 4 + 4 * 6;
  return size;
}

// Null both for a missing entry and for one of another type.
const ScenePlacement* placement_at(const SceneDelta& scene, CoreId id) {
  const std::shared_ptr<const Typed>* found = scene.placements.find(id.identity_key());
  return found ? downcast<ScenePlacement>(found->get()) : nullptr;
}

// The node's entry in its parent's keyed list, when its state names one.
std::optional<KeyedEntryRecord> keyed_entry_of(CoreId node,
                                               const std::optional<SceneNodeRecord>& now) {
  if (!now) return std::nullopt;
  const auto* state = downcast<StoreNodeState>(now->primary.get());
  if (state == nullptr || !state->keyed_count) return std::nullopt;
  return KeyedEntryRecord{node, *state->keyed_count};
}

// The keyed-entry column follows the node; a changed count moves the
// column's node count by the difference and flips the index in its check.
CoreStatus update_keyed_entry(const CoreState& core, CoreId node,
                              const std::optional<SceneNodeRecord>& now, ChildLists& lists,
                              CommitPools& pools) {
  const std::optional<KeyedEntryRecord> next = keyed_entry_of(node, now);
  const std::optional<KeyedEntryRecord> before =
      read_record(lookup_shared_entry(core.lists.keyed_entries, node.index));
  // Two absent entries are equal too, so nodes outside keyed lists stop here without a write.
  if (next == before) return CoreStatus::Success;
  auto stored = pooled(pools.keyed, next);
  if (!stored.ok()) return stored.error();
  if (CoreStatus s = scene_column_set(lists.keyed_entries, node.index, std::move(stored).value());
      !is_success(s)) {
    return s;
  }
  // An absent entry counts as 0. An entry that changes its node but not its count is stored above
  // and leaves both totals alone.
  const std::uint32_t old_count = before ? before->count : 0;
  const std::uint32_t new_count = next ? next->count : 0;
  if (old_count != new_count) {
    lists.node_count += new_count - old_count;
    // XOR undoes itself: a second count change at the same index takes the index out of the check
    // again.
    lists.index_check ^= node.index;
  }
  return CoreStatus::Success;
}

// Builds the record the node should have now and compares it with the published one. It writes
// only on a difference, so a node that was touched but ended as it began costs nothing and is not
// reported.
CoreStatus rebuild_node(CoreState& core, CoreId node, SceneDelta& scene, ChildLists& lists,
                        CommitPools& pools, CommitResult& result) {
  std::uint64_t& pending_cost = lists.pending_cost;
  const HandlePair* pair = handle_pair_of(core, node.index);
  // A newer node holds this index: its own entry rebuilds it.
  if (pair != nullptr && !pair->vacant() && pair->generation != node.generation)
    return CoreStatus::Success;
  // Stays empty when the index has no pair or a vacant one, which is how a removal reaches the
  // columns below.
  std::optional<SceneNodeRecord> now;
  std::shared_ptr<ScenePlacement> placement;
  if (pair != nullptr && !pair->vacant()) {
    now = SceneNodeRecord{node, pair->primary, pair->extras, std::nullopt};
    // A store node's text-run attributes come from its computed style.
    if (const auto* state = downcast<StoreNodeState>(pair->primary.get())) {
      now->run = text_run_style(core.seam, node,
                                state->computed ? *state->computed : default_computed_style());
    }
    // A layout record left by an earlier node at this index fails the generation test and gives no
    // placement.
    if (const SeamLayoutRecord* layout = core.seam.record(node.index);
        layout != nullptr && layout->live() && layout->generation == node.generation) {
      placement = std::make_shared<ScenePlacement>();
      placement->id = node;
      placement->layout = layout->last_result;
    }
  }
  const std::optional<SceneNodeRecord> published =
      read_record(lookup_shared_entry(core.scene.nodes, node.index));
  // Looked up under the published identity, which can be an older generation than the node being
  // rebuilt.
  const ScenePlacement* published_placement =
      published ? placement_at(core.scene, published->id) : nullptr;
  // Two missing placements are equal. The first test also guards the second: once it holds, a
  // present placement means the published one is not null.
  const bool same_placement =
      (placement == nullptr) == (published_placement == nullptr) &&
      (placement == nullptr || placements_equal(placement->layout, published_placement->layout));
  if (now == published && same_placement) return CoreStatus::Success;
  if (node.index >= kIndexLimit) return CoreStatus::OutOfBounds;

  if (CoreStatus s = add_cost(pending_cost, published_size(now, placement.get()),
                              published_size(published, published_placement));
      !is_success(s)) {
    return s;
  }
  // The presence column is created only when a first node really differs.
  if (!scene.presence) scene.presence.emplace();
  auto presence = pooled(pools.presence,
                         now ? std::optional<ScenePresence>(ScenePresence{node}) : std::nullopt);
  if (!presence.ok()) return presence.error();
  if (CoreStatus s = scene_column_set(*scene.presence, node.index, std::move(presence).value());
      !is_success(s)) {
    return s;
  }
  auto record = pooled(pools.nodes, now);
  if (!record.ok()) return record.error();
  if (CoreStatus s = scene_column_set(scene.nodes, node.index, std::move(record).value());
      !is_success(s)) {
    return s;
  }
  if (CoreStatus s = update_keyed_entry(core, node, now, lists, pools); !is_success(s)) return s;
  // The columns are keyed by index and are overwritten in place, but placements are keyed by index
  // and generation, so the older node's entry has to be removed by its own key.
  if (published && published->id != node) scene.placements.remove(published->id.identity_key());
  if (placement) {
    scene.placements.insert(node.identity_key(), std::move(placement));
  } else {
    scene.placements.remove(node.identity_key());
  }

  // With generation 3 published and generation 4 now at the index, 3 is reported as removed and 4
  // as created, never as one changed node.
  if (!published || published->id != node) {
    if (published) result.changes.removed.push_back(published->id);
    if (now) result.changes.created.push_back(node);
  } else if (!now) {
    result.changes.removed.push_back(node);
  } else {
    // The two bits are independent, and at least one is set here because full equality returned
    // early.
    std::uint32_t bits = 0;
    if (!(*now == *published)) bits |= kChangedRecord;
    if (!same_placement) bits |= kChangedPlacement;
    result.changes.changed.push_back({node, bits});
  }
  result.changed = true;
  return CoreStatus::Success;
}

}  // namespace

// All 11 side words are compared whatever the tag is, so a difference in any of them makes the
// node count as changed.
bool placements_equal(const NodeLayoutRecord& a, const NodeLayoutRecord& b) {
  return a.side_tag == b.side_tag && std::equal(a.side_words, a.side_words + 11, b.side_words) &&
         a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.first_baseline == b.first_baseline && a.report_value == b.report_value &&
         a.placed == b.placed;
}

// Entries go after those already there and are not merged: a node changed in two turns is listed
// twice.
void append_scene_changes(SceneChangeSet& into, SceneChangeSet turn) {
  auto add = [](auto& to, auto& from) { to.insert(to.end(), from.begin(), from.end()); };
  add(into.changed, turn.changed);
  add(into.created, turn.created);
  add(into.removed, turn.removed);
  add(into.reordered_parents, turn.reordered_parents);
}

// Leaves an empty set behind, so each change is handed out once.
SceneChangeSet take_scene_changes(CoreState& core) {
  return std::exchange(core.scene_changes, SceneChangeSet{});
}

std::optional<ChildListState> lookup_list_state(const ChildLists& lists, std::uint32_t parent) {
  return read_record(lookup_shared_entry(lists.list_states, parent));
}

// Null when no page covers the index; an entry in an existing page can still be vacant, so callers
// test that too.
const HandlePair* handle_pair_of(const CoreState& core, std::uint32_t index) {
  if (index / kPage >= core.handle_pairs.size()) return nullptr;
  return &core.handle_pairs[index / kPage][index % kPage];
}

const NodeSlot* node_slot_of(const CoreState& core, std::uint32_t index) {
  if (index / kPage >= core.node_slots.pages.size()) return nullptr;
  return &core.node_slots.pages[index / kPage][index % kPage];
}

// The pair must be vacant or belong to this same generation. A different holder has to be removed
// first, which keeps a late change from overwriting a newer node.
CoreStatus set_handle_pair(CoreState& core, CoreId node, std::shared_ptr<const Typed> primary,
                           std::shared_ptr<const Typed> extras) {
  if (node.index >= kIndexLimit) return CoreStatus::OutOfBounds;
  const HandlePair* current = handle_pair_of(core, node.index);
  if (current != nullptr && !current->vacant() && current->generation != node.generation)
    return CoreStatus::StaleSlot;
  return write_handle_pair(core, node.index,
                           HandlePair{node.generation, std::move(primary), std::move(extras)});
}

// A keyed entry, when there is one, settles the answer without a look at the scene record. Both
// are read from the published state, not from this turn's delta.
bool node_was_published(const CoreState& core, CoreId node) {
  if (const auto entry = read_record(lookup_shared_entry(core.lists.keyed_entries, node.index)))
    return entry->id == node;
  const auto record = read_record(lookup_shared_entry(core.scene.nodes, node.index));
  return record.has_value() && record->id == node;
}

// Marks a slot live under the given generation and unlinks it from the free or retired list if it
// is a member. Both lists are singly linked, so the unlinking walks from the head to find the
// previous member.
CoreStatus take_node_slot(CoreState& core, std::uint32_t index, std::uint32_t generation) {
  const NodeSlot* found = node_slot_of(core, index);
  // Copied before the write below, because unlinking still needs the old state and links.
  const NodeSlot before = found != nullptr ? *found : NodeSlot{};
  NodeSlot live = before;
  live.state = NodeSlot::State::Live;
  live.generation = generation;
  // Written first, so that the undo of this write restores the list words
  // changed below.
  if (CoreStatus s = write_node_slot(core, index, live); !is_success(s)) return s;
  // An index without a page before the write cannot have been on a list.
  if (found == nullptr) return CoreStatus::Success;
  NodeSlotTable& table = core.node_slots;
  const bool retired =
      before.state == NodeSlot::State::Retired || before.state == NodeSlot::State::RetiredLast;
  if (!retired && before.state != NodeSlot::State::Free) return CoreStatus::Success;
  // The next slot of a list member, by the list's own links.
  const auto next_of = [retired](const NodeSlot& slot) -> SlotLink {
    // A retired slot keeps the turn in its value, so its next index is in the link and the end is
    // marked by the RetiredLast state. A free slot has the link as a flag and the next index in
    // its value.
    if (retired)
      return slot.state == NodeSlot::State::Retired ? SlotLink{true, slot.link} : SlotLink{};
    return {slot.link != 0, static_cast<std::uint32_t>(slot.value)};
  };
  SlotLink at = retired ? table.retired_head : table.free;
  std::optional<std::uint32_t> previous;
  // The step limit ends the walk even if the links form a loop.
  for (std::uint32_t steps = 0; at.present && at.index != index && steps < kIndexLimit; ++steps) {
    const NodeSlot* slot = node_slot_of(core, at.index);
    if (slot == nullptr) return CoreStatus::StaleSlot;
    previous = at.index;
    at = next_of(*slot);
  }
  if (!at.present || at.index != index) return CoreStatus::Success;  // on neither list
  const SlotLink next = next_of(before);
  // With a free list of 5, 9, 2, taking 9 makes 5 point at 2, while taking 5 has no previous
  // member and moves the head to 9.
  if (previous) {
    NodeSlot linked = *node_slot_of(core, *previous);
    if (retired) {
      // If the slot taken was the end of the list, the member before it becomes the new end and
      // needs the end state.
      linked.state = next.present ? NodeSlot::State::Retired : NodeSlot::State::RetiredLast;
      linked.link = next.index;
    } else {
      linked.link = next.present ? 1 : 0;
      linked.value = next.index;
    }
    if (CoreStatus s = write_node_slot(core, *previous, linked); !is_success(s)) return s;
  } else if (retired) {
    table.retired_head = next;
  } else {
    table.free = next;
  }
  // The tail moves only when the last retired member was taken; the free list has no tail.
  if (retired && !next.present)
    table.retired_tail = previous ? SlotLink{true, *previous} : SlotLink{};
  return CoreStatus::Success;
}

// Ends a live slot in one of three ways. A slot whose generation is used up becomes vacant, a
// published one joins the end of the retired list with the turn noted, and any other goes to the
// front of the free list.
CoreStatus release_node_slot(CoreState& core, CoreId node, bool published, std::uint64_t turn) {
  const NodeSlot* found = node_slot_of(core, node.index);
  if (found == nullptr || found->state != NodeSlot::State::Live ||
      found->generation != node.generation) {
    return CoreStatus::StaleSlot;
  }
  NodeSlotTable& table = core.node_slots;
  NodeSlot slot = *found;
  if (slot.pending != 0xFFFFFFFF) {
    // The cursor moves only past a slot it wrote, so that the undo of that
    // write puts it back.
    if (const NodeSlot* at_cursor = node_slot_of(core, table.cursor)) {
      NodeSlot counted = *at_cursor;
      counted.pending_count = slot.pending + 1;
      if (CoreStatus s = write_node_slot(core, table.cursor, counted); !is_success(s)) return s;
      // The local copy was made before the cursor's write. If the cursor stands on this very slot,
      // the final write would otherwise put the old count back.
      if (table.cursor == node.index) slot.pending_count = counted.pending_count;
      table.cursor += 1;
    }
  }
  // Adding one would wrap to 0 and let ids from the slot's first use match again, so the slot goes
  // on neither list.
  if (slot.generation == 0xFFFFFFFF) {
    slot.state = NodeSlot::State::Vacant;
    return write_node_slot(core, node.index, slot);
  }
  // From here on the released id no longer matches the slot.
  slot.generation += 1;
  if (published) {
    if (table.retired_tail.present) {
      const NodeSlot* tail = node_slot_of(core, table.retired_tail.index);
      if (tail == nullptr || tail->state != NodeSlot::State::RetiredLast)
        return CoreStatus::StaleSlot;
      NodeSlot linked = *tail;
      // The old tail keeps its turn and only changes its state and link, so the list stays in
      // order of release.
      linked.state = NodeSlot::State::Retired;
      linked.link = node.index;
      if (CoreStatus s = write_node_slot(core, table.retired_tail.index, linked); !is_success(s))
        return s;
    }
    slot.state = NodeSlot::State::RetiredLast;
    slot.value = turn;
    if (CoreStatus s = write_node_slot(core, node.index, slot); !is_success(s)) return s;
    // An empty list gets this node as its head too. The test reads the tail, so it must come
    // before the tail is set.
    if (!table.retired_tail.present) table.retired_head = {true, node.index};
    table.retired_tail = {true, node.index};
    return CoreStatus::Success;
  }
  slot.state = NodeSlot::State::Free;
  // With 9 at the head, releasing 4 gives slot 4 a link of 1 and a value of 9, and the head
  // becomes 4. With an empty list the link is 0 and the value is not followed.
  slot.link = table.free.present ? 1 : 0;
  slot.value = table.free.index;
  if (CoreStatus s = write_node_slot(core, node.index, slot); !is_success(s)) return s;
  table.free = {true, node.index};
  return CoreStatus::Success;
}

support::Result<CommitResult, CoreStatus> commit_turn(CoreState& core,
                                                      const DemandCheckpoint& checkpoint,
                                                      std::uint64_t turn, SceneDelta& scene,
                                                      ChildLists& lists, CommitPools& pools) {
  CommitResult result;
  std::unordered_map<std::uint64_t, ParentTurn> parents;
  // Only entries past the checkpoint's counts are handled, here and in the loops below.
  if (CoreStatus s =
          apply_batches(core, turn, checkpoint.batch_count, scene, lists, pools, parents);
      !is_success(s)) {
    return fail(s);
  }
  result.changed = lists_changed(parents, result.changes.reordered_parents);

  DemandState& demand = core.demand;
  for (std::size_t i = checkpoint.records_len; i < demand.records.size(); ++i) {
    if (CoreStatus s = apply_change_record(core, demand.records[i], turn, pools); !is_success(s))
      return fail(s);
  }

  // Read after the change records have been applied, since applying them adds to the touched list.
  std::vector<CoreId> nodes(
      demand.touched.begin() + static_cast<std::ptrdiff_t>(checkpoint.touched_len),
      demand.touched.end());
  const DeltaLog& log = demand.delta_log;
  for (std::size_t i = checkpoint.first_change_len; i < log.first_changes.size(); ++i) {
    // The entry names the record's generation before the change; the node
    // is the one the record belongs to now.
    const std::uint32_t index = log.first_changes[i].record_slot;
    const SeamLayoutRecord* record = core.seam.record(index);
    if (layout_record_changed_in_turn(log, index))
      nodes.push_back(
          {index, record != nullptr ? record->generation : log.first_changes[i].node.generation});
  }
  // A node can be both touched and re-laid-out. Each rebuild compares with the published scene,
  // which does not change here, so a second one would charge the cost and report the change twice.
  std::unordered_set<std::uint64_t> seen;
  for (CoreId node : nodes) {
    if (!seen.insert(node.identity_key()).second) continue;
    if (CoreStatus s = rebuild_node(core, node, scene, lists, pools, result); !is_success(s))
      return fail(s);
  }

  // The checkpoint length is capped so the subtraction cannot wrap: 3 emitted with a checkpoint of
  // 5 gives 0.
  const std::size_t emitted =
      demand.emitted.size() - std::min<std::size_t>(checkpoint.emitted_len, demand.emitted.size());
  // The second test catches a sum that wrapped and would pass the budget as a small number.
  if (core.outputs.size() + emitted > core.journal_budget.max_outputs ||
      core.outputs.size() + emitted < core.outputs.size()) {
    return fail(CoreStatus::AllocationRefused);
  }
  // Room is made as the last step, after everything that can be refused, so that appending this
  // many entries later needs no reallocation.
  core.outputs.reserve(core.outputs.size() + emitted);
  core.carried.reserve(core.carried.size() + demand.carried.size());
  return result;
}

}  // namespace telso
