// LayoutStore: the node table with what its mutations keep beside it (the
// dirty set and list, turns, the observation map) and the undo log that
// takes a session's mutations back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "layout/api/ids.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/layout_style.h"
#include "layout/api/leaf_record.h"
#include "layout/api/simple_inline_scope.h"
#include "layout/api/solver.h"
#include "layout/api/solver_links.h"
#include "layout/tree/admission.h"
#include "layout/tree/answer_log.h"
#include "layout/tree/dependents.h"
#include "layout/tree/node_bitset.h"
#include "layout/tree/node_cache.h"
#include "layout/tree/node_map.h"
#include "layout/tree/node_table.h"
#include "layout/tree/page_store.h"

namespace telso {

// Keys in chunks of 64, so that a long list never reallocates one large
// array.
template <typename T>
class ChunkedStack {
 public:
  static constexpr std::size_t kChunk = 64;
  void push(T value) {
    if (current_.size() == kChunk) {
      full_.push_back(std::move(current_));
      current_ = std::vector<T>();
    }
    if (current_.capacity() < kChunk) current_.reserve(kChunk);
    current_.push_back(std::move(value));
  }
  std::optional<T> pop() {
    if (current_.empty()) {
      if (full_.empty()) return std::nullopt;
      current_ = std::move(full_.back());
      full_.pop_back();
    }
    T value = std::move(current_.back());
    current_.pop_back();
    return value;
  }
  T* last() {
    if (!current_.empty()) return &current_.back();
    if (!full_.empty()) return &full_.back().back();
    return nullptr;
  }
  std::size_t size() const { return full_.size() * kChunk + current_.size(); }
  bool empty() const { return current_.empty() && full_.empty(); }
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& chunk : full_)
      for (const auto& v : chunk) f(v);
    for (const auto& v : current_) f(v);
  }

 private:
  std::vector<T> current_;
  std::vector<std::vector<T>> full_;
};

// The part of a node's observation record the tree widens when the
// node's children change: [first, end), an end of all ones meaning up to
// the last child.
// A node's observed layout: what its solver recorded for reuse (the pass
// stamp and fragment of that layout), the positions of children whose
// change was absorbed, and the half-open range of child positions changed
// since.
struct ObservationRecord {
  std::set<std::uint64_t> values;
  std::uint64_t first = ~std::uint64_t{0};
  std::uint64_t end = 0;
  ReuseEntry entry;
};

// A node's own data before a change of the session, for rollback.
struct SavedNodeState {
  std::optional<LayoutRefusal> refusal;
  std::shared_ptr<const LayoutStyle> style;
  std::shared_ptr<const LeafRecord> leaf;
  std::shared_ptr<const NodeText> text;
  std::uint64_t changed_turn = 0;
  std::uint64_t style_turn = 0;
  std::uint32_t tag = 0;
  bool measurer_saved = false;
};

struct DetachedChild {
  NodeKey key;
  std::uint64_t changed_turn = 0;
  std::uint32_t run_anchor = 0;
  std::uint8_t run_length = 0;
  std::uint8_t run_offset = 0;
};

// The removed node and what its removal changed; its children are detached
// a bounded number at a time.
struct RemovalRecord {
  bool parent_present = false;
  std::uint64_t parent_turn = 0;
  bool position_found = false;
  std::uint32_t position = 0;
  std::vector<DetachedChild> detached;
  std::unique_ptr<LayoutNode> node;
  NodeKey key;
  std::optional<NodeKey> old_parent;
  bool measurer_saved = false;
  std::vector<NodeKey> changed;
};

struct NodeInserted {
  std::optional<NodeKey> parent;
  std::uint64_t parent_turn = 0;
  NodeKey key;
  bool slot_appended = false;
};
struct NodeSaved {
  std::optional<NodeKey> parent;
  std::uint64_t parent_turn = 0;
  std::unique_ptr<SavedNodeState> state;
  NodeKey key;
};
struct TurnStamp {
  NodeKey key;
  std::uint64_t changed_turn = 0;
};
struct NodeMoved {
  bool position_found = false;
  std::uint32_t old_position = 0;
  bool old_parent_turn_recorded = false;
  std::uint64_t old_parent_turn = 0;
  NodeKey key;
  NodeKey new_parent;
  std::uint64_t new_parent_turn = 0;
  std::optional<NodeKey> old_parent;
};
struct NodeRemoved {
  std::unique_ptr<RemovalRecord> removal;
};

// What the store keeps for a node laid out as a root: the space and
// context kind it was laid out in, and its fragment (one reference held on
// each).
struct LayoutSlot {
  SpaceId space = 0;
  std::uint8_t context_kind = 255;
  FragmentId fragment = 0;
};

