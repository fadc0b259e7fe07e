/*
 * Drives one root question to its answer by stepping a stack of solver frames under a budget, and
 * gives solvers their view of the store. PassRun::run keeps its progress in store.current_pass, so
 * a run that returns nothing resumes at the next poll. A question goes to ask_question, which
 * fills pass->answer or pushes a frame; the top frame's solver takes that answer in its next step
 * and then asks, wants text shaped, refuses or finishes. A finished frame is popped,
 * complete_answer caches and logs its answer, and the frame below receives it. A fragment
 * reference travels with the answer and must be handed on or released exactly once.
 */
#include "layout/tree/layout_pass.h"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/length.h"
#include "layout/tree/node_cache.h"
#include "layout/tree/retired_objects.h"
#include "layout/tree/space_interner.h"
#include "support/check.h"

namespace telso {

namespace {

// A node laid out again mostly places its children as before: its new list
// starts as its previous fragment's, sharing every chunk, and only a chunk
// in which an entry differs is copied. The list holds its own references,
// so the ones the solver handed over are given back.
bool edit_previous_list(LayoutStore& store, Fragment& fragment,
                        std::span<const ChildEntry> children) {
  if (children.size() <= ChildList::kInlineCapacity) return false;
  const AnswerLog* log = store.logs.find(fragment.node);
  if (!log || !log->own_fragment) return false;
  const std::shared_ptr<const Fragment> previous = fragment_read(*store.pages, *log->own_fragment);
  // Entries are compared by position, so a node that gained or lost a child gets a fresh list.
  // Each false answer comes before anything is written or released, so commit_fragment can still
  // append the untouched children.
  if (previous->children.size() != children.size()) return false;
  ChildList list = previous->children.unheld_copy();
  child_list_bind(list, store.pages);
  for (std::uint32_t i = 0; i < children.size(); ++i)
    child_list_write(list, store.pages, i, children[i]);
  // Released only after the whole list is written: a child that is new here may have no reference
  // but the solver's, and letting go earlier could free it before the list took its own.
  for (const ChildEntry& child : children) release_fragment(*store.pages, child.fragment);
  fragment.children = std::move(list);
  return true;
}

}  // namespace

FragmentId StoreCell::commit_fragment(const Space& space, const StyleSummary& summary,
                                      Fragment fragment, std::span<const ChildEntry> children) {
  PageStore& pages = *store_.pages;
  const std::uint8_t simple = store_.table.node_extra_counts(fragment.node).simple_inline;
  const SpaceId id = intern_masked_space(pages, space, summary, simple);
  fragment.space = id;
  // The node's stamp is frozen into the fragment here; reuse_facts and node_unchanged_since
  // compare it with the node's current one to learn whether the node changed in between.
  fragment.changed_turn = store_.table.node_changed_turn(fragment.node);
  // After true the list is built and the solver's references are already given back. Otherwise the
  // entries are appended and nothing is released, so those references pass to the list.
  if (!edit_previous_list(store_, fragment, children)) {
    for (const ChildEntry& child : children)
      child_list_append(fragment.children, store_.pages, child);
  }
  const FragmentId committed =
      telso::commit_fragment(pages, std::move(fragment), store_.table.fragment_epoch());
  // The fragment holds its own reference on the space from here on.
  release_space(*pages.borrow_mut(), id);
  return committed;
}

std::shared_ptr<const Fragment> StoreCell::fragment_read(FragmentId id) {
  return telso::fragment_read(*store_.pages, id);
}

void StoreCell::release_fragment(FragmentId id) {
  telso::release_fragment(*store_.pages, id);
}

void StoreCell::retain_fragment(FragmentId id) {
  telso::retain_fragment(*store_.pages->borrow_mut(), id);
}

std::optional<FragmentId> StoreCell::cached_layout(const SolverQuestion& question) {
  return cached_layout_answer(store_, question);
}

// The node's log holds its latest first-mode fragment; the node changed
// since when its `changed_turn` moved past the fragment's.
std::optional<ReuseFacts> StoreCell::reuse_facts(NodeKey node) {
  if (!store_.table.is_live(node)) return std::nullopt;
  const AnswerLog* log = store_.logs.find(node);
  if (!log || !log->own_fragment) return std::nullopt;
  ReuseFacts facts;
  facts.fragment = *log->own_fragment;
  facts.stamp = log->own_stamp;
  if (log->has_asker) facts.asker = log->asker;
  facts.asker_stamp = log->asker_stamp;
  facts.changed = telso::fragment_read(*store_.pages, facts.fragment)->changed_turn !=
                  store_.table.node_changed_turn(node);
  return facts;
}

// The question masked as a commit for the fragment's node masks it, against
// the space the fragment was committed under.
bool StoreCell::fragment_in_space(FragmentId id, const Space& space, const StyleSummary& summary) {
  const auto state = store_.pages->borrow();
  const FragmentSlot* slot = state->fragments.find(id);
  if (!slot) return false;
  const NodeKey node = slot->fragment.node;
  if (!store_.table.is_live(node)) return false;
  const std::uint8_t simple = store_.table.node_extra_counts(node).simple_inline;
  return space_eq(state->spaces.slot(slot->fragment.space).space,
                  mask_unobserved_space(space, summary, simple));
}

// The fragment carries the node's current stamp with no later style change
// (one that stamped only the parent); below it, no node changed after the
// oldest fragment of its tree was made (every change marks its ancestors'
// subtree epoch), no fragment is missing and no text is left unshaped. So
// a box off the changed path is answered without walking its subtree.
bool StoreCell::node_unchanged_since(NodeKey node, FragmentId id) {
  const auto state = store_.pages->borrow();
  const FragmentSlot* slot = state->fragments.find(id);
  if (!slot) return false;
  const Fragment& f = slot->fragment;
  if (f.node != node || !store_.table.is_live(node)) return false;
  const LayoutNode& n = store_.table.live(node);
  // A fragment stamped 7 passes for a node with changed_turn 7 and style_turn 7, but fails once
  // style_turn is 9, although changed_turn still matches.
  if (f.changed_turn != n.changed_turn || n.style_turn > f.changed_turn) return false;
  const FragmentTreeFacts tree = fragment_tree_facts(*state, id);
  // With a floor of 10, a tree whose oldest fragment was made at 12 passes while the node's
  // subtree epoch is at most 12 and fails at 13. A tree with a fragment older than the floor fails
  // whatever the marks say.
  return tree.settled && tree.oldest_epoch >= store_.table.epoch_floor &&
         n.subtree_epoch <= tree.oldest_epoch;
}

void ObserverTable::put(NodeKey node, ReuseEntry entry) {
  if (!store_.observations) store_.observations = std::make_unique<NodeMap<ObservationRecord>>();
  dispose_observation_record(store_, node);
  auto record = std::make_unique<ObservationRecord>();
  record->entry = std::move(entry);
  store_.observations->insert(node, std::move(record));
}

std::uint32_t StoreCell::intern_exclusions(std::span<const FloatArea> areas) {
  auto list = std::make_shared<const ExclusionList>(areas.begin(), areas.end());
  // The five fields of each area are folded in by list order, so the same areas in another order
  // are different input. An empty list keeps the starting value.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const FloatArea& a : areas) {
    for (std::int64_t v : {std::int64_t{a.x}, std::int64_t{a.y}, std::int64_t{a.width},
                           std::int64_t{a.height}, std::int64_t{a.side}}) {
      hash = (hash ^ static_cast<std::uint64_t>(v)) * 0x100000001b3ull;
    }
  }
  return store_.pages->borrow_mut()->exclusions.intern(std::move(list), hash);
}

