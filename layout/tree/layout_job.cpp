/*
 * Runs an incremental layout as a resumable job: poll works until the step budget is spent,
 * returns nothing, and picks up at the saved stage when called again. Changed roots are marked
 * dirty, dirty nodes go into a heap keyed by depth, and the body takes them out one at a time. A
 * root is laid out afresh; another node has its logged answers asked again, and if they come out
 * equal the change stops there, otherwise its asker or parent is queued. Fragments and spaces are
 * reference counted, and overwritten store state is first put in the undo log while the store is
 * recording.
 */
#include "layout/tree/layout_job.h"

#include <algorithm>
#include <utility>

#include "layout/tree/child_runs.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/space_interner.h"
#include "layout/tree/store_steps.h"
#include "support/check.h"

namespace telso {

namespace {

// A refused step charges nothing, so callers leave their state as it was and ask for the same unit
// again on the next poll.
bool take(StepBudget& budget) {
  if (budget.exhausted()) return false;
  budget.charge();
  return true;
}

// A slot with context kind 255 gives up no references; RootPass likewise reads no previous
// fragment from such a slot.
void release_slot_references(LayoutStore& store, const LayoutSlot& slot) {
  if (slot.context_kind == 255) return;
  auto state = store.pages->borrow_mut();
  release_space(*state, slot.space);
  release_fragment(*state, slot.fragment);
}

// For a key that is not anonymous the node must be live, since its parent is read from the table.
// An anonymous key carries its parent in itself.
std::optional<NodeKey> tree_parent(const NodeTable& table, NodeKey key) {
  if (key.is_anonymous()) return key.owner();
  return table.live(key).parent;
}

}  // namespace

// Climbs one parent at a time and returns the number of parents passed. The position and count
// live in the walk, so it can stop between polls.
std::optional<std::uint64_t> DepthWalk::step(const NodeTable& table, StepBudget& budget) {
  for (;;) {
    std::optional<NodeKey> next;
    if (at_.is_anonymous()) {
      next = at_.owner();
    } else {
      support::expect(table.is_live(at_), "removed node");
      next = table.live(at_).parent;
    }
    if (!next) return count_;
    // Charged before moving, so a refusal leaves count_ at 63 and the next call asks for the same
    // unit. A node 100 levels down costs one unit; one 63 levels down returns above without
    // paying.
    if (count_ % 64 == 63 && !take(budget)) return std::nullopt;
    at_ = *next;
    ++count_;
  }
}

// Only the first save of a node while recording reaches the undo log, so the entry from before the
// changes is the one kept. An empty entry records that the node had none.
void save_dependents_entry(LayoutStore& store, NodeKey node) {
  if (!store.recording || !store.sets.dependents_saved.insert(node)) return;
  DependentsSaved saved{node, std::nullopt};
  if (const DependentsEntry* e = store.dependents.find(node)) {
    saved.entry = *e;
    // The undo record needs its own reference, as the live entry's reference may be released while
    // the record still names the fragment.
    if (e->fragment) retain_fragment(*store.pages->borrow_mut(), *e->fragment);
  }
  store.undo_log.push(std::move(saved));
}

// Goes through the keys and removes the dependents entry of each one that has any. A unit is paid
// at every 32nd position, so 70 keys cost units at 0, 32 and 64, plus one for each release step
// after a key's first. Returning false means the budget ran out, and the next call resumes at the
// same key.
bool DependentsWalk::step(LayoutStore& store, StepBudget& budget) {
  while (next_ < keys_.size()) {
    const NodeKey key = keys_[next_];
    if (!releasing_) {
      if (next_ % 32 == 0 && !unit_taken_) {
        if (!take(budget)) return false;
        unit_taken_ = true;
      }
      if (store.dependents.find(key) == nullptr) {
        ++next_;
        unit_taken_ = false;
        continue;
      }
      // Saved before the first release step, and skipped on resumption because releasing_ is then
      // set.
      save_dependents_entry(store, key);
      releasing_ = true;
      first_release_ = true;
    }
    for (;;) {
      // The first step of a key is free. On a refusal releasing_ stays true, so the next call goes
      // on with this key's steps.
      if (!first_release_ && !take(budget)) return false;
      first_release_ = false;
      if (store.dependents.release_step(key)) break;
    }
    store.dependents.take_entry(*store.pages, key);
    releasing_ = false;
    unit_taken_ = false;
    ++next_;
  }
  keys_.clear();
  return true;
}

// Works like save_dependents_entry, for layout slots: the first save wins, an absent slot is
// recorded as empty, and the record holds its own references to the space and the fragment.
void save_layout_slot(LayoutStore& store, NodeKey node) {
  if (!store.recording || !store.sets.placements_saved.insert(node)) return;
  PlacementSaved saved{node, std::nullopt};
  if (const LayoutSlot* slot = store.layout_slots.find(node_map_key(node))) {
    saved.slot = *slot;
    auto state = store.pages->borrow_mut();
    retain_space(*state, slot->space);
    retain_fragment(*state, slot->fragment);
  }
  store.undo_log.push(std::move(saved));
}

// Writes the slot, or removes it when given none, and hands back what was there. Reference counts
// are not touched, so the caller gives up the old slot's references, as RootDependents does.
std::optional<LayoutSlot> set_layout_slot(LayoutStore& store, NodeKey node,
                                          std::optional<LayoutSlot> slot) {
  if (!slot) return store.layout_slots.take(node_map_key(node));
  return store.layout_slots.write(node_map_key(node), *slot);
}

LayoutJob::LayoutJob(LayoutStore& store, std::span<const LayoutRoot> roots, StepBudget& budget)
    : store_(store), roots_(roots), budget_(budget) {}

// Dropping a job midway gives back the references it still holds and the heap storage it borrowed,
// then tells the store that no job runs and that a new turn is due.
LayoutJob::~LayoutJob() {
  if (stage_ != Stage::Finished && stage_ != Stage::Start) {
    drop_reasked();
    // The job owns a reference to the new root fragment from the end of RootPass to the end of
    // RootDependents, so it is released only in these two stages.
    if (stage_ == Stage::RootDependents || stage_ == Stage::RootReceipt)
      release_fragment(*store_.pages, new_root_fragment_);
    receipt_.reset();
    if (borrowed_) {
      heap_.clear();
      store_.heap_storage = std::move(heap_);
      borrowed_ = false;
    }
    store_.new_turn = true;
    store_.job_running = false;
    store_.pending_answers = {};
  }
}

bool LayoutJob::take_unit() {
  return take(budget_);
}

// Lets the receipt work on a copy of the remaining budget, then charges what was used: if the
// allowance falls from 10 to 7, three units are charged, even when the receipt is not finished
// yet. The finished receipt is left in receipt_done_.
bool LayoutJob::finish_receipt() {
  StepAllowance allowance{budget_.remaining, 0};
  const std::uint32_t before = allowance.steps;
  std::optional<LayoutReceipt> r = receipt_->step(allowance);
  for (std::uint32_t i = allowance.steps; i < before; ++i) budget_.charge();
  if (!r) return false;
  receipt_.reset();
  receipt_done_ = std::move(*r);
  return true;
}

// A linear search in which the first match wins, so of two roots with the same node the later one
// is never used for the pass.
const LayoutRoot* LayoutJob::root_of(NodeKey key) const {
  for (const LayoutRoot& r : roots_)
    if (r.node == key) return &r;
  return nullptr;
}

bool LayoutJob::is_root(NodeKey key) const {
  return root_of(key) != nullptr;
}

// Interns the root's space with the root marker set, masked by the node's style summary. The
// caller owns the returned reference and must release it or store it in a slot. The node must be
// live unless it is anonymous, in which case the table's shared summary is used.
SpaceId LayoutJob::masked_root_space(const LayoutRoot& root) {
  Space space = root.space;
  space.root_marker = 1;
  StyleSummary summary = store_.table.anonymous_summary;
  std::uint8_t simple = 0;
  if (!root.node.is_anonymous()) {
    const LayoutNode& n = store_.table.live(root.node);
    summary = n.summary;
    simple = n.extra_counts.simple_inline;
  }
  return intern_masked_space(*store_.pages, space, summary, simple);
}

// Comparing interned ids stands in for comparing the masked spaces. The id is needed only for
// that, so its reference is released before returning.
bool LayoutJob::root_unchanged(const LayoutRoot& root) {
  const SpaceId id = masked_root_space(root);
  const LayoutSlot* slot = store_.layout_slots.find(node_map_key(root.node));
  const bool same = slot && slot->space == id && slot->context_kind == root.context_kind;
  release_space(*store_.pages->borrow_mut(), id);
  return same;
}

void LayoutJob::push_depth(NodeKey key, std::uint64_t depth) {
  heap_.push_back({depth, key.index, key.generation});
  std::push_heap(heap_.begin(), heap_.end());
}

// The stages are tested one after another rather than switched on, so a single call with enough
// budget runs from Start to the result. An empty return means call again; calling after the result
// was given is an error.
std::optional<JobResult> LayoutJob::poll() {
  support::expect(stage_ != Stage::Finished, "`async fn` resumed after completion");
  NodeTable& table = store_.table;
  if (stage_ == Stage::Start) {
    store_.job_running = true;
    // The removal the mutations left unfinished detaches its last children
    // first, so that its node's caches are given back.
    while (store_.pending_removal) {
      if (!take_unit()) return std::nullopt;
      finish_removal_step(store_);
    }
    while (!store_.pending_releases.empty()) {
      if (!take_unit()) return std::nullopt;
      // One unit pays for up to eight undo entries, and the inner loop stops early once the pop
      // reports false.
      for (int i = 0; i < 8 && undo_log_pop(store_, true); ++i) {
      }
    }
    outcome_ = {};
    outcome_.notes = std::exchange(store_.notes, {});
    stage_ = Stage::Roots;
  }
  if (stage_ == Stage::Roots) {
    // root_index_ moves on only after a root has been paid for and handled, so a refusal repeats
    // the same root and earlier ones are not checked again.
    for (; root_index_ < roots_.size(); ++root_index_) {
      if (!take_unit()) return std::nullopt;
      const LayoutRoot& root = roots_[root_index_];
      if (!table.is_live(root.node)) continue;
      if (!root_unchanged(root)) store_.mark_dirty(root.node);
    }
    // With nothing dirty the job ends before a turn is opened or any storage is borrowed, and only
    // the notes are returned.
    if (store_.dirty_list.empty()) {
      stage_ = Stage::Finished;
      store_.job_running = false;
      return JobResult(std::move(outcome_));
    }
    open_turn(store_);
    heap_ = std::move(store_.heap_storage);
    heap_.clear();
    heap_.reserve(store_.dirty_list.size());
    seen_ = std::move(store_.seen_storage);
    done_roots_ = std::move(store_.done_storage);
    borrowed_ = true;
    stage_ = Stage::Collect;
  }
  if (stage_ == Stage::Collect) {
    for (;;) {
      // Comes first because a poll that stopped in a depth walk left both depth_ and collected_
      // set; popping another key here would lose the one being measured.
      if (depth_) {
        const auto depth = depth_->step(table, budget_);
        if (!depth) return std::nullopt;
        push_depth(*collected_, *depth);
        depth_.reset();
        collected_.reset();
      }
      if (collected_) {
        // The unit owed for this key's chunk position.
        if (!take_unit()) return std::nullopt;
      } else {
        const std::optional<NodeKey> popped = store_.dirty_list.pop();
        if (!popped) break;
        collected_ = *popped;
        // A key whose removal leaves a multiple of 32 owes a unit, paid at the top of the loop
        // while collected_ holds the key. Forty dirty keys owe two units, when 32 and when 0 are
        // left.
        if (store_.dirty_list.size() % 32 == 0) continue;
      }
      const NodeKey key = *collected_;
      if (!table.is_live(key)) {
        collected_.reset();
        continue;
      }
      const LayoutNode& n = table.live(key);
      const std::optional<NodeKey> parent = tree_parent(table, key);
      // A new or changed node without a log under a parent changed in this
      // turn: the parent's own layout covers it.
      if (n.changed_turn == table.turn && store_.logs.find(key) == nullptr && parent &&
          store_.sets.dirty.contains(*parent) && table.live(*parent).changed_turn == table.turn &&
          !is_root(key)) {
        collected_.reset();
        continue;
      }
      // seen_ keeps a node from being queued twice, and try_absorb later reads it to learn whether
      // an asker is queued already.
      if (!seen_.insert(key)) {
        collected_.reset();
        continue;
      }
      depth_.emplace(key);
    }
    // Cleared only now, because the parent test in the loop above asks this set about parents.
    store_.sets.dirty = NodeBitSet{};
    stage_ = Stage::Body;
  }
  const std::optional<std::uint8_t> status = body();
  if (!status) return std::nullopt;
  return hand_back(*status);
}

// Ends the job for both outcomes. Status 255 means the heap ran empty and the outcome stands; with
// another status the partial outcome is thrown away and the stored refusal is returned, so
// refusal_ must be set by then.
JobResult LayoutJob::hand_back(std::uint8_t status) {
  store_.pending_answers = {};
  heap_.clear();
  store_.heap_storage = std::move(heap_);
  store_.seen_storage = NodeBitSet{};
  store_.done_storage = NodeBitSet{};
  seen_ = NodeBitSet{};
  done_roots_ = NodeBitSet{};
  borrowed_ = false;
  store_.new_turn = true;
  store_.job_running = false;
  stage_ = Stage::Finished;
  if (status == 255) return JobResult(std::move(outcome_));
  outcome_ = {};
  return support::Err{*refusal_};
}

// Decides whether asking the node's answers again could stop the change here. There must be an
// open log with answers and a live asker that is not queued already, since a queued asker is
// handled in this job anyway. On false the body propagates upward at once.
bool LayoutJob::try_absorb(NodeKey node) {
  NodeTable& table = store_.table;
  const AnswerLog* log = store_.logs.find(node);
  if (!log || !log->has_asker || log->closed || log->answers.empty()) return false;
  if (!table.is_live(log->asker)) return false;
  if (table.node_style(node).display == 1) return false;
  if (seen_.contains(log->asker)) return false;
  return !table.node_contributes(node);
}

// Checks that the chain of askers above the node is still current, up to a log without an asker,
// which needs a layout slot. The verdict goes into walk_ok_; the return value only says whether
// the budget sufficed. After a refusal the whole climb is done again on the next poll.
bool LayoutJob::read_above(NodeKey node) {
  NodeTable& table = store_.table;
  const AnswerLog* log = store_.logs.find(node);
  NodeKey at = node;
  std::uint64_t steps = 0;
  for (;;) {
    if (!log->has_asker) {
      walk_ok_ = store_.layout_slots.find(node_map_key(at)) != nullptr;
      break;
    }
    if (log->closed) {
      walk_ok_ = false;
      break;
    }
    // With several answers logged, those of the first mode must all name the node's own fragment,
    // or the log cannot be refreshed as one.
    if (log->answers.size() >= 2) {
      for (const LoggedAnswer& a : log->answers) {
        if (a.kind != LoggedAnswer::kFirstMode) continue;
        if (!log->own_fragment || a.fragment != *log->own_fragment) {
          walk_ok_ = false;
          return finish_walk(steps);
        }
      }
    }
    const NodeKey asker = log->asker;
    const AnswerLog* above = table.is_live(asker) ? store_.logs.find(asker) : nullptr;
    if (!above) {
      walk_ok_ = false;
      break;
    }
    const Epoch epoch = table.node_changed_turn(asker);
    // An asker that changed since the answer was logged still passes if its own fragment dates
    // from that same change. With a logged epoch of 5 and a current one of 7, the fragment's
    // changed_turn must be 7. The stamps must match in either case.
    bool epoch_ok = epoch == log->asker_epoch;
    if (!epoch_ok && log->asker_stamp != 0 && above->own_fragment) {
      epoch_ok = fragment_read(*store_.pages, *above->own_fragment)->changed_turn == epoch;
    }
    if (!epoch_ok || log->asker_stamp != above->own_stamp) {
      walk_ok_ = false;
      break;
    }
    at = asker;
    log = above;
    ++steps;
  }
  return finish_walk(steps);
}

// Pays for the climb afterwards, one unit per 64 steps. For 130 steps two units are due; if the
// second is refused, walk_units_ stays at 1 and the repeated climb pays just the one left.
bool LayoutJob::finish_walk(std::uint64_t steps) {
  while (walk_units_ < steps / 64) {
    if (!take_unit()) return false;
    ++walk_units_;
  }
  walk_units_ = 0;
  return true;
}

// Rebuilds the question behind a logged answer, so that the same pass can be run on the node as it
// is now. Size answers carry their query with them, while the other kinds read the space they were
// logged under.
SolverQuestion LayoutJob::reask_question(const LoggedAnswer& logged) const {
  SolverQuestion q;
  q.node = node_;
  q.context = static_cast<ContextKind>(logged.tag);
  if (logged.kind == LoggedAnswer::kSizes) {
    const SizeQuery& s = logged.sizes->query;
    q.kind = QuestionKind::Intrinsic;
    if (s.inline_basis) q.intrinsic.inline_basis = static_cast<std::int32_t>(*s.inline_basis);
    q.intrinsic.block_basis = s.block_basis;
    q.intrinsic.forced_block = s.special_sizing;
    q.intrinsic.measurer = s.measurement_key;
    q.intrinsic.context_word = s.extra;
    q.intrinsic.direction = s.direction;
    q.intrinsic.writing_mode = s.writing_mode;
    q.intrinsic.flags[0] = s.ignore_preferred_inline;
    q.intrinsic.flags[1] = s.ignore_inline_limits;
  } else {
    q.kind =
        logged.kind == LoggedAnswer::kSecondMode ? QuestionKind::Provisional : QuestionKind::Layout;
    q.space = space_read(*store_.pages, logged.space);
  }
  return q;
}

void LayoutJob::drop_reasked() {
  AnswerLog held;
  // The gathered answers are moved into a temporary log so that clear_answer_log can give back
  // their references along with the pages.
  held.answers = std::move(reasked_);
  clear_answer_log(held, *store_.pages);
  drop_answer_log(logged_copy_, *store_.pages);
  logged_copy_ = AnswerLog{};
  reasked_.clear();
}

// Passes the change on to the node's asker, or to its tree parent when no live asker is logged.
// The stage goes back to Body first, so the early returns below simply continue with the heap.
void LayoutJob::start_propagation(NodeKey node) {
  NodeTable& table = store_.table;
  const AnswerLog* log = store_.logs.find(node);
  std::optional<NodeKey> target;
  if (log && log->has_asker && table.is_live(log->asker)) {
    target = log->asker;
  } else {
    target = tree_parent(table, node);
  }
  stage_ = Stage::Body;
  // The parent's observed layout no longer stands for this child.
  if (const std::optional<NodeKey> parent = tree_parent(table, node);
      parent && !node.is_anonymous()) {
    if (const std::optional<std::uint32_t> p = node_child_index(table, node))
      store_steps::widen_at(store_, *parent, *p);
  }
  if (!target) return;
  // Touched even if it is already queued; only the queueing below is limited to once per job.
  touch_node(store_, *target);
  if (!seen_.insert(*target)) return;
  collected_ = *target;
  depth_.emplace(*target);
  stage_ = Stage::PropagateDepth;
}

// Called once all answers came out equal: moves the node's dependents entry and log over to the
// new fragment without laying out its askers. The units for the climbs are only noted in
// owed_units_, since this must run through in one go.
void LayoutJob::register_absorbed() {
  NodeTable& table = store_.table;
  AnswerLog& log = store_.logs.log(node_);
  const std::optional<FragmentId> fragment = new_first_ ? new_first_ : log.own_fragment;
  const bool has_entry = store_.dependents.find(node_) != nullptr;
  // A childless node with a measurer gets no new entry when the receipt is empty and it had none
  // before.
  const bool measured_leaf =
      !node_.is_anonymous() && table.live(node_).has_measurer && table.live(node_).children.empty();
  if (fragment && (!receipt_done_.records.empty() || !receipt_done_.observed.empty() || has_entry ||
                   !measured_leaf)) {
    save_dependents_entry(store_, node_);
    // Retained before the old fragment is released, so the count cannot drop to zero in between
    // when both are the same.
    retain_fragment(*store_.pages->borrow_mut(), *fragment);
    if (has_entry) {
      const DependentsEntry* e = store_.dependents.find(node_);
      if (e->fragment) release_fragment(*store_.pages, *e->fragment);
      store_.dependents.set_fragment(node_, fragment);
    } else {
      store_.dependents.set_fragment(node_, fragment);
      const AnswerLog* at = &log;
      std::uint64_t askers = 0;
      // A new entry lists the askers all the way up, not just the nearest one. The climb stops at
      // a dead asker or one without a log.
      while (at && at->has_asker) {
        const NodeKey asker = at->asker;
        support::expect(store_.dependents.find(node_) != nullptr, "the entry made above");
        store_.dependents.add(node_, node_map_key(asker));
        at = table.is_live(asker) ? store_.logs.find(asker) : nullptr;
        ++askers;
      }
      owed_units_ += askers / 64;
    }
  }
  // The node's log takes the answers given again.
  save_answer_log(store_, node_);
  AnswerLog& fresh = store_.logs.log(node_);
  // Read before the log is cleared, then capped to the new number of answers: 5 kept with 3
  // answers becomes 3.
  const std::uint64_t kept = fresh.kept;
  clear_answer_log(fresh, *store_.pages);
  fresh.answers = std::move(reasked_);
  reasked_.clear();
  fresh.kept = std::min<std::uint64_t>(kept, fresh.answers.size());
  if (new_first_) {
    auto state = store_.pages->borrow_mut();
    retain_fragment(*state, *new_first_);
    if (fresh.own_fragment) release_fragment(*state, *fresh.own_fragment);
    fresh.own_fragment = new_first_;
    if (new_first_stamp_ != 0) fresh.own_stamp = new_first_stamp_;
  }
  drop_answer_log(logged_copy_, *store_.pages);
  logged_copy_ = AnswerLog{};
  tell_askers();
}

// The askers' own fragments still show the child's old fragment: the first
// asker notes the child's position in its observed layout, each asker
// widens its parent's changed range by its own position, and each one's
// epoch is refreshed before its next use as a cache key.
void LayoutJob::tell_askers() {
  NodeTable& table = store_.table;
  const AnswerLog* log = store_.logs.find(node_);
  if (!log || !log->has_asker) return;
  // Only the nearest asker is told the position, and an anonymous node has none to tell.
  if (store_.observations && !node_.is_anonymous()) {
    if (const auto p = node_child_index(table, node_)) store_.observations->add(log->asker, *p);
  }
  std::uint64_t askers = 0;
  while (log && log->has_asker && table.is_live(log->asker)) {
    const NodeKey asker = log->asker;
    if (!asker.is_anonymous()) {
      const std::optional<NodeKey> parent = tree_parent(table, asker);
      const std::optional<std::uint32_t> p = node_child_index(table, asker);
      if (parent && p) store_steps::widen_at(store_, *parent, *p);
    }
    AnswerLog* above = store_.logs.find(asker);
    if (!above) break;
    // An asker already marked is not saved again, but the climb goes on, because the askers above
    // it still need their ranges widened.
    if (!above->refresh) {
      save_answer_log(store_, asker);
      above = store_.logs.find(asker);
      above->refresh = true;
    }
    store_.refresh_turns_lazily = true;
    log = above;
    ++askers;
  }
  // Added to the sum, as register_absorbed may have put the units of its own climb there already.
  owed_units_ += askers / 64;
}

// Runs the stages for one heap node after another. It returns 255 when the heap is empty, another
// status when a pass was refused, and nothing when the budget ran out; stage_ and the members then
// hold all that is needed to resume.
std::optional<std::uint8_t> LayoutJob::body() {
  NodeTable& table = store_.table;
  PageStore& pages = *store_.pages;
  auto refused = [&](const PassAnswer& a) {
    refusal_ = a.refusal;
    return a.status;
  };
  for (;;) {
    switch (stage_) {
      case Stage::Body: {
        // The node leaves the heap before its unit is paid, so popped_ keeps a refused poll from
        // popping a second node and losing this one.
        if (!popped_) {
          if (heap_.empty()) return 255;
          std::pop_heap(heap_.begin(), heap_.end());
          node_ = heap_.back().key();
          heap_.pop_back();
          popped_ = true;
        }
        if (!take_unit()) return std::nullopt;
        popped_ = false;
        if (!table.is_live(node_)) continue;
        if ((root_ = root_of(node_)) != nullptr) {
          // A root gets at most one pass per job, even if a change below leads back to it.
          if (!done_roots_.insert(node_)) continue;
          touch_node(store_, node_);
          SolverQuestion q;
          q.kind = QuestionKind::Layout;
          q.space = root_->space;
          q.space.root_marker = 1;
          q.node = node_;
          q.context = static_cast<ContextKind>(root_->context_kind);
          pass_.emplace(std::move(q));
          stage_ = Stage::RootPass;
          continue;
        }
        if (!try_absorb(node_)) {
          start_propagation(node_);
          continue;
        }
        stage_ = Stage::ReadAbove;
        continue;
      }
      case Stage::ReadAbove: {
        if (!read_above(node_)) return std::nullopt;
        if (!walk_ok_) {
          start_propagation(node_);
          continue;
        }
        const AnswerLog* log = store_.logs.find(node_);
        support::expect(log != nullptr, "read above");
        // The passes below are compared with this copy, so the answers stay fixed while the store
        // is worked on.
        logged_copy_ = copy_answer_log(*log, pages);
        touch_node(store_, node_);
        ++outcome_.nodes_redone;
        style_ = table.live(node_).style;
        reask_index_ = 0;
        reasked_.clear();
        old_first_.reset();
        new_first_.reset();
        new_first_stamp_ = 0;
        receipt_done_ = {};
        stage_ = Stage::Reask;
        continue;
      }
      case Stage::Reask: {
        if (reask_index_ == logged_copy_.answers.size()) {
          ++outcome_.nodes_kept;
          // A receipt is made when the first-mode fragment was replaced, or when others depend on
          // this node. With only size answers new_first_ is empty and the job goes straight to
          // Register.
          const bool receipt = new_first_ && (old_first_ != new_first_ ||
                                              store_.dependents.count(node_map_key(node_)) > 0);
          if (receipt) {
            receipt_.emplace(store_.pages, old_first_, *new_first_, nullptr);
            stage_ = Stage::AbsorbReceipt;
          } else {
            stage_ = Stage::Register;
          }
          continue;
        }
        const LoggedAnswer& logged = logged_copy_.answers[reask_index_];
        // Created only when absent, as a pass that ran out of budget is kept and polled again.
        if (!pass_) pass_.emplace(reask_question(logged));
        const std::optional<PassAnswer> a = pass_->poll(store_, budget_, outcome_.counters);
        if (!a) return std::nullopt;
        pass_.reset();
        if (!a->present()) {
          drop_reasked();
          return refused(*a);
        }
        bool same = false;
        LoggedAnswer entry;
        entry.tag = logged.tag;
        entry.kind = logged.kind;
        if (logged.kind == LoggedAnswer::kSizes) {
          same = a->sizes && a->extents.width == logged.sizes->width &&
                 a->extents.height == logged.sizes->height;
          if (same) entry.sizes = std::make_shared<const SizeAnswer>(*logged.sizes);
        } else if (!a->sizes) {
          same = fragment_records_equal(*style_, *fragment_read(pages, logged.fragment),
                                        *fragment_read(pages, a->fragment));
          // The entry takes over the reference that came with the pass's fragment, but the space
          // belongs to the logged copy and so needs a reference of its own.
          if (same) {
            entry.space = logged.space;
            entry.fragment = a->fragment;
            retain_space(*pages.borrow_mut(), entry.space);
            if (logged.kind == LoggedAnswer::kFirstMode) {
              old_first_ = logged.fragment;
              new_first_ = a->fragment;
              new_first_stamp_ = store_.root_stamp;
            }
          } else {
            // The asker will be laid out and ask for this answer again in
            // this job; it takes the stamp the node's children were logged
            // under.
            if (logged.kind == LoggedAnswer::kFirstMode && store_.root_stamp != 0 &&
                !node_.is_anonymous() && !table.live(node_).children.empty()) {
              store_.pending_answers.write(node_map_key(node_),
                                           PendingAnswer{a->fragment, store_.root_stamp});
            }
            release_fragment(pages, a->fragment);
          }
        }
        // A single difference discards the answers gathered so far, together with their
        // references, and the asker has to deal with the change.
        if (!same) {
          drop_reasked();
          start_propagation(node_);
          continue;
        }
        reasked_.push_back(std::move(entry));
        ++reask_index_;
        continue;
      }
      case Stage::AbsorbReceipt: {
        if (!finish_receipt()) return std::nullopt;
        if (!receipt_done_.records.empty()) {
          LayoutReceipt copy = receipt_done_;
          copy.observed.clear();
          outcome_.roots.push_back({node_, false, std::move(copy)});
        }
        // Works from a copy, since register_absorbed still checks whether the receipt observed
        // anything.
        dependents_.emplace(receipt_done_.observed);
        stage_ = Stage::AbsorbDependents;
        continue;
      }
      case Stage::AbsorbDependents: {
        if (!dependents_->step(store_, budget_)) return std::nullopt;
        dependents_.reset();
        stage_ = Stage::Register;
        continue;
      }
      case Stage::Register: {
        // The two asker walks are done at once; their units (one per 64
        // askers each) are taken after them, across polls when need be.
        if (!registered_) {
          owed_units_ = 0;
          register_absorbed();
          registered_ = true;
        }
        // A refusal leaves the rest in owed_units_, and registered_ keeps the registration itself
        // from running twice.
        for (; owed_units_ > 0; --owed_units_)
          if (!take_unit()) return std::nullopt;
        registered_ = false;
        stage_ = Stage::Body;
        continue;
      }
      case Stage::RootPass: {
        const std::optional<PassAnswer> a = pass_->poll(store_, budget_, outcome_.counters);
        if (!a) return std::nullopt;
        pass_.reset();
        if (!a->present()) return refused(*a);
        if (a->sizes) support::fatal("internal error: entered unreachable code");
        new_root_fragment_ = a->fragment;
        ++outcome_.roots_laid_out;
        ++outcome_.nodes_redone;
        const LayoutSlot* slot = store_.layout_slots.find(node_map_key(node_));
        std::optional<FragmentId> previous;
        if (slot && slot->context_kind != 255) previous = slot->fragment;
        receipt_.emplace(store_.pages, previous, new_root_fragment_, nullptr);
        stage_ = Stage::RootReceipt;
        continue;
      }
      case Stage::RootReceipt: {
        if (!finish_receipt()) return std::nullopt;
        std::vector<NodeKey> keys = receipt_done_.observed;
        // The root is added to the observed keys, so that its own dependents entry is removed as
        // well.
        keys.push_back(node_);
        dependents_.emplace(std::move(keys));
        stage_ = Stage::RootDependents;
        continue;
      }
      case Stage::RootDependents: {
        if (!dependents_->step(store_, budget_)) return std::nullopt;
        dependents_.reset();
        const FragmentId fragment = new_root_fragment_;
        // The reference from this call passes to the slot written below, so it is not released
        // here.
        const SpaceId space = masked_root_space(*root_);
        save_layout_slot(store_, node_);
        // This reference is the slot's. The job's own is held until the end of the stage, because
        // the fragment is still read after the slot is written.
        retain_fragment(*pages.borrow_mut(), fragment);
        if (auto previous =
                set_layout_slot(store_, node_, LayoutSlot{space, root_->context_kind, fragment}))
          release_slot_references(store_, *previous);
        // Only a job with a single root sets the store's root fragment. The old value is logged
        // once, with a reference for the undo record, before it is replaced.
        if (roots_.size() == 1) {
          if (store_.recording && !store_.root_fragment_saved) {
            if (store_.root_fragment) retain_fragment(*pages.borrow_mut(), *store_.root_fragment);
            store_.undo_log.push(RootFragmentSaved{store_.root_fragment});
            store_.root_fragment_saved = true;
          }
          retain_fragment(*pages.borrow_mut(), fragment);
          if (auto previous = std::exchange(store_.root_fragment, fragment))
            release_fragment(pages, *previous);
        }
        const SpaceId answered = fragment_read(pages, fragment)->space;
        record_node_answer(store_, node_, nullptr, root_->context_kind,
                           LayoutQuestion{answered, false}, fragment, store_.root_stamp);
        receipt_done_.observed.clear();
        // Leaves room for the nodes still in the heap: with 3 entries and 5 nodes queued, space
        // for 9 is reserved.
        if (outcome_.roots.size() == outcome_.roots.capacity())
          outcome_.roots.reserve(heap_.size() + outcome_.roots.size() + 1);
        outcome_.roots.push_back({node_, true, std::move(receipt_done_)});
        receipt_done_ = {};
        // Ends the job's own reference. The stage changes right after, so the destructor will not
        // release it again.
        release_fragment(pages, fragment);
        stage_ = Stage::Body;
        continue;
      }
      // Finishes the depth walk begun by start_propagation, which may span several polls, and only
      // then queues the target.
      case Stage::PropagateDepth: {
        const auto depth = depth_->step(table, budget_);
        if (!depth) return std::nullopt;
        push_depth(*collected_, *depth);
        depth_.reset();
        collected_.reset();
        stage_ = Stage::Body;
        continue;
      }
      default:
        support::fatal("a job stage of the body");
    }
  }
}

}  // namespace telso
