/*
 * Inserts, moves and removes nodes of the layout tree while keeping ancestor totals, turn stamps,
 * observed child ranges and the dirty list in step with it. A structural edit first drains the
 * pending removal, then opens a turn, changes the child runs, carries the node's totals into or
 * out of its ancestors and marks the touched nodes dirty. While a session is recording it also
 * pushes an undo entry with the old values, which must be read before they are overwritten.
 * Removal is split: remove_node unlinks the node and parks a record, and finish_removal_step
 * detaches the children in batches.
 */
#include "layout/tree/layout_store.h"

#include <cmath>
#include <limits>
#include <utility>

#include "layout/api/layout_style_eq.h"
#include "layout/tree/child_runs.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/layout_pass.h"
#include "layout/tree/leaf_solver.h"
#include "layout/tree/length.h"
#include "layout/tree/retired_objects.h"
#include "layout/tree/store_steps.h"
#include "layout/tree/style_analysis.h"
#include "support/check.h"

namespace telso {

namespace {
// As the end of an observed range, means "to the end of the children, however many there are".
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
}  // namespace

namespace store_steps {

ExtraCounts extra_of(const MeasurePolicy& p) {
  return ExtraCounts{p.full_layout_reasons, p.has_special_sizing ? 1u : 0u, 0};
}

// Clears the simple_inline flags, which describe a single node, so that carry_totals does not add
// them into ancestor sums.
ExtraCounts summed(ExtraCounts e) {
  e.simple_inline = 0;
  return e;
}

// Returns a borrowed pointer; the measurer store keeps the ownership. An anonymous key yields
// null, so own_counts passes the owner key to reach the owner's measurer.
MeasuredLeaf* measurer_of(const NodeTable& table, NodeKey key, const LayoutNode& n) {
  if (!n.has_measurer || !table.measurers || key.is_anonymous()) return nullptr;
  return table.measurers->get(key.index, key.generation).get();
}

// The summary comes first because the measure policy takes it as input. The node is passed in
// directly, since insert_node calls this while the table slot is still empty.
OwnCounts own_counts(const NodeTable& table, NodeKey key, const LayoutNode& n) {
  const NodeKey owner = key.owner();
  OwnCounts c;
  c.summary = node_summary(*n.style, *n.leaf, n.has_measurer, owner, table.calc);
  c.extra = extra_of(node_measure_policy(*n.style, *n.leaf, table.calc, c.summary,
                                         n.text != nullptr, measurer_of(table, owner, n)));
  return c;
}

// A node with a measurer gets no simple-inline flags. has_measurer must therefore be up to date
// before the call, as set_leaf_measurer arranges.
void refresh_simple_inline(const NodeTable& table, NodeKey key, LayoutNode& n) {
  if (n.has_measurer) {
    n.extra_counts.simple_inline = 0;
    return;
  }
  const StyleSummary s = node_summary(*n.style, *n.leaf, false, key.owner(), table.calc);
  n.extra_counts.simple_inline = simple_inline_flags(
      *n.style, *n.leaf, table.calc, s[StyleSummary::kInlinePercent], s[StyleSummary::kInlineCalc]);
}

// Equal counts build a part whose first field is false, meaning there is nothing to carry. The
// unlimited budget makes the walk finish within this call instead of being resumed later.
void propagate_refusal_from(NodeTable& table, NodeKey start, NodeKey child, std::int32_t old_count,
                            std::int32_t new_count, PropagationRecord::BitOp bit) {
  PropagationRecord::Refusal part{old_count != new_count, start, child, bit, old_count, new_count};
  std::uint64_t budget = kUnlimitedBudget;
  propagate_refusal_count(part, table, budget);
}

void propagate_contribution_from(NodeTable& table, NodeKey start, MeasuredCounts old_pair,
                                 MeasuredCounts new_pair) {
  PropagationRecord::Contribution part{old_pair != new_pair, start, old_pair, new_pair};
  std::uint64_t budget = kUnlimitedBudget;
  propagate_contribution(part, table, budget);
}

// Appends the ancestors from nearest to root, leaving out the node itself. For an anonymous key
// the walk starts at its owner, which is included.
void add_ancestors(const NodeTable& table, NodeKey key, std::vector<NodeKey>& changed) {
  std::optional<NodeKey> at = table.live(key).parent;
  if (key.is_anonymous()) at = key.owner();
  while (at) {
    changed.push_back(*at);
    at = table.live(*at).parent;
  }
}

// The parent whose admission bit stands for the node: the owner for an
// anonymous child.
std::optional<NodeKey> parent_for(const NodeTable& table, NodeKey key) {
  if (key.is_anonymous()) return key.owner();
  return table.live(key).parent;
}

void propagate_admission_change(NodeTable& table, NodeKey node, std::uint32_t w0,
                                std::uint32_t w1) {
  const auto parent = parent_for(table, node);
  if (!parent || w0 == w1) return;
  using BitOp = PropagationRecord::BitOp;
  // The bit follows whether the weight is zero, and the count follows its size: 0 to 3 sets the
  // bit, 3 to 0 clears it, and 2 to 5 changes the count alone.
  const BitOp bit = (w0 == 0) ? BitOp::Set : (w1 == 0 ? BitOp::Clear : BitOp::None);
  propagate_refusal_from(table, *parent, node.owner(), static_cast<std::int32_t>(w0),
                         static_cast<std::int32_t>(w1), bit);
}

// Carries a node's whole counters into (attach) or out of (detach) the
// ancestors starting at `parent`.
void carry_totals(LayoutStore& store, NodeKey node, NodeKey parent, bool attach,
                  std::vector<NodeKey>& changed) {
  // The node must still be live in the table, since its weight and counters are read here. With
  // weight 2, attaching carries 0 to 2 and detaching 2 to 0. The admission bit is left alone
  // (None): insert_node, for one, sets it before calling.
  NodeTable& table = store.table;
  const LayoutNode& n = table.live(node);
  const auto w = static_cast<std::int32_t>(admission_weight(table, node));
  propagate_refusal_from(table, parent, node, attach ? 0 : w, attach ? w : 0,
                         PropagationRecord::BitOp::None);
  const MeasuredCounts pair = node_contribution(n);
  propagate_contribution_from(table, parent, attach ? MeasuredCounts{} : pair,
                              attach ? pair : MeasuredCounts{});
  const StyleSummary s = n.summary;
  const ExtraCounts e = summed(n.extra_counts);
  if (attach) {
    propagate_summary_change(table, parent, {}, {}, s, e, changed);
  } else {
    propagate_summary_change(table, parent, s, e, {}, {}, changed);
  }
}

// The range is half-open and can grow but not shrink: [3, 5) widened by [1, 4) becomes [1, 5).
// Once the end is open it stays open, because no position exceeds kAllOnes. A parent without a
// record is not being observed, so nothing is noted.
void widen_observation(LayoutStore& store, NodeKey parent, std::uint64_t first, std::uint64_t end) {
  if (!store.observations) return;
  ObservationRecord* r = store.observations->get(parent);
  if (r == nullptr) return;
  r->first = std::min(r->first, first);
  r->end = end == kAllOnes ? kAllOnes : std::max(r->end, end);
}

void widen_at(LayoutStore& store, NodeKey parent, std::uint64_t position) {
  if (!store.observations || store.observations->is_empty()) return;
  widen_observation(store, parent, position, position + 1);
}

// The index test alone is not enough, because a slot below the watermark can be freed and reused
// within the session. With a watermark of 10, a new node in slot 4 passes the index test but is
// found in new_nodes, so the answer is false.
bool recorded_before_session(const LayoutStore& store, NodeKey key) {
  return store.recording && key.index < store.node_watermark &&
         !store.sets.new_nodes.contains(key.owner());
}

}  // namespace store_steps

using namespace store_steps;

// The set guards the list, so a key already marked is not queued a second time.
void LayoutStore::mark_dirty(NodeKey key) {
  if (sets.dirty.insert(key)) dirty_list.push(key);
}

// Returns the first refusal found, so the order of the tests decides which reason is reported.
// Display 1 is accepted before anything else is looked at. A text_class of 255, which insert_node
// passes for a node that has no text yet, satisfies the writing-mode test for display 14 whatever
// the text mode.
std::optional<LayoutRefusal> check_node_support(const LayoutStyle& style, const LeafRecord& leaf,
                                                std::uint8_t text_class) {
  const std::uint8_t d = style.display;
  if (d == 1) return std::nullopt;
  if (style.writing_mode > 2) {
    const bool allowed =
        d == 14 &&
        (text_class == 255 || ((leaf.text_mode == 0 || leaf.text_mode == 1) && text_class <= 1) ||
         (leaf.text_mode == 4 && text_class == 0));
    if (!allowed) return LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode);
  }
  if (leaf.leaf_class) {
    // The style's direction counts for displays 2, 3 and 4; other displays pass 2 in its place.
    const std::uint8_t direction = (d == 2 || d == 3 || d == 4) ? style.direction : 2;
    if (auto name = leaf.leaf_class->required_solver(direction, style.writing_mode, 0)) {
      return LayoutRefusal::unlinked_solver(*name);
    }
  }
  for (const StyleLength* l : {&style.width, &style.height, &style.min_width, &style.min_height,
                               &style.max_width, &style.max_height}) {
    if (l->tag != StyleLength::Tag::Keyword) continue;
    // Display 14 refuses a size keyword of whatever kind, while other displays refuse just
    // Content. The flex basis below is stricter: a keyword there is refused for whatever display
    // reaches it.
    if (d == 14 || l->keyword == SizeKeyword::Content) {
      return LayoutRefusal::unlinked_solver(size_keyword_text(l->keyword));
    }
  }
  if (style.flex_basis.tag == StyleLength::Tag::Keyword) {
    return LayoutRefusal::unlinked_solver(size_keyword_text(style.flex_basis.keyword));
  }
  return std::nullopt;
}