std::vector<FloatArea> StoreCell::exclusions_read(std::uint32_t id) {
  return telso::exclusions_read(*store_.pages, id);
}

LengthResolution StoreCell::resolve_length(const StyleLength& length,
                                           std::optional<std::int32_t> basis) {
  // The flag carries the absence of a basis and the 0 is only filler, so a missing basis and a
  // real basis of 0 stay distinct.
  return telso::resolve_length(length, basis.has_value(), basis.value_or(0), store_.table.calc);
}

// The answer must have been taken out before this call, because it is cleared without releasing
// its fragment. Idle solvers stay with the pass for the next run, while the fast-path verdicts and
// the nodes that declined are forgotten and judged afresh.
void recycle_pass(LayoutStore& store, std::unique_ptr<LayoutPass> pass) {
  pass->pending.reset();
  pass->frames.clear();
  pass->answer = {};
  pass->placement_count = 0;
  pass->simple_inline_rows = {0, 0, 0};
  pass->fast_scope = SimpleInlineScope{};
  pass->fast_path_dirty = NodeBitSet{};
  if (pass->held_fragment) release_fragment(*store.pages, *std::exchange(pass->held_fragment, {}));
  pass->fresh = false;
  pass->on_retired_list = false;
  store.spare_pass = std::move(pass);
}