// What an absorption that ended at a changed first-mode answer leaves of
// its node for the rest of the job: the new fragment (no reference held:
// the node's cache keeps it) and the stamp of the layout that made it, the
// stamp its children were logged under. The asker logging that answer
// later in the job gives the node this stamp.
struct PendingAnswer {
  FragmentId fragment = 0;
  std::uint64_t stamp = 0;
};

// Saves of the layout job's per-node records, once per node per turn; each
// holds its own references.
struct PlacementSaved {
  NodeKey key;
  std::optional<LayoutSlot> slot;
};
struct LayoutRecordSaved {
  NodeKey key;
  std::unique_ptr<AnswerLog> log;  // none: the node had no log
};
struct DependentsSaved {
  NodeKey key;
  std::optional<DependentsEntry> entry;
};
struct RootFragmentSaved {
  std::optional<FragmentId> fragment;
};
using LayoutUndoEntry =
    std::variant<NodeInserted, NodeSaved, TurnStamp, NodeMoved, NodeRemoved, PlacementSaved,
                 LayoutRecordSaved, DependentsSaved, RootFragmentSaved>;

// The node sets a layout session keeps and lets go of when it ends.
struct SessionNodeSets {
  NodeBitSet dirty;                // nodes to lay out again
  NodeBitSet new_nodes;            // made in this session in reused slots
  NodeBitSet answer_logs_saved;    // answer log saved for the undo log
  NodeBitSet answer_fields_saved;  // answer log asker fields saved
  NodeBitSet placements_saved;     // layout slot saved
  NodeBitSet dependents_saved;     // dependents list saved
  NodeBitSet laid_out;             // laid out by a pass of this session
};

class LayoutPass;
class LeafMeasureCache;
class StoreCell;

// One note per released fragment walked while a job finishes the releases
// the mutations left pending.
struct ReleasedFragmentNote {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  std::uint32_t word = 0;
};

// An item of the pending-release list: one reference on a fragment to give
// back, a fragment whose tree is to be walked, or the children of a walked
// fragment still to walk (the last `count` ids of the list).
struct PendingRelease {
  enum class Kind : std::uint8_t { ChildList = 1, ReleaseFragment = 3, WalkFragment = 4 };
  Kind kind = Kind::ReleaseFragment;
  FragmentId fragment = 0;
  std::shared_ptr<const std::vector<FragmentId>> children;
  std::size_t count = 0;
};

// An entry of the layout job's work heap: the deepest node first, then
// the larger index, then the larger generation.
struct DepthKey {
  std::uint64_t depth = 0;
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  friend auto operator<=>(const DepthKey&, const DepthKey&) = default;
  NodeKey key() const { return {index, generation}; }
};

// A solver builder asked before the links; it declines a question by
// answering none. While it is active (its gate absent or answering true)
// the pass takes no shortcut, reuses no idle solver and keeps none.
struct CustomSolverHook {
  using Made = support::Result<std::unique_ptr<Solver>, LayoutRefusal>;
  std::function<std::optional<Made>(const SolverQuestion&)> build;
  std::function<bool()> gate;
  bool active() const { return build && (!gate || gate()); }
};

class LayoutStore {
 public:
  LayoutStore();
  LayoutStore(const LayoutStore&) = delete;
  LayoutStore& operator=(const LayoutStore&) = delete;
  ~LayoutStore();

  NodeTable table;
  std::shared_ptr<PageStore> pages;
  SessionNodeSets sets;
  ChunkedStack<NodeKey> dirty_list;
  bool turn_open = false;
  bool new_turn = false;
  bool recording = false;
  std::uint64_t node_watermark = 0;
  std::uint64_t calc_watermark = 0;
  ChunkedStack<LayoutUndoEntry> undo_log;
  std::unique_ptr<RemovalRecord> pending_removal;
  std::vector<NodeKey> removed_this_session;
  // The nodes a pass of this session laid out (beside `sets.laid_out`): a
  // roll-back evicts their cache entries, which may hold answers built on
  // the session's changes under an epoch the roll-back restores.
  ChunkedStack<NodeKey> laid_out_list;
  std::unique_ptr<NodeMap<ObservationRecord>> observations;
  Dependents dependents;
  const AnswerLogView* answer_logs = nullptr;