// When one axis is 0 and the other scrolls, the 0 becomes 4: {0, 1} turns into {4, 1}, while {0,
// 0} stays. The style may be shared, so a change goes into a copy; an unchanged style is returned
// as the same object.
std::shared_ptr<const LayoutStyle> normalise_overflow(std::shared_ptr<const LayoutStyle> style) {
  const auto scrolls = [](std::uint8_t b) { return b == 1 || b == 3 || b == 4; };
  auto o = style->overflow;
  if (o[0] == 0 && scrolls(o[1])) {
    o[0] = 4;
  } else if (o[1] == 0 && scrolls(o[0])) {
    o[1] = 4;
  } else {
    return style;
  }
  auto copy = std::make_shared<LayoutStyle>(clone_layout_style(*style));
  copy->overflow = o;
  return copy;
}

// Several edits share one turn until new_turn is set, and repeated calls in between do nothing.
// The counter is checked before it is raised, since a wrapped value would make old changed_turn
// stamps look current.
void open_turn(LayoutStore& store) {
  if (store.turn_open && !store.new_turn) return;
  support::expect(store.table.turn != std::numeric_limits<std::uint64_t>::max(),
                  "turn counter exhausted");
  ++store.table.turn;
  store.turn_open = true;
  store.new_turn = false;
}