// Null is accepted, so run can retire the current pass without asking whether there is one. Frames
// still on the pass go along untouched.
void retire_job(LayoutStore& store, std::unique_ptr<LayoutPass> pass) {
  if (!pass) return;
  pass->on_retired_list = false;
  store.retired_passes.push_front(std::move(pass));
}

namespace {

// What the pass answered last goes to the solver that asked: the fragment's
// reference is the solver's from here on.
AnswerSlot hand_over(PassAnswer& answer) {
  AnswerSlot slot;
  if (answer.present()) {
    slot = answer.sizes ? AnswerSlot::of_intrinsic(answer.extents.width, answer.extents.height)
                        : AnswerSlot::of_fragment(answer.fragment);
  }
  // The reference now belongs to the slot; an id left here would be released a second time by
  // drop_answer.
  answer = {};
  return slot;
}

void drop_answer(LayoutStore& store, PassAnswer& answer) {
  if (answer.present() && !answer.sizes) release_fragment(*store.pages, answer.fragment);
  answer = {};
}

// A list of more than eight runs is let go of by the drains.
void drop_runs(LayoutStore& store, std::vector<FrameRun>& runs) {
  retire_or_drop<RetiredElements<FrameRun>>(store.pages->borrow_mut()->retired, std::move(runs));
  runs.clear();
}

// In UTF-8 a byte of the form 10xxxxxx continues a character. For the two bytes C3 A9, offsets 0
// and 2 are boundaries and 1 is not, since A9 & C0 is 80. The end of the text counts as a
// boundary.
bool on_boundary(const std::string& text, std::uint64_t at) {
  if (at > text.size()) return false;
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool shapable(const ShapeRequest& r) {
  if (!r.text) return false;
  const std::string& t = *r.text;
  return r.context_start <= r.context_end && r.context_end <= t.size() &&
         r.context_start <= r.start && r.start <= r.end && r.end <= r.context_end &&
         on_boundary(t, r.context_start) && on_boundary(t, r.context_end) &&
         on_boundary(t, r.start) && on_boundary(t, r.end) &&
         r.end <= std::numeric_limits<std::uint32_t>::max() && std::isfinite(r.font_size) &&
         r.font_size >= 0;
}

bool acceptable(const ShapeRequest& r, const ShapedRun& run) {
  if (std::bit_cast<std::uint32_t>(run.font_size) != std::bit_cast<std::uint32_t>(r.font_size))
    return false;
  std::optional<std::uint64_t> previous;
  for (const GlyphRecord& g : run.glyphs) {
    // Clusters are byte offsets into the whole text, not into the run: a run from 3 to 7 accepts 3
    // and rejects 7. An empty run accepts only an answer without glyphs.
    if (g.cluster < r.start || g.cluster >= r.end || !on_boundary(*r.text, g.cluster)) return false;
    // Equal neighbours are allowed, as several glyphs can share a cluster: 4, 4, 6 is in order
    // left to right, and 6, 4, 4 right to left.
    if (previous && (r.right_to_left ? g.cluster > *previous : g.cluster < *previous)) return false;
    if (!std::isfinite(g.advance) || !std::isfinite(g.x_offset) || !std::isfinite(g.y_offset))
      return false;
    previous = g.cluster;
  }
  return true;
}

void merge_mark(UnshapedMark& parent, const UnshapedMark& child) {
  // An unmarked child leaves a marked parent as it is, and between two marks the later stamp wins:
  // a parent at stamp 5 takes a child's 8 but keeps its own against a child's 3.
  if (parent.flag == 0 || (child.flag != 0 && child.stamp >= parent.stamp)) parent = child;
}

}  // namespace

void shape_frame_runs(LayoutStore& store, PassFrame& frame, std::vector<ShapeRequest> requests) {
  std::vector<FrameRun>& runs = frame.context->runs;
  drop_runs(store, runs);
  runs.reserve(requests.size());
  // Each request yields one run, shaped or empty, in the order asked, so a run's index is its
  // request's index. A single rejected run marks the whole frame, and complete_answer then keeps
  // that frame's answer out of the cache.
  for (const ShapeRequest& r : requests) {
    std::optional<ShapedRun> shaped;
    if (shapable(r)) shaped = store.shaper->shape(r);
    if (shaped && acceptable(r, *shaped)) {
      runs.push_back({std::make_shared<const ShapedRun>(std::move(*shaped))});
    } else {
      runs.push_back({});
      frame.mark = {1, store.shaping_stamp};
    }
  }
}

PassAnswer complete_answer(LayoutStore& store, NodeKey node, const FrameKey& key,
                           std::uint8_t context_kind, const DoneAnswer& done, UnshapedMark mark,
                           const ParentContext* asker, std::uint64_t stamp) {
  if (store.recording && store.sets.laid_out.insert(node)) store.laid_out_list.push(node);
  take_pending_answer(store, node);
  NodeCacheEntry& entry = store.node_cache.entry(node);
  if (done.kind == DoneAnswer::Kind::Intrinsic) {
    const SizeQuery* query = std::get_if<SizeQuery>(&key);
    support::expect(query != nullptr, "solver answered a different question");
    // Sizes measured over unshaped text are not cached, so a later question measures again. They
    // are still logged below, because the asker's own result will rest on them.
    if (mark.flag == 0)
      store_size_answer(entry, context_kind, *query, done.min_content, done.max_content);
    const SizeExtents extents{done.min_content, done.max_content};
    if (asker) record_node_answer(store, node, asker, context_kind, *query, extents);
    return PassAnswer::of_sizes(extents);
  }
  const HeldSpace* held = std::get_if<HeldSpace>(&key);
  support::expect(held != nullptr, "solver answered a different question");
  FragmentId id = done.fragment;
  std::uint8_t side = 0;
  if (mark.flag != 0) {
    id = commit_marked_fragment(*store.pages, id, held->space, held->epoch, mark.stamp);
  } else {
    side = store_fragment_answer(*store.pages, entry, context_kind, held->second_mode, id,
                                 held->space, held->epoch, true)
               .side;
  }
  if (asker) {
    record_node_answer(store, node, asker, context_kind,
                       LayoutQuestion{held->space, held->second_mode}, id, stamp);
  } else {
    // A root has no asker whose log could take the stamp, so it is left in the store. run sets it
    // to 0 at its start, which keeps an earlier root's stamp from being read as this one's.
    store.root_stamp = stamp;
  }
  return PassAnswer::of_fragment(id, side);
}

std::optional<PassAnswer> PassRun::poll(LayoutStore& store, StepBudget& budget,
                                        JobCounters& counters) {
  support::expect(!finished_, "`async fn` resumed after completion");
  const std::uint32_t used_before = budget.used;
  std::optional<PassAnswer> out = run(store, budget, counters);
  // Steps are read off the budget, so units the solvers charged themselves are included.
  counters.steps = saturating_add<std::uint32_t>(counters.steps, budget.used - used_before);
  if (out) finished_ = true;
  return out;
}

std::optional<PassAnswer> PassRun::run(LayoutStore& store, StepBudget& budget,
                                       JobCounters& counters) {
  // Set-up is done once, even when the budget is already spent: the pass is stored before the
  // first budget check, and the next poll then starts from its pending root question.
  if (!started_) {
    started_ = true;
    std::unique_ptr<LayoutPass> pass = std::move(store.spare_pass);
    if (!pass) pass = std::make_unique<LayoutPass>();
    pass->on_retired_list = true;
    pass->fresh = true;
    pass->observing = true;
    pass->pending = root_;
    store.root_stamp = 0;
    // A pass left by a run that was dropped midway is retired, not resumed. This has to come
    // before the assignment below, which would destroy that pass and its frames on the spot.
    retire_job(store, std::move(store.current_pass));
    store.current_pass = std::move(pass);
  }
  if (budget.exhausted()) return std::nullopt;
  for (;;) {
    LayoutPass* pass = store.current_pass.get();
    if (!pass)
      return PassAnswer::of_refusal(LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedSpace));
    // The answer is moved out first because recycle_pass would clear it and lose its reference.
    // Only a pass with a present answer becomes the spare; any other is destroyed when this lambda
    // returns.
    auto finish = [&]() -> PassAnswer {
      std::unique_ptr<LayoutPass> owned = std::move(store.current_pass);
      PassAnswer answer = std::exchange(owned->answer, {});
      support::expect(answer.status != PassAnswer::kNothing, "isolated question answered");
      if (answer.present()) recycle_pass(store, std::move(owned));
      return answer;
    };
    auto refuse = [&](LayoutRefusal r) -> PassAnswer {
      retire_job(store, std::move(store.current_pass));
      return PassAnswer::of_refusal(r);
    };

    if (pass->pending) {
      SolverQuestion q = std::move(*pass->pending);
      pass->pending.reset();
      drop_answer(store, pass->answer);
      LayoutRefusal refusal;
      if (ask_question(store, *pass, std::move(q), &budget, refusal) != 255) return refuse(refusal);
      // Only placements are added here: a solver's question was already counted when it was asked,
      // before it was parked in pending. The exchange resets the count, so no placement is added
      // twice.
      counters.questions =
          saturating_add(counters.questions, std::exchange(pass->placement_count, 0));
      if (pass->frames.empty()) return finish();
    } else if (pass->frames.empty()) {
      return finish();
    } else {
      PassFrame& frame = pass->frames.back();
      frame.context->answer = hand_over(pass->answer);
      const std::uint32_t used = budget.used;
      SolverAnswer out = frame.solver->step(*frame.context, budget);
      // A step that charged nothing still costs one unit; otherwise a solver that never charges
      // could keep this loop running past any budget.
      if (budget.used == used) budget.charge();
      if (out.is_ask()) {
        counters.questions = saturating_add<std::uint32_t>(counters.questions, 1);
        if (budget.exhausted()) {
          // The solver now waits for this answer, so the question is parked and routed first at
          // the next poll. Stepping the solver again instead would hand it an empty slot.
          pass->pending = std::move(out.question);
          return std::nullopt;
        }
        LayoutRefusal refusal;
        if (ask_question(store, *pass, std::move(out.question), &budget, refusal) != 255)
          return refuse(refusal);
        counters.questions =
            saturating_add(counters.questions, std::exchange(pass->placement_count, 0));
      } else if (out.tag == SolverAnswer::Tag::Shape) {
        if (!store.shaper) return refuse(LayoutRefusal::unlinked_solver("shaping"));
        shape_frame_runs(store, frame, std::move(out.shape_runs));
      } else if (out.tag == SolverAnswer::Tag::Refused) {
        return refuse(out.refusal);
      } else if (out.tag == SolverAnswer::Tag::Done) {
        // The frame is moved out and popped before its answer is completed, so `frame` must not be
        // used from here on, and an empty stack below means that the root has finished.
        PassFrame done = std::move(pass->frames.back());
        pass->frames.pop_back();
        drop_runs(store, done.context->runs);
        const ParentContext* asker = pass->frames.empty() ? nullptr : &*done.parent;
        PassAnswer answer = complete_answer(store, done.node, done.key, done.context_kind, out.done,
                                            done.mark, asker, done.stamp);
        // An observed layout is offered to its solver's reuse record.
        if (done.stamp != 0 && !answer.sizes && done.mark.flag == 0) {
          ObserverTable table(store);
          done.solver->record_reuse({table, done.node, done.stamp, answer.fragment});
        }
        // Unshaped text makes the asker's result provisional too, so the mark climbs one frame
        // with each finished child and keeps the answers above out of the cache as well.
        if (!pass->frames.empty()) merge_mark(pass->frames.back().mark, done.mark);
        keep_idle_solver(store, *pass, done.context_kind, std::move(done.solver));
        pass->answer = answer;
        if (pass->frames.empty()) return finish();
      }
    }
    if (budget.exhausted()) return std::nullopt;
  }
}

}  // namespace telso
