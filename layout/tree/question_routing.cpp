// Question routing: where a question about a node meets the layout tree.
#include <unordered_map>
#include <utility>

#include "layout/tree/admission.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_pass.h"
#include "layout/tree/leaf_solver.h"
#include "layout/tree/node_cache.h"
#include "layout/tree/space_interner.h"
#include "layout/tree/store_steps.h"
#include "support/check.h"

namespace telso {

namespace {

// Style summary and simple-inline byte of a node, read as one pair so that masking a space and
// reducing a size query judge the node by the same facts.
struct NodeFacts {
  StyleSummary summary;
  std::uint8_t simple_inline = 0;
};
// A flagged key reads the table's default summary and clear flags.
NodeFacts facts_of(LayoutStore& store, NodeKey node) {
  if (node.is_anonymous()) return {store.table.anonymous_summary, 0};
  const LayoutNode& n = store.table.live(node);
  return {n.summary, n.extra_counts.simple_inline};
}

// Returns the space reference that a question's key holds; a size query holds none, so nothing
// happens for it. ask_question calls this on each refusal after the key is built, because no frame
// exists yet whose teardown would release the reference.
void give_back(LayoutStore& store, const FrameKey& key) {
  if (const auto* held = std::get_if<HeldSpace>(&key))
    release_space(*store.pages->borrow_mut(), held->space);
}

// Both conditions count: a node that has a measurer but also children goes to a container solver,
// not to LeafSolver.
bool is_measured_leaf(LayoutStore& store, NodeKey node) {
  if (node.is_anonymous()) return false;
  const LayoutNode& n = store.table.live(node);
  return n.has_measurer && n.children.empty();
}

// Takes the solver most recently put into the pool of its kind; pools exist for kinds 0 to 2. A
// solver that cannot be reconfigured for the question has already left the pool and is destroyed
// on return. Null tells the caller to build a new one.
std::unique_ptr<Solver> take_idle_solver(LayoutPass& pass, std::uint8_t kind,
                                         const SolverQuestion& q) {
  if (kind > 2 || pass.idle[kind].empty()) return nullptr;
  std::unique_ptr<Solver> solver = std::move(pass.idle[kind].back());
  pass.idle[kind].pop_back();
  if (!solver->reconfigure(q)) return nullptr;
  return solver;
}

}  // namespace

// Asks the custom builder first, when there is one, and falls back to the linked solvers if it
// yields nothing for this question.
support::Result<std::unique_ptr<Solver>, LayoutRefusal> solve_with_context(
    LayoutStore& store, const SolverQuestion& question) {
  if (store.custom_solver.build) {
    if (auto made = store.custom_solver.build(question)) return std::move(*made);
  }
  return store.links.make(question);
}

// Pools a finished solver for take_idle_solver, or destroys it on return when the pool is full or
// the solver cannot be reset. Nothing is pooled while a custom solver is active, which matches
// ask_question not taking from the pools then.
void keep_idle_solver(LayoutStore& store, LayoutPass& pass, std::uint8_t context_kind,
                      std::unique_ptr<Solver> solver) {
  if (context_kind > 2 || store.custom_solver.active()) return;
  auto& idle = pass.idle[context_kind];
  if (idle.size() < LayoutPass::kIdlePerKind && solver->reset_for_pool())
    idle.push_back(std::move(solver));
}

// Finds out whether a kind of solver supports simple inline and notes the result in the pass: 0 is
// not yet known, 1 is no, 2 is yes. An idle solver is asked where it lies; only without one is a
// solver built for the purpose.
bool solver_supports_simple_inline(LayoutStore& store, LayoutPass& pass, std::uint8_t context_kind,
                                   std::uint8_t row) {
  support::expect(row <= 2, "index out of bounds");
  auto& idle = pass.idle[row];
  if (!idle.empty()) {
    const bool yes = idle.back()->supports_simple_inline();
    pass.simple_inline_rows[row] = yes ? 2 : 1;
    return yes;
  }
  // The probe names no node and carries max-content on both axes, as the question serves only to
  // get a solver built.
  SolverQuestion q;
  q.context = static_cast<ContextKind>(context_kind);
  q.space.inline_available = {SpaceAvailable::Kind::MaxContent, 0};
  q.space.block_available = {SpaceAvailable::Kind::MaxContent, 0};
  auto made = solve_with_context(store, q);
  if (!made.ok()) {
    // A failed build is noted as a no, so that simple_inline_reuse_allowed does not try to build
    // again in this pass.
    pass.simple_inline_rows[row] = 1;
    return false;
  }
  std::unique_ptr<Solver> solver = std::move(made.value());
  const bool yes = solver->supports_simple_inline();
  // A solver that says yes goes to the pool, where a later question can take it; one that says no
  // is dropped.
  if (yes) keep_idle_solver(store, pass, row, std::move(solver));
  pass.simple_inline_rows[row] = yes ? 2 : 1;
  return yes;
}

// Reads row 1 of the pass's notes and probes only while that row is 0. An active custom solver
// means no, and that answer is not noted.
bool simple_inline_reuse_allowed(LayoutStore& store, LayoutPass& pass) {
  if (store.custom_solver.active()) return false;
  if (pass.simple_inline_rows[1] != 0) return pass.simple_inline_rows[1] == 2;
  return solver_supports_simple_inline(store, pass, 1, 1);
}

// Builds the key under which a node's sizes are cached. Inputs that the node's summary shows to be
// irrelevant are cleared, so that questions differing only in them meet the same entry. With every
// count and special_sizing at zero, inline bases of 300 and 500 give equal queries if the other
// fields agree, since both are cleared along with the block basis and the forced block size.
SizeQuery size_query_for(LayoutStore& store, NodeKey node, const IntrinsicPayload& p, Epoch epoch) {
  SizeQuery q;
  // Stored as unsigned: a basis of -1 becomes 4294967295, and payload_of casts it back to -1 for
  // the solver.
  if (p.inline_basis) q.inline_basis = static_cast<std::uint32_t>(*p.inline_basis);
  q.block_basis = p.block_basis;
  q.special_sizing = p.forced_block;
  q.epoch = epoch;
  q.measurement_key = p.measurer;
  q.direction = p.direction;
  q.writing_mode = p.writing_mode;
  q.ignore_preferred_inline = p.flags[0];
  q.ignore_inline_limits = p.flags[1];
  q.extra = static_cast<std::uint32_t>(p.context_word);
  const NodeFacts f = facts_of(store, node);
  const auto& c = f.summary.counts;
  // The inline basis goes in two separate cases: counts 0 and 2 are both zero, or the writing mode
  // is 0 and bit 0 of the simple-inline byte is set, whatever the counts are.
  if ((c[0] == 0 && c[2] == 0) || (q.writing_mode == 0 && (f.simple_inline & 1) != 0))
    q.inline_basis.reset();
  // A nonzero count 1 keeps both block inputs. Otherwise count 3 alone decides the block basis,
  // while count 3, count 4 or the node's own special_sizing each suffice to keep the special
  // sizing. With count 4 at 1 and the others zero, the block basis is cleared and the special
  // sizing stays.
  if (c[1] == 0) {
    if (c[3] == 0) q.block_basis.reset();
    const std::uint64_t special =
        node.is_anonymous() ? 0 : store.table.live(node).extra_counts.special_sizing;
    if (special == 0 && c[3] == 0 && c[4] == 0) q.special_sizing.reset();
  }
  return q;
}

// The payload a size query stands for, as the solver is given it.
IntrinsicPayload payload_of(const SizeQuery& q, const IntrinsicPayload& asked) {
  // Starts from the payload as asked and replaces just the three fields that size_query_for may
  // clear.
  IntrinsicPayload p = asked;
  p.inline_basis = q.inline_basis
                       ? std::optional<std::int32_t>(static_cast<std::int32_t>(*q.inline_basis))
                       : std::nullopt;
  p.block_basis = q.block_basis;
  p.forced_block = q.special_sizing;
  return p;
}

// Gives the turn that cached answers of the node are checked against. Under lazy refreshing this
// is also where a log marked for refresh is dealt with, so the turn has to be read through here
// before the node's cache is consulted. The node must be live.
Epoch node_cache_turn(LayoutStore& store, NodeKey node) {
  support::expect(store.table.is_live(node), "removed node");
  if (store.refresh_turns_lazily && !node.is_anonymous()) {
    if (AnswerLog* log = store.logs.find(node); log && log->refresh) {
      // The log is saved while its refresh flag is still set, so the undo copy keeps the flag.
      // Clearing it afterwards stops later calls from touching the node again, and the turn is
      // read last so that it reflects the touch.
      save_answer_log(store, node);
      store.logs.find(node)->refresh = false;
      touch_node(store, node);
    }
  }
  return store.table.node_changed_turn(node);
}

// Pushes an undo copy of the node's answer log, and must run before the log is changed. The saved
// set lets one copy through per node, so later changes do not push a second copy over the first
// state. A node without a log pushes a record with a null log.
void save_answer_log(LayoutStore& store, NodeKey node) {
  if (!store_steps::recorded_before_session(store, node)) return;
  if (!store.sets.answer_logs_saved.insert(node)) return;
  LayoutRecordSaved saved{node, nullptr};
  if (const AnswerLog* log = store.logs.find(node))
    saved.log = std::make_unique<AnswerLog>(copy_answer_log(*log, *store.pages));
  store.undo_log.push(std::move(saved));
}

// Discards the node's pending answer, if there is one. The live count is tested first, which
// spares building the map key when the table is empty.
void take_pending_answer(LayoutStore& store, NodeKey node) {
  if (store.pending_answers.live() != 0 && !node.is_anonymous())
    store.pending_answers.take(node_map_key(node));
}

// Appends an answer to the node's log, with the asker's context if a frame or container asked.
// Freshness and a stamp are worked out only for a first-mode layout question answered by a
// fragment; size answers and second-mode layouts leave both at their defaults.
void record_node_answer(LayoutStore& store, NodeKey node, const ParentContext* asker,
                        std::uint8_t context_kind, const QuestionKey& question,
                        const QuestionAnswer& answer, std::uint64_t stamp) {
  // Has to come before record_answer, which is handed the live log.
  save_answer_log(store, node);
  RecordRequest r;
  const auto* layout = std::get_if<LayoutQuestion>(&question);
  const auto* fragment = std::get_if<FragmentId>(&answer);
  if (layout && !layout->second_mode && fragment) {
    const ObservationRecord* observed =
        store.observations ? store.observations->get(node) : nullptr;
    const AnswerLog* log = store.logs.find(node);
    const PendingAnswer* pending = node.is_anonymous() || store.pending_answers.live() == 0
                                       ? nullptr
                                       : store.pending_answers.find(node_map_key(node));
    // Either source makes the answer fresh, but only if it names this very fragment; a record
    // about another fragment says nothing about this one.
    if (observed && observed->entry.answer == *fragment) r.fresh = true;
    if (pending && pending->fragment == *fragment) r.fresh = true;
    // The first source that fits gives the stamp: the observation, the pending answer, the
    // caller's stamp, the log's own fragment, else a new stamp. Suppose the answer is fragment 12,
    // the observation names 12 with stamp 0, and a pending answer names 12 with stamp 7: the zero
    // stamp is passed over and the record gets 7.
    if (observed && observed->entry.stamp != 0 && observed->entry.answer == *fragment)
      r.stamp = observed->entry.stamp;
    else if (pending && pending->fragment == *fragment)
      r.stamp = pending->stamp;
    else if (stamp != 0)
      r.stamp = stamp;
    else if (log && log->own_fragment == *fragment)
      r.stamp = log->own_stamp;
    else
      r.stamp = store.logs.next_stamp();
  }
  if (asker) r.asker = AskerContext{asker->node, asker->turn, asker->context_kind, asker->stamp};
  r.context_kind = context_kind;
  r.question = question;
  r.answer = answer;
  // Without an asker the flag keeps its default. Display 14 sets it for any asker. Display 0 sets
  // it only if the asker's context is neither 1 nor 2 and the position type is neither 2 nor 3, so
  // an asker of context 1 leaves it clear.
  if (asker) {
    const LayoutStyle& style = store.table.node_style(node);
    r.unreplayable = style.display == 14 ||
                     (style.display == 0 && asker->context_kind != 1 && asker->context_kind != 2 &&
                      style.position_type != 2 && style.position_type != 3);
  }
  record_answer(store.logs.log(node), *store.pages, r);
}

namespace {

// The observed layout with the children changed since it: the range the
// session's edits and the job's propagations widened, and the positions of
// the children whose change the job absorbed.
ResumeRequest resume_request(LayoutStore& store, const ObservationRecord& observed, NodeKey node,
                             std::uint32_t word) {
  return ResumeRequest{store.table,
                       *store.cell,
                       &observed.entry,
                       node,
                       word,
                       observed.first,
                       observed.end,
                       {observed.values.begin(), observed.values.end()}};
}

// A first-mode frame of an observing pass gets a stamp: its node's
// observed layout's when the solver takes that layout up, else a new one.
// The observation is used up either way.
void enter_frame(LayoutStore& store, LayoutPass& pass, PassFrame& frame) {
  // Expects the key, node and solver of the frame to be filled in already. Size queries,
  // second-mode questions and passes that do not observe return early, leaving the observation and
  // the pending answer in place.
  const HeldSpace* held = std::get_if<HeldSpace>(&frame.key);
  if (!pass.observing || !held || held->second_mode) return;
  const ObservationRecord* observed =
      store.observations ? store.observations->get(frame.node) : nullptr;
  if (observed &&
      frame.solver->resume_from(resume_request(store, *observed, frame.node, held->space))) {
    frame.stamp = observed->entry.stamp;
  } else {
    frame.stamp = store.logs.next_stamp();
  }
  // Disposal waits until here because the resume request holds the address of the observation's
  // entry, and the stamp above is read from it too.
  if (observed) dispose_observation_record(store, frame.node);
  take_pending_answer(store, frame.node);
}

// The steps before the cache: an unknown or refused node, a misplaced
// root, the writing mode, the columns conversion, the root flag and the
// leaf pre-check. 255 to go on, else the refusal's tag.
std::uint8_t admit_question(LayoutStore& store, LayoutPass& pass, SolverQuestion& q,
                            LayoutRefusal& refusal) {
  // The refusal's tag doubles as the return value, so 255 must stay free to mean that the question
  // may go on.
  auto refuse = [&](LayoutRefusal r) {
    refusal = r;
    return static_cast<std::uint8_t>(r.tag);
  };
  NodeTable& table = store.table;
  const NodeKey node = q.node;
  // Liveness comes first, since the steps below read the node and its style through the table.
  if (!table.is_live(node)) return refuse(LayoutRefusal::of(LayoutRefusal::Tag::UnknownNode));
  const LayoutNode& n = table.live(node);
  // Applies only while no frame is on the stack; the same node asked about from within a
  // container's frame passes.
  if (!node.is_anonymous() && pass.frames.empty() && !(node_contribution(n) == MeasuredCounts{}))
    return refuse(LayoutRefusal::of(LayoutRefusal::Tag::MisplacedFlexItemKeywords));
  const bool intrinsic = q.kind == QuestionKind::Intrinsic;
  const std::uint8_t writing_mode = intrinsic ? q.intrinsic.writing_mode : q.space.writing_mode;
  if (writing_mode > 2)
    return refuse(LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode));
  // The two counters save the search for a named node that has nothing to refuse. Passing this
  // test is not yet a refusal: first_refusal must actually find one.
  if (node.is_anonymous() || n.refusal_count != 0 || n.summary.counts[7] != 0) {
    if (auto found = first_refusal(table, node)) return refuse(*found);
  }
  // A block box with columns is the columns solver's, except when the
  // columns solver asks about its own node.
  if (q.context == ContextKind::Block && !node.is_anonymous() &&
      (pass.frames.empty() || !(pass.frames.back().node == node))) {
    // Without the exception for the top frame's own node, the columns solver's question about that
    // node would be routed back to the columns solver.
    const LayoutStyle& style = table.node_style(node);
    if (style.multi_column &&
        (style.multi_column->count != 0 || style.multi_column->has_value != 0) &&
        style.display >= 2 && style.display <= 4) {
      // Changes the caller's question, so the context kind used for caches, pools and solvers must
      // be derived after admission.
      q.context = ContextKind::Columns;
    }
  }
  if (!intrinsic) {
    // The marker is part of the space, so it is settled before the space is masked and hashed. A
    // question below another frame gets 0; at the top it gets 1, unless the pass is fresh, when
    // the value given by the caller stands.
    if (pass.frames.empty()) {
      if (!pass.fresh) q.space.root_marker = 1;
    } else {
      q.space.root_marker = 0;
    }
    if (table.measurers && !node.is_anonymous()) {
      if (auto bad = leaf_precheck(table, node, q.space)) return refuse(*bad);
    }
  }
  return 255;
}

// Describes the top frame as asker, with its node's turn as of now. It is returned by value, so
// pushing another frame cannot invalidate it; an empty stack gives none.
std::optional<ParentContext> asking_frame(LayoutStore& store, const LayoutPass& pass) {
  if (pass.frames.empty()) return std::nullopt;
  const PassFrame& top = pass.frames.back();
  return ParentContext{top.node, store.table.node_changed_turn(top.node), top.context_kind,
                       top.stamp};
}

// Outcome of a cache lookup. A hit implies that the space was found; on a miss the masked space
// and its hash let ask_question intern the space without computing them again.
struct LayoutLookup {
  Space masked;
  std::uint64_t hash = 0;
  std::optional<SpaceId> found;
  std::optional<CachedAnswer> hit;  // logged for the asker, one reference taken
};

// The masked space of a layout question and the node cache's answer to it.
LayoutLookup look_up_layout(LayoutStore& store, LayoutPass& pass, const SolverQuestion& q,
                            const ParentContext* asker) {
  const NodeKey node = q.node;
  const NodeFacts f = facts_of(store, node);
  LayoutLookup out;
  // Spaces that differ only in what masking removes become equal here and so share one id and one
  // cached answer.
  out.masked = mask_unobserved_space(q.space, f.summary, f.simple_inline);
  out.hash = hash_space(out.masked);
  const bool second_mode = q.kind == QuestionKind::Provisional;
  out.found = find_space(*store.pages, out.masked, out.hash);
  // Cached layouts are looked up by space id, so a space that has no id yet cannot have an answer.
  if (!out.found) return out;
  const NodeCacheEntry* entry = store.node_cache.find(node);
  if (!entry) return out;
  const auto kind = static_cast<std::uint8_t>(q.context);
  const Epoch epoch = node_cache_turn(store, node);
  out.hit = cached_fragment_for(*store.pages, *entry, kind, second_mode, *out.found, epoch);
  // A second-mode flex question may settle for the first-mode answer to the same space. The reuse
  // test stands last because it may have to build a solver.
  if (!out.hit && second_mode && q.context == ContextKind::Flex &&
      simple_inline_reuse_allowed(store, pass))
    out.hit = cached_fragment_for(*store.pages, *entry, kind, false, *out.found, epoch);
  if (!out.hit) return out;
  if (asker && pass.observing)
    record_node_answer(store, node, asker, kind, LayoutQuestion{*out.found, second_mode},
                       out.hit->fragment);
  // This reference belongs to whoever receives the hit. ask_question passes it on to the pass's
  // answer, and the pass's teardown releases it if it is still there.
  retain_fragment(*store.pages->borrow_mut(), out.hit->fragment);
  return out;
}

}  // namespace