void dispose_observation_record(LayoutStore& store, NodeKey key) {
  if (!store.observations) return;
  auto record = store.observations->remove(key);
  if (!record) return;
  // A large set is freed by the drain, one value per step.
  if (record->values.size() <= 8) return;
  RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::Object, 0);
  r.object = std::make_unique<RetiredOrdered<std::set<std::uint64_t>>>(std::move(record->values));
  retire_push(*store.pages, std::move(r));
}

void evict_node_cache(LayoutStore& store, NodeKey key) {
  if (store.leaf_cache) store.leaf_cache->erase(key);
}

// finish_removal_step calls this when no session is recording; otherwise the key goes to
// removed_this_session and the caches stay for now. A slot with context_kind 255 holds no space or
// fragment to give back.
void release_node_caches(LayoutStore& store, NodeKey key) {
  store.pages->borrow_mut()->node_records.take(node_map_key(key));
  store.node_cache.evict(*store.pages, key);
  store.logs.drop(key);
  evict_node_cache(store, key);
  if (std::optional<LayoutSlot> slot = store.layout_slots.take(node_map_key(key))) {
    if (slot->context_kind != 255) {
      auto state = store.pages->borrow_mut();
      release_space(*state, slot->space);
      release_fragment(*state, slot->fragment);
    }
  }
}