  // The layout job's records beside the tree.
  NodeLayoutCache node_cache;
  AnswerLogs logs{pages};
  PagedMap<LayoutSlot> layout_slots;  // keyed by node_map_key
  std::optional<FragmentId> root_fragment;
  bool root_fragment_saved = false;  // in this turn
  std::uint64_t root_stamp = 0;      // the pass stamp of the last root answer
  // Keyed by node_map_key; taken out when the node is entered or answered
  // without a frame, emptied at the end of every job.
  PagedMap<PendingAnswer> pending_answers;
  // What the fast paths record of the boxes they lay out, lent to each
  // call; the container handles stay from one pass to the next.
  PatchRecords fast_path_records;
  // Set once an asker's log asked for its epoch to be refreshed: cache
  // keys then read `node_cache_turn`.
  bool refresh_turns_lazily = false;
  std::vector<ReleasedFragmentNote> notes;
  std::vector<PendingRelease> pending_releases;
  SolverLinks links;
  CustomSolverHook custom_solver;
  std::shared_ptr<TextShaper> shaper;
  std::uint64_t shaping_stamp = 0;  // copied into the marks of unshaped boxes
  std::unique_ptr<StoreCell> cell;
  std::unique_ptr<LeafMeasureCache> leaf_cache;
  std::unique_ptr<LayoutPass> current_pass;
  std::unique_ptr<LayoutPass> spare_pass;
  std::deque<std::unique_ptr<LayoutPass>> retired_passes;
  std::uint64_t retired_pass_count = 0;
  bool job_running = false;
  // The job's storage between jobs.
  std::vector<DepthKey> heap_storage;
  NodeBitSet seen_storage;
  NodeBitSet done_storage;
  std::uint8_t session_phase = 2;  // 0 closing, 1 rolling back, 2 idle
  // The propagation the last revert left, run at the start of the next
  // rollback step.
  PropagationRecord rollback_propagation;

  void mark_dirty(NodeKey key);
  void mark_dirty(const std::vector<NodeKey>& keys) {
    for (NodeKey k : keys) mark_dirty(k);
  }
};

// Why a node cannot be laid out, from its style, leaf record and text class
// (255: no text).
std::optional<LayoutRefusal> check_node_support(const LayoutStyle& style, const LeafRecord& leaf,
                                                std::uint8_t text_class);

// Of the overflow pair, a 0 beside a scrolling value becomes 4.
std::shared_ptr<const LayoutStyle> normalise_overflow(std::shared_ptr<const LayoutStyle> style);

// Structural mutations.
NodeKey insert_node(LayoutStore& store, std::optional<NodeKey> parent,
                    std::shared_ptr<const LayoutStyle> style);
NodeKey insert_node_with_style(LayoutStore& store, std::optional<NodeKey> parent,
                               LayoutStyle style);
void move_node(LayoutStore& store, NodeKey node, NodeKey parent, std::uint32_t index);
void remove_node(LayoutStore& store, NodeKey node);
// Detaches up to 64 children of the pending removal; true when none is left
// pending.
bool finish_removal_step(LayoutStore& store);

// Content mutations.
void set_node_style(LayoutStore& store, NodeKey node, std::shared_ptr<const LayoutStyle> style);
void set_node_text(LayoutStore& store, NodeKey node, std::string bytes);
void set_node_content(LayoutStore& store, NodeKey node, std::shared_ptr<MeasuredLeaf> measurer);
void set_node_metrics(LayoutStore& store, NodeKey node, LeafRecord leaf);
void set_node_tag(LayoutStore& store, NodeKey node, std::uint32_t tag);
// Answers true when the node keeps having (or not having) a measurer.
bool set_leaf_measurer(LayoutStore& store, NodeKey node, std::shared_ptr<MeasuredLeaf> measurer);

// Shared steps.
void open_turn(LayoutStore& store);
void save_for_rollback(LayoutStore& store, NodeKey key, bool with_parent);
void touch_node(LayoutStore& store, NodeKey key);
void stamp_changed_turn(LayoutStore& store, NodeKey key);
void dispose_observation_record(LayoutStore& store, NodeKey key);
// Takes the node's measurement out of the leaf measurement cache.
void evict_node_cache(LayoutStore& store, NodeKey key);
// Takes the node's entries out of the node-keyed caches this layer holds and
// gives back what they reference.
void release_node_caches(LayoutStore& store, NodeKey key);

// Queues the tree of a fragment that stopped being shown as a root: one
// more reference is held until the walk below it is done.
void queue_fragment_release(LayoutStore& store, FragmentId fragment);
// One step of the pending-release list; false when it is empty. Walking
// notes every fragment of the tree (a child whose change was absorbed by
// its newer fragment); without walking, items are dropped and only the
// held references given back.
bool undo_log_pop(LayoutStore& store, bool walk);

// Sessions: opening starts recording; a rollback or commit runs in calls of
// at most 32 steps and answers true when complete.
void open_layout_session(LayoutStore& store);
void revert_undo_entry(LayoutStore& store, LayoutUndoEntry entry, PropagationRecord& propagation);
bool rollback_session_step(LayoutStore& store);
// Whether taking the entry back reworks the runs of a parent with 128
// children (127 for an entry that puts a child back).
bool undo_touches_large_parent(const NodeTable& table, const LayoutUndoEntry& entry);
bool commit_session_step(LayoutStore& store);
// Gives back what a discarded undo entry holds when a session is committed.
void release_undo_entry(LayoutStore& store, LayoutUndoEntry& entry);

}  // namespace telso