// Answers a layout question from the cache alone, without pushing a frame. It needs a current pass
// with a frame on its stack, since that frame is the asker. A refusal and a miss both come back as
// none, so the caller has to ask in full to learn which it was. A returned fragment carries one
// reference for the caller.
std::optional<FragmentId> cached_layout_answer(LayoutStore& store, SolverQuestion q) {
  LayoutPass* pass = store.current_pass.get();
  if (!pass || pass->frames.empty() || q.kind == QuestionKind::Intrinsic) return std::nullopt;
  LayoutRefusal refusal;
  if (admit_question(store, *pass, q, refusal) != 255) return std::nullopt;
  const std::optional<ParentContext> parent = asking_frame(store, *pass);
  // The frame check at the top guarantees that the parent has a value.
  const LayoutLookup lookup = look_up_layout(store, *pass, q, &*parent);
  if (!lookup.hit) return std::nullopt;
  return lookup.hit->fragment;
}

namespace {

// The fast path, for a node of an observing pass with budget to spare that
// no dependents entry names (its log's own fragment is the answer the fast
// path may keep or patch) and whose fast path has not declined in this pass.
// The boxes a fast path laid out or kept inside its call get the cache
// entries and answer records a question would have given them, with their
// container as asker; the containers' handles are kept for the next pass.
void record_fast_path_boxes(LayoutStore& store, const SolverQuestion& q, PatchRecords& records) {
  // Maps each box to the context it was laid out in, beginning with the question's node. The map
  // is completed before any answer is recorded, because a child's container may itself appear
  // later in the list. On duplicates the first record wins.
  std::unordered_map<NodeKey, ContextKind, NodeKeyHash> kinds{{q.node, q.context}};
  for (const ChildPatchRecord& r : records.children) kinds.emplace(r.child, r.context);
  for (const ChildPatchRecord& r : records.children) {
    if (!store.table.is_live(r.child) || !store.table.is_live(r.container)) continue;
    const std::shared_ptr<const Fragment> f = fragment_read(*store.pages, r.fragment);
    const Epoch epoch = node_cache_turn(store, r.child);
    // Only a fragment that belongs to this child, is not flagged, and was made at the child's
    // current turn may be cached; one from another turn would be stored under an epoch it does not
    // match.
    if (!(f->node == r.child) || f->unshaped.flag != 0 || f->changed_turn != epoch) continue;
    if (store.recording && store.sets.laid_out.insert(r.child)) store.laid_out_list.push(r.child);
    const auto kind = static_cast<std::uint8_t>(r.context);
    // Takes a space reference for the cache entry stored next.
    retain_space(*store.pages->borrow_mut(), f->space);
    store_fragment_answer(*store.pages, store.node_cache.entry(r.child), kind, false, r.fragment,
                          f->space, epoch, true);
    // A container that is neither the question's node nor a recorded child counts as a block
    // context.
    const auto container = kinds.find(r.container);
    const ParentContext asker{
        r.container, store.table.node_changed_turn(r.container),
        static_cast<std::uint8_t>(container == kinds.end() ? ContextKind::Block
                                                           : container->second),
        0};
    record_node_answer(store, r.child, &asker, kind, LayoutQuestion{f->space, false}, r.fragment,
                       0);
  }
  // The handles stay in the records while the two lists are emptied, so they survive until a later
  // call.
  for (const ContainerPatchRecord& c : records.containers) records.handles[c.container] = c.handle;
  records.children.clear();
  records.containers.clear();
}

// A leaf inside a fast path's call is answered as the store answers it when
// asked: the leaf check, then the leaf solver with the measurement cache.
LeafAnswerer tree_leaf_answer(LayoutStore& store) {
  // The callable refers to the store and is itself kept in the store's links, so the store must
  // stay at the same address while it is in use.
  return [&store](const SolverQuestion& question, TreeView& tree,
                  LayoutStoreCell& cell) -> support::Result<DoneAnswer, LayoutRefusal> {
    SolverQuestion q = question;
    if (store.table.measurers && !q.node.is_anonymous()) {
      // Checks against the tree view it was handed, not the store's table, so the check and the
      // solver below see the same tree.
      if (auto bad = leaf_precheck(tree, q.node, q.space)) return support::Err{*bad};
    }
    LeafSolver leaf(q, store.leaf_cache.get());
    SolverContext context(tree, cell, q.node);
    StepBudget budget{1, 0};
    SolverAnswer out = leaf.step(context, budget);
    if (out.tag == SolverAnswer::Tag::Refused) return support::Err{out.refusal};
    support::expect(out.tag == SolverAnswer::Tag::Done, "a leaf answers at once");
    return out.done;
  };
}

// A decline that was not for want of budget keeps a layout question's node
// on the general path for the rest of the pass, unless the question was
// asked with a min-content availability.
ShortcutAnswer simple_inline_answer(LayoutStore& store, LayoutPass& pass, const SolverQuestion& q,
                                    std::uint8_t kind, Solver& solver, SolverContext& context,
                                    StepBudget& budget) {
  // Tries the solver's fast path once and keeps its bookkeeping in order whatever the outcome. A
  // remaining budget of 1 is not enough to try; 2 is.
  const NodeKey node = q.node;
  if (kind > 2 || !pass.observing || budget.remaining <= 1 || pass.fast_path_dirty.contains(node) ||
      store.dependents.find(node) != nullptr || !solver.supports_simple_inline()) {
    return {};
  }
  SimpleInlineScope& scope = pass.fast_scope;
  if (!store.links.leaf_answer) store.links.leaf_answer = tree_leaf_answer(store);
  scope.links = &store.links;
  // Cleared before the call because the scope is shared by the whole pass, and the flag is read
  // below to tell a real decline from a lack of budget.
  scope.budget_exhausted = false;
  const AnswerLog* log = store.logs.find(node);
  scope.previous = log ? log->own_fragment : std::nullopt;
  // The records are lent to the scope and moved back after the call, which carries the container
  // handles from one call to the next.
  scope.records = std::move(store.fast_path_records);
  const ShortcutAnswer answer = solver.simple_inline(q, context, scope, budget);
  scope.previous.reset();
  // Has to run before the lists are cleared. Records left by a call that declined or refused are
  // thrown away unread.
  if (answer.code == ShortcutAnswer::kHandled) record_fast_path_boxes(store, q, *scope.records);
  scope.records->children.clear();
  scope.records->containers.clear();
  store.fast_path_records = std::move(*scope.records);
  scope.records.reset();
  // A min-content availability on either axis is a probe a later question
  // of the pass may follow with one the fast path serves.
  const auto min_content = [](const SpaceAvailable& a) {
    return a.kind == SpaceAvailable::Kind::MinContent;
  };
  if (answer.code == ShortcutAnswer::kNotHandled && !scope.budget_exhausted &&
      q.kind == QuestionKind::Layout && !min_content(q.space.inline_available) &&
      !min_content(q.space.block_available)) {
    pass.fast_path_dirty.insert(node);
  }
  return answer;
}

}  // namespace