namespace {

// Stands in for both solvers until real ones are linked: a question is answered with a refusal
// naming its context, so layout reports the gap instead of calling an empty link.
support::Result<std::unique_ptr<Solver>, LayoutRefusal> unlinked(const SolverQuestion& q) {
  return support::Err{
      LayoutRefusal::unlinked_solver(SolverLinks::kNames[static_cast<std::size_t>(q.context)])};
}

}  // namespace

LayoutStore::LayoutStore()
    : pages(PageStore::create()),
      links(SolverLinks::with(unlinked, unlinked)),
      cell(std::make_unique<StoreCell>(*this)),
      leaf_cache(std::make_unique<LeafMeasureCache>()) {
  // Points into this same object, so a store must stay at the address where it was built.
  answer_logs = &logs;
}

LayoutStore::~LayoutStore() = default;

// Pushes no undo entry, unlike touch_node; the old stamp is lost unless the caller has recorded
// it.
void stamp_changed_turn(LayoutStore& store, NodeKey key) {
  store.table.live(key).changed_turn = store.table.turn;
  store.table.note_change(key);
}

void touch_node(LayoutStore& store, NodeKey key) {
  LayoutNode& n = store.table.live(key);
  // A second touch in the same turn ends here, so the undo log gets the stamp from before the turn
  // and not one made during it.
  if (n.changed_turn == store.table.turn) return;
  if (store.recording) store.undo_log.push(TurnStamp{key.owner(), n.changed_turn});
  n.changed_turn = store.table.turn;
  store.table.note_change(key);
}

// Must run before the node is changed, since it copies the current state. Nodes made during the
// session are skipped, as they have no earlier state to return to. With with_parent, the parent's
// stamp is saved too, for edits that will also restamp the parent.
void save_for_rollback(LayoutStore& store, NodeKey key, bool with_parent) {
  if (!recorded_before_session(store, key)) return;
  const NodeKey owner = key.owner();
  bool measurer_saved = false;
  if (store.table.measurers) {
    measurer_saved = store.table.measurers->save(owner.index, owner.generation);
  }
  const LayoutNode& n = store.table.live(key);
  auto state = std::make_unique<SavedNodeState>(SavedNodeState{
      n.refusal, n.style, n.leaf, n.text, n.changed_turn, n.style_turn, n.tag, measurer_saved});
  NodeSaved entry;
  entry.state = std::move(state);
  entry.key = owner;
  if (with_parent) {
    entry.parent = parent_for(store.table, key);
    if (entry.parent) entry.parent_turn = store.table.live(*entry.parent).changed_turn;
  }
  store.undo_log.push(std::move(entry));
}

NodeKey insert_node(LayoutStore& store, std::optional<NodeKey> parent,
                    std::shared_ptr<const LayoutStyle> style) {
  NodeTable& table = store.table;
  // An unfinished removal is logged only once it finishes; its freed slot
  // must not be taken first, or roll-back would meet the two entries in the
  // wrong order.
  while (!finish_removal_step(store)) {
  }
  open_turn(store);
  std::uint64_t parent_turn = 0;
  if (parent) {
    support::expect(!parent->is_anonymous(), "a parent is a plain node key");
    const LayoutNode& p = table.live(*parent);
    parent_turn = p.changed_turn;
    // The child count is read before the append, so it is the new child's position: with three
    // children the range widens from 3 onwards.
    widen_observation(store, *parent, p.children.size(), kAllOnes);
  }
  style = normalise_overflow(std::move(style));
  auto node = std::make_unique<LayoutNode>();
  node->style = std::move(style);
  node->leaf = table.default_leaf;
  node->changed_turn = table.turn;
  node->style_turn = table.turn;
  node->refusal = check_node_support(*node->style, *node->leaf, 255);
  node->refusal_count = node->refusal ? 1 : 0;
  node->parent = parent;

  bool appended = false;
  std::uint32_t index = 0;
  if (!table.free_slots.empty()) {
    // Takes the slot freed last. remove_node has already raised its generation, so keys to the
    // former node do not match the new one.
    index = table.free_slots.back();
    table.free_slots.pop_back();
  } else {
    support::expect(table.nodes.size() < std::numeric_limits<std::uint32_t>::max(),
                    "node table exhausted");
    index = static_cast<std::uint32_t>(table.nodes.size());
    table.nodes.push_back({0, nullptr});
    appended = true;
  }
  const NodeKey key{index, table.nodes[index].generation};
  const OwnCounts own = own_counts(table, key, *node);
  node->summary = own.summary;
  node->extra_counts = own.extra;
  table.nodes[index].node = std::move(node);
  refresh_simple_inline(table, key, *table.nodes[index].node);

  std::vector<NodeKey> changed;
  if (parent) {
    append_child_run(table, *parent, key);
    LayoutNode& p = table.live(*parent);
    // The new child sits in the last position after the append. Its bit is set here because
    // carry_totals, called next, moves counts without touching bits.
    set_admission_bit(p, p.children.size() - 1, admission_weight(table, key) != 0);
    carry_totals(store, key, *parent, true, changed);
    table.live(*parent).changed_turn = table.turn;
  }
  table.note_change(key);
  ++table.changes;
  if (store.recording) {
    // Needed for reused slots below the watermark; an index at or above it already fails the test
    // in recorded_before_session.
    if (!appended && index < store.node_watermark) store.sets.new_nodes.insert(key);
    store.undo_log.push(NodeInserted{parent, parent_turn, key, appended});
  }
  store.mark_dirty(key);
  if (parent) store.mark_dirty(*parent);
  store.mark_dirty(changed);
  return key;
}

