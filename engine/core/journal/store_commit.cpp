#include "engine/core/journal/store_commit.h"

#include <algorithm>
#include <set>

#include "engine/core/journal/commit_turn.h"
#include "engine/core/journal/undo_log.h"

namespace telso {
namespace {

// The store's live node at an index, whatever its generation.
std::optional<CoreId> live_at(const CoreStoreParts& store, std::uint32_t index) {
  const StoreSlotRecord* slot = slot_record(store, index);
  if (slot == nullptr || slot->state != StoreSlotRecord::kLive) return std::nullopt;
  const CoreId id{index, slot->generation};
  if (live_node(store, id) == nullptr) return std::nullopt;
  return id;
}

// Its children in the order of its children list (the sibling links keep
// the same order); none without a list.
std::vector<CoreId> store_children(const CoreStoreParts& store, CoreId node) {
  std::vector<CoreId> out;
  OrderTreeIterator it = node_children_iterator(store, node);
  out.reserve(it.remaining());
  while (const std::optional<CoreId> child = it.next()) out.push_back(*child);
  return out;
}

std::vector<CoreId> published_children(const CoreState& core, CoreId parent) {
  std::vector<CoreId> out;
  const std::shared_ptr<const Typed>* found = core.scene.children.find(parent.identity_key());
  if (found == nullptr) return out;
  const auto* order = downcast<SceneChildOrder>(found->get());
  if (order == nullptr) return out;
  const std::uint32_t total = rope_total(order->ids);
  out.reserve(total);
  for (std::uint32_t i = 0; i < total; ++i) out.push_back(*order_tree_nth(order->ids, i));
  return out;
}

std::shared_ptr<const StoreNodeState> state_of(const CoreStoreParts& store, CoreId id,
                                               const NodeRecord& record) {
  auto state = std::make_shared<StoreNodeState>();
  state->kind = record.kind;
  state->has_parent = record.attachment == NodeAttachment::Attached;
  if (state->has_parent) state->parent = record.parent;
  if (const std::optional<TextRef> text = current_text(store, id))
    state->text = std::string(text_of(*text));
  state->value = record.value;
  state->style_entries = record.style_entries;
  state->computed = record.computed;
  if (state->has_parent) {
    if (const KeyedRecord* keyed = keyed_record(store, record.parent)) {
      if (const KeyedRowRecord* row = keyed->rows.find(id.identity_key()))
        state->keyed_count = row->count;
    }
  }
  return state;
}

// One batch that turns the published order into the store's: the positions
// between the common front and the common back are replaced.
SpliceBatch order_batch(const CoreState& core, CoreId parent, const std::vector<CoreId>& from,
                        const std::vector<CoreId>& to) {
  std::size_t front = 0;
  while (front < from.size() && front < to.size() && from[front] == to[front]) ++front;
  std::size_t back = 0;
  while (back < from.size() - front && back < to.size() - front &&
         from[from.size() - 1 - back] == to[to.size() - 1 - back]) {
    ++back;
  }
  SpliceReplace replace;
  replace.position = static_cast<std::uint32_t>(front);
  replace.remove = static_cast<std::uint32_t>(from.size() - front - back);
  replace.ids.assign(to.begin() + static_cast<std::ptrdiff_t>(front),
                     to.end() - static_cast<std::ptrdiff_t>(back));
  SpliceBatch batch;
  batch.store = core.store_identity;
  batch.base_version = core.scene.version;
  batch.identity = {parent.index, parent.generation};
  batch.operations.push_back(std::move(replace));
  return batch;
}

}  // namespace

bool StoreNodeState::same_as(const StoreNodeState& o) const {
  return kind == o.kind && parent == o.parent && has_parent == o.has_parent && text == o.text &&
         value == o.value && style_entries_equal(style_entries, o.style_entries) &&
         computed == o.computed && keyed_count == o.keyed_count;
}

CoreStatus stage_store_writes(CoreState& core, const StoreMark& since) {
  if (!core.store) return CoreStatus::Success;
  const CoreStoreParts& store = *core.store;
  std::set<std::uint32_t> indices;
  for (std::size_t i = since.touched; i < store.touched.size(); ++i) {
    const CoreId node = store.touched[i].node;
    indices.insert(node.index);
    // A child moved among its siblings may leave its parent's record as it
    // was.
    if (const NodeRecord* r = live_node(store, node);
        r && r->attachment == NodeAttachment::Attached)
      indices.insert(r->parent.index);
  }
  for (std::size_t i = since.pending; i < store.pending.size(); ++i)
    indices.insert(store.pending[i].node.index);
  // A child taken from the middle of a list leaves its parent's record as it
  // was; the splice log names the parent.
  for (std::size_t i = since.groups; i < store.splice_groups.size(); ++i)
    indices.insert(store.splice_groups[i].parent.index);

  DemandState& demand = core.demand;
  for (std::uint32_t index : indices) {
    const std::optional<CoreId> now = live_at(store, index);
    const HandlePair* pair = handle_pair_of(core, index);
    const std::optional<CoreId> published = pair != nullptr && !pair->vacant()
                                                ? std::optional(CoreId{index, pair->generation})
                                                : std::nullopt;
    if (published && now && *published != *now) {
      // The store gave the index to a new node in the same turn as it
      // removed the published one; the commit's slot can name one of them.
      return CoreStatus::StaleSlot;
    }
    if (published && !now) {
      if (const std::vector<CoreId> old = published_children(core, *published); !old.empty())
        demand.splice_batches.push_back(order_batch(core, *published, old, {}));
      demand.records.push_back({kWriteRemoval, *published, {}, {}});
      continue;
    }
    if (!now) continue;
    const NodeRecord& record = *live_node(store, *now);
    auto state = state_of(store, *now, record);
    if (!published) {
      const NodeSlot* slot = node_slot_of(core, index);
      if (slot == nullptr || slot->state != NodeSlot::State::Live ||
          slot->generation != now->generation) {
        if (CoreStatus s = take_node_slot(core, index, now->generation); !is_success(s)) return s;
      }
      demand.records.push_back({kWriteCreated, *now, state, {}});
    } else {
      const auto* current = downcast<StoreNodeState>(pair->primary.get());
      if (current == nullptr || !current->same_as(*state))
        demand.records.push_back({kWriteText, *now, state, {}});
    }
    const std::vector<CoreId> old =
        published ? published_children(core, *now) : std::vector<CoreId>{};
    const std::vector<CoreId> children = store_children(store, *now);
    if (old != children) demand.splice_batches.push_back(order_batch(core, *now, old, children));
  }
  return CoreStatus::Success;
}

void CoreStoreJournal::mark() {
  if (core_.store) mark_ = store_mark(*core_.store);
  rolled_back_ = false;
}

void CoreStoreJournal::roll_back() {
  if (core_.store && mark_) store_roll_back(*core_.store, *mark_);
  rolled_back_ = true;
}

void CoreStoreJournal::end_turn() {
  // A turn that was not rolled back has committed: its lists are done with.
  if (core_.store && mark_ && !rolled_back_) store_end_committed_turn(*core_.store);
  mark_.reset();
  rolled_back_ = false;
}

CoreStatus CoreStoreJournal::stage_writes(CoreState& core) {
  if (const CoreStatus s = stage_store_writes(core, mark_.value_or(StoreMark{})); !is_success(s))
    return s;
  // The slots this turn retired become reusable once it has committed; a
  // commit that fails after this undoes the step with the turn.
  return core.store ? advance_store_epoch(*core.store) : CoreStatus::Success;
}

std::unique_ptr<CoreTransaction> make_core_turn_steps(CoreState& core) {
  return std::make_unique<CoreTurnSteps>(core, std::make_unique<CoreStoreJournal>(core));
}

}  // namespace telso