// Routes one question: admission, then the cache, then a direct answer, and last a frame. A return
// of 255 means that either pass.answer has been set or a frame has been pushed; any other value is
// a refusal's tag, with the details in refusal. A null or exhausted budget skips the direct
// answers, so a cache miss then ends in a frame or a refusal.
std::uint8_t ask_question(LayoutStore& store, LayoutPass& pass, SolverQuestion q,
                          StepBudget* budget, LayoutRefusal& refusal) {
  auto refuse = [&](LayoutRefusal r) {
    refusal = r;
    return static_cast<std::uint8_t>(r.tag);
  };
  if (const std::uint8_t admitted = admit_question(store, pass, q, refusal); admitted != 255)
    return admitted;
  NodeTable& table = store.table;
  const NodeKey node = q.node;
  const bool intrinsic = q.kind == QuestionKind::Intrinsic;
  const std::optional<ParentContext> parent = asking_frame(store, pass);
  const Epoch epoch = node_cache_turn(store, node);
  const auto kind = static_cast<std::uint8_t>(q.context);
  const ParentContext* asker = parent ? &*parent : nullptr;

  FrameKey key;
  if (intrinsic) {
    SizeQuery query = size_query_for(store, node, q.intrinsic, epoch);
    if (const NodeCacheEntry* entry = store.node_cache.find(node)) {
      if (auto hit = cached_sizes_for(kind, query, entry->sizes.get())) {
        if (asker && pass.observing) record_node_answer(store, node, asker, kind, query, *hit);
        pass.answer = PassAnswer::of_sizes(*hit);
        return 255;
      }
    }
    // The solver sees the reduced payload, so its answer cannot depend on a basis that the cache
    // key leaves out.
    q.intrinsic = payload_of(query, q.intrinsic);
    key = query;
  } else {
    const bool second_mode = q.kind == QuestionKind::Provisional;
    LayoutLookup lookup = look_up_layout(store, pass, q, asker);
    if (lookup.hit) {
      pass.answer = PassAnswer::of_fragment(lookup.hit->fragment, lookup.hit->side);
      return 255;
    }
    SpaceId held = 0;
    // Both branches end with one reference to the space in hand. From here on, each way out must
    // pass the key on or give the reference back.
    if (lookup.found) {
      held = *lookup.found;
      retain_space(*store.pages->borrow_mut(), held);
    } else {
      held = intern_space_retaining(*store.pages, lookup.masked, lookup.hash);
    }
    // The solver lays out in the masked space, for the answer is cached under that space and must
    // hold for each space masked to it.
    q.space = std::move(lookup.masked);
    key = HeldSpace{epoch, held, second_mode};
  }

  // The frame takes over the key's space reference, which teardown releases if the frame is
  // abandoned. enter_frame runs once the solver, key and node are set, and before the frame joins
  // the stack.
  auto push_frame = [&](std::unique_ptr<Solver> solver) {
    PassFrame frame;
    frame.key = key;
    frame.parent = parent;
    frame.solver = std::move(solver);
    frame.context = std::make_unique<SolverContext>(table, *store.cell, node);
    frame.node = node;
    frame.context_kind = kind;
    enter_frame(store, pass, frame);
    pass.frames.push_back(std::move(frame));
    return std::uint8_t{255};
  };

  if (is_measured_leaf(store, node)) {
    // Without budget the leaf waits as a frame, and its solver is then given no leaf cache.
    if (!budget || budget->exhausted()) return push_frame(std::make_unique<LeafSolver>(q, nullptr));
    budget->charge();
    LeafSolver leaf(q, store.leaf_cache.get());
    SolverContext context(table, *store.cell, node);
    StepBudget inner{1, 0};
    SolverAnswer out = leaf.step(context, inner);
    if (out.tag == SolverAnswer::Tag::Refused) {
      give_back(store, key);
      return refuse(out.refusal);
    }
    support::expect(out.tag == SolverAnswer::Tag::Done, "a leaf answers at once");
    pass.answer = complete_answer(store, node, key, kind, out.done, {}, asker);
    return 255;
  }

  // An active custom solver rules out both the idle pools and the shortcuts below, so each of its
  // questions gets a newly made solver and a frame.
  const bool custom = store.custom_solver.active();
  std::unique_ptr<Solver> solver = custom ? nullptr : take_idle_solver(pass, kind, q);
  if (!solver) {
    auto made = solve_with_context(store, q);
    if (!made.ok()) {
      give_back(store, key);
      return refuse(made.error());
    }
    solver = std::move(made.value());
  }
  if (!custom && budget && !budget->exhausted()) {
    SolverContext context(table, *store.cell, node);
    // Shortcuts have three outcomes: handled completes the answer here, not handled falls through
    // to the next attempt, and any other code is a refusal. The same solver serves both attempts
    // and, if neither handles the question, the frame.
    const ShortcutAnswer shortcut = solver->shortcut(q, context, *budget);
    if (shortcut.code == ShortcutAnswer::kHandled) {
      DoneAnswer done;
      done.fragment = shortcut.fragment;
      pass.answer = complete_answer(store, node, key, kind, done, {}, asker);
      keep_idle_solver(store, pass, kind, std::move(solver));
      return 255;
    }
    if (shortcut.code != ShortcutAnswer::kNotHandled) {
      give_back(store, key);
      return refuse(shortcut.refusal);
    }
    const ShortcutAnswer fast =
        simple_inline_answer(store, pass, q, kind, *solver, context, *budget);
    if (fast.code == ShortcutAnswer::kHandled) {
      DoneAnswer done;
      done.fragment = fast.fragment;
      pass.answer = complete_answer(store, node, key, kind, done, {}, asker);
      keep_idle_solver(store, pass, kind, std::move(solver));
      return 255;
    }
    if (fast.code != ShortcutAnswer::kNotHandled) {
      give_back(store, key);
      return refuse(fast.refusal);
    }
  }
  return push_frame(std::move(solver));
}

}  // namespace telso