NodeKey insert_node_with_style(LayoutStore& store, std::optional<NodeKey> parent,
                               LayoutStyle style) {
  return insert_node(store, parent, std::make_shared<const LayoutStyle>(std::move(style)));
}

// Works for a root, for a child changing parents and for a reorder under one parent. With four
// children the valid indexes are 0 to 3 for a reorder, but 0 to 4 when the node comes from
// elsewhere, as it may then go past the last child.
void move_node(LayoutStore& store, NodeKey node, NodeKey parent, std::uint32_t index) {
  NodeTable& table = store.table;
  support::expect(!node.is_anonymous() && !parent.is_anonymous(), "moved keys are plain keys");
  while (!finish_removal_step(store)) {
  }
  open_turn(store);
  const std::optional<NodeKey> current = table.live(node).parent;
  const std::optional<std::uint32_t> p = node_child_index(table, node);
  const bool same_parent = current && *current == parent;
  if (current && p) {
    if (same_parent) {
      // A reorder shifts just the positions between the old and new place: moving from 5 to 2
      // widens [2, 6). Leaving for another parent shifts the siblings after it, so that range is
      // open-ended.
      widen_observation(store, *current, std::min<std::uint64_t>(*p, index),
                        std::max<std::uint64_t>(*p, index) + 1);
    } else {
      widen_observation(store, *current, *p, kAllOnes);
    }
  }
  std::uint64_t old_parent_turn = 0;
  if (!same_parent) {
    widen_observation(store, parent, index, kAllOnes);
    if (current) old_parent_turn = table.live(*current).changed_turn;
  }
  // A root placed under a parent is no longer shown on its own.
  if (!current && store.layout_slots.find(node_map_key(node))) {
    // The slot is saved for roll-back before it is taken, and the fragment is queued while the
    // slot's hold on it still stands; the releases come last.
    save_layout_slot(store, node);
    const LayoutSlot taken = *store.layout_slots.take(node_map_key(node));
    if (taken.context_kind != 255) {
      queue_fragment_release(store, taken.fragment);
      auto state = store.pages->borrow_mut();
      release_space(*state, taken.space);
      release_fragment(*state, taken.fragment);
    }
  }
  const LayoutNode& target = table.live(parent);
  if (store.recording) {
    // Logged before the runs and stamps change, so the entry holds the old position and both
    // parents' old turns.
    store.undo_log.push(NodeMoved{p.has_value(), p.value_or(0), current.has_value(),
                                  current ? table.live(*current).changed_turn : old_parent_turn,
                                  node, parent, target.changed_turn, current});
  }
  // The walk starts at the new parent itself, so placing a node under itself is caught as well as
  // under a descendant.
  for (std::optional<NodeKey> at = parent; at; at = table.live(*at).parent) {
    support::expect(*at != node, "cycle in layout tree");
  }
  const auto n = static_cast<std::uint32_t>(target.children.size());
  support::expect(same_parent ? index < n : index <= n,
                  "move position within the new parent's children");
  std::vector<NodeKey> changed;
  if (same_parent) {
    // Ancestor totals are sums and do not depend on child order, so a reorder carries nothing.
    move_child_run(table, parent, node, index);
  } else {
    if (current) {
      // Totals leave the old ancestors before they enter the new ones. An ancestor common to both
      // sides gets both steps, which cancel out in its sums.
      remove_child_run(table, *current, node);
      carry_totals(store, node, *current, false, changed);
      table.live(*current).changed_turn = table.turn;
      table.note_change(*current);
    }
    table.live(node).parent = parent;
    insert_child_run(table, parent, index, node);
    carry_totals(store, node, parent, true, changed);
  }
  table.live(parent).changed_turn = table.turn;
  table.note_change(parent);
  ++table.changes;
  store.mark_dirty(parent);
  if (current && *current != parent) store.mark_dirty(*current);
  store.mark_dirty(changed);
}

// Handles up to 64 children per call and returns true once no removal is pending. The length of
// the detached list is the resume point: 150 children take three calls, reaching 64, 128 and 150,
// and the third returns true. Edits that need it finished loop until then.
bool finish_removal_step(LayoutStore& store) {
  std::unique_ptr<RemovalRecord> removal = std::move(store.pending_removal);
  if (!removal) return true;
  NodeTable& table = store.table;
  const std::size_t i = removal->detached.size();
  const std::size_t n = removal->node->children.size();
  support::expect(i <= n, "a detach list no longer than the children");
  if (i < n) {
    const std::size_t end = std::min(n, i + 64);
    for (std::size_t k = i; k < end; ++k) {
      const NodeKey child = removal->node->children[k];
      LayoutNode& c = table.live(child);
      // Keeps the child's stamp and run fields as they were, before the lines below cut it loose
      // as a root of its own.
      removal->detached.push_back(
          {child, c.changed_turn, c.run_anchor, c.run_length, c.run_offset});
      c.parent.reset();
      c.changed_turn = table.turn;
      table.note_change(child);
    }
    for (std::size_t k = i; k < end; ++k) store.mark_dirty(removal->node->children[k]);
    if (end < n) {
      store.pending_removal = std::move(removal);
      return false;
    }
  }
  // Taken out first, because the record may move into the undo log below. The key is likewise read
  // before that move. Without recording, the record and the node it owns are freed on return.
  std::vector<NodeKey> changed = std::move(removal->changed);
  if (store.recording) {
    store.removed_this_session.push_back(removal->key);
    store.undo_log.push(NodeRemoved{std::move(removal)});
  } else {
    release_node_caches(store, removal->key);
  }
  store.mark_dirty(changed);
  return true;
}

// Unlinks the node at once but leaves its children to finish_removal_step, so the cost here does
// not include detaching them. Until that is done the children still name the removed node as
// parent.
void remove_node(LayoutStore& store, NodeKey node) {
  NodeTable& table = store.table;
  support::expect(!node.is_anonymous(), "a removed key is a plain key");
  // Children of an unfinished removal would keep naming a freed node.
  while (!finish_removal_step(store)) {
  }
  open_turn(store);
  const bool recording = store.recording;
  auto removal = std::make_unique<RemovalRecord>();
  removal->key = node;
  const std::optional<NodeKey> parent = table.live(node).parent;
  const std::optional<std::uint32_t> p = node_child_index(table, node);
  removal->old_parent = parent;
  removal->position_found = p.has_value();
  removal->position = p.value_or(0);
  if (parent) {
    removal->parent_present = true;
    removal->parent_turn = table.live(*parent).changed_turn;
    remove_child_run(table, *parent, node);
    // Needs the node in its slot, so it comes before the slot is emptied below. The ancestors
    // gathered in the record are marked dirty when the removal finishes; the parent is marked in
    // this call.
    carry_totals(store, node, *parent, false, removal->changed);
    table.live(*parent).changed_turn = table.turn;
    table.note_change(*parent);
    table.live(node).parent.reset();
  }
  if (table.measurers) {
    // Saved while recording so that roll-back can restore it; the entry is then cleared in either
    // case.
    if (recording) removal->measurer_saved = table.measurers->save(node.index, node.generation);
    table.measurers->set(node.index, node.generation, nullptr);
  }
  NodeTable::Slot& slot = table.nodes[node.index];
  removal->node = std::move(slot.node);
  // The generation shares its value with the anonymous bit, so it must stay below it. Raising it
  // makes existing keys to this slot stale.
  support::expect(slot.generation + 1 < NodeKey::kAnonymousBit, "node generation exhausted");
  ++slot.generation;
  // The link was cleared above while the node was in the table; the parked node gets it back as
  // part of its old state.
  removal->node->parent = parent;
  table.free_slots.push_back(node.index);
  if (table.removed_keys) table.removed_keys->push_back(node);
  ++table.changes;
  dispose_observation_record(store, node);
  // A removed root's tree is walked for the notes while its slot, kept
  // until the session ends, still holds it.
  if (!parent) {
    if (const LayoutSlot* slot = store.layout_slots.find(node_map_key(node));
        slot && slot->context_kind != 255)
      queue_fragment_release(store, slot->fragment);
  }
  // The position was read before the unlinking; siblings after it have moved down by one, hence
  // the open end.
  if (parent && p) widen_observation(store, *parent, *p, kAllOnes);
  if (parent) store.mark_dirty(*parent);
  // Room for the children up front, so that later batches do not reallocate the list.
  removal->detached.reserve(removal->node->children.size());
  store.pending_removal = std::move(removal);
}

// Returns true when the node had a measurer both before and after, or neither, and false when one
// appeared or went away. The same pointer again changes nothing, not even the turn stamp. It opens
// no turn and logs no undo entry itself.
bool set_leaf_measurer(LayoutStore& store, NodeKey node, std::shared_ptr<MeasuredLeaf> measurer) {
  NodeTable& table = store.table;
  support::expect(table.is_live(node), "measured leaf requires a live node");
  const NodeKey owner = node.owner();
  std::shared_ptr<MeasuredLeaf> old =
      table.measurers ? table.measurers->get(owner.index, owner.generation) : nullptr;
  if (old == measurer) return true;
  const std::uint8_t old_class = old ? old->measure_class() : 2;
  const std::uint8_t new_class = measurer ? measurer->measure_class() : 2;
  if (!table.measurers) table.measurers = std::make_unique<MeasuredLeafStore>();
  const bool old_present = old != nullptr;
  // Read before the pointer is moved into the store, after which it would be null.
  const bool new_present = measurer != nullptr;
  table.measurers->set(owner.index, owner.generation, std::move(measurer));
  LayoutNode& n = table.live(node);
  n.has_measurer = new_present;
  refresh_simple_inline(table, node, n);
  const bool presence_changed = old_present != new_present;
  if (presence_changed || old_class != new_class) ++table.changes;
  // A missing measurer counts as class 2, whose low bit is clear too, so presence has to be tested
  // as well.
  const bool old_first = old_present && (old_class & 1) == 0;
  const bool new_first = new_present && (new_class & 1) == 0;
  if (presence_changed || old_first != new_first) {
    // The walk starts at the owner, so the node's own totals change along with its ancestors'. A
    // first measurer of class 0 carries 0 to 1 in both fields; replacing class 0 by class 1 keeps
    // kMeasured at 1 and takes full_layout_reasons from 1 to 0. Replacing class 0 by class 2
    // raises table.changes but carries nothing.
    PropagationRecord::Totals part;
    part.active = true;
    part.ancestor = owner;
    part.old_summary[StyleSummary::kMeasured] = old_present ? 1 : 0;
    part.new_summary[StyleSummary::kMeasured] = new_present ? 1 : 0;
    part.old_extra.full_layout_reasons = old_first ? 1 : 0;
    part.new_extra.full_layout_reasons = new_first ? 1 : 0;
    std::uint64_t budget = kUnlimitedBudget;
    propagate_totals(part, table, budget);
  }
  support::expect(table.is_live(node), "removed node");
  table.live(node).changed_turn = table.turn;
  table.note_change(node);
  return !presence_changed;
}

}  // namespace telso
