// The layout pass: a stack of frames, one per node whose solver is at work,
// driven in budgeted steps. Every question a solver asks about a child is
// routed first to the node layout cache, and only a miss makes the child's
// solver run again; every answer a frame gives is cached and logged for
// the node that asked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "layout/api/fragment.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/simple_inline_scope.h"
#include "layout/api/solver.h"
#include "layout/tree/answer_log.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/node_bitset.h"

namespace telso {

// The masked, interned space a frame's fragment will be cached under (one
// reference held), with the node's `changed_turn` and the answer mode.
struct HeldSpace {
  Epoch epoch = 0;
  SpaceId space = 0;
  bool second_mode = false;
};
using FrameKey = std::variant<HeldSpace, SizeQuery>;

struct ParentContext {
  NodeKey node;
  Epoch turn = 0;
  std::uint8_t context_kind = 0;
  std::uint64_t stamp = 0;
};

struct PassAnswer {
  static constexpr std::uint8_t kPresent = 255;
  static constexpr std::uint8_t kNothing = 254;
  std::uint8_t status = kNothing;  // else a refusal
  bool sizes = false;
  FragmentId fragment = 0;  // one reference held while the answer is the pass's
  SizeExtents extents;
  std::uint8_t side = 255;
  LayoutRefusal refusal;

  bool present() const { return status == kPresent; }
  static PassAnswer of_fragment(FragmentId id, std::uint8_t side) {
    PassAnswer a;
    a.status = kPresent;
    a.fragment = id;
    a.side = side;
    return a;
  }
  static PassAnswer of_sizes(SizeExtents e) {
    PassAnswer a;
    a.status = kPresent;
    a.sizes = true;
    a.extents = e;
    return a;
  }
  static PassAnswer of_refusal(LayoutRefusal r) {
    PassAnswer a;
    a.status = static_cast<std::uint8_t>(r.tag);
    a.refusal = r;
    return a;
  }
};

struct PassFrame {
  UnshapedMark mark;
  FrameKey key;
  std::optional<ParentContext> parent;
  std::unique_ptr<Solver> solver;
  std::unique_ptr<SolverContext> context;
  NodeKey node;
  std::uint64_t stamp = 0;
  std::uint8_t context_kind = 0;
};

class LayoutPass {
 public:
  static constexpr std::size_t kIdlePerKind = 4;

  std::optional<SolverQuestion> pending;
  std::vector<PassFrame> frames;
  std::array<std::vector<std::unique_ptr<Solver>>, 3> idle;
  PassAnswer answer;
  std::uint32_t placement_count = 0;
  std::optional<FragmentId> held_fragment;
  std::array<std::uint8_t, 3> simple_inline_rows = {0, 0, 0};  // 1 not supported, 2 supported
  // What the solvers' fast paths share over the pass, and the nodes whose
  // fast path declined for a reason other than the budget: they take the
  // general path for the rest of the pass.
  SimpleInlineScope fast_scope;
  NodeBitSet fast_path_dirty;
  bool fresh = false;
  bool observing = false;
  bool on_retired_list = false;  // the pass's reference to the retired-pass list
};

struct JobCounters {
  std::uint32_t steps = 0;
  std::uint32_t questions = 0;
};

// The store as solvers use it: commits fragments under the node's masked
// question and `changed_turn`, interns exclusion sets, resolves lengths.
class StoreCell final : public LayoutStoreCell {
 public:
  explicit StoreCell(LayoutStore& store) : store_(store) {}
  FragmentId commit_fragment(const Space& space, const StyleSummary& summary, Fragment fragment,
                             std::span<const ChildEntry> children) override;
  std::shared_ptr<const Fragment> fragment_read(FragmentId id) override;
  void release_fragment(FragmentId id) override;
  std::uint32_t intern_exclusions(std::span<const FloatArea> areas) override;
  std::vector<FloatArea> exclusions_read(std::uint32_t id) override;
  LengthResolution resolve_length(const StyleLength& length,
                                  std::optional<std::int32_t> basis) override;
  void retain_fragment(FragmentId id) override;
  std::optional<FragmentId> cached_layout(const SolverQuestion& question) override;
  std::optional<ReuseFacts> reuse_facts(NodeKey node) override;
  bool fragment_in_space(FragmentId id, const Space& space, const StyleSummary& summary) override;
  bool node_unchanged_since(NodeKey node, FragmentId id) override;

 private:
  LayoutStore& store_;
};

// The store's observer as the solvers' reuse table: a recorded entry
// becomes the node's observation record, with an empty changed range.
class ObserverTable final : public ReuseTable {
 public:
  explicit ObserverTable(LayoutStore& store) : store_(store) {}
  void put(NodeKey node, ReuseEntry entry) override;

 private:
  LayoutStore& store_;
};

// Routes one question: a refusal, a cache hit, a measured leaf laid out at
// once, a solver's shortcut, or a new frame. Answers 255 when the question
// was answered (the answer is the pass's) or a frame was pushed, else the
// refusal. With no budget nothing that costs budget is done at once.
std::uint8_t ask_question(LayoutStore& store, LayoutPass& pass, SolverQuestion question,
                          StepBudget* budget, LayoutRefusal& refusal);

// The answer the node cache holds for a layout question a solver of the
// pass's top frame asks, logged for that frame as asking would log it,
// with one reference for the caller; none when the question must be asked.
std::optional<FragmentId> cached_layout_answer(LayoutStore& store, SolverQuestion question);

// The custom hook's solver unless it declines, else the links' one for the
// question's context kind.
support::Result<std::unique_ptr<Solver>, LayoutRefusal> solve_with_context(
    LayoutStore& store, const SolverQuestion& question);
// A finished solver kept among the pass's idle ones, when its kind has
// room, no custom hook is active and it agrees to be reset.
void keep_idle_solver(LayoutStore& store, LayoutPass& pass, std::uint8_t context_kind,
                      std::unique_ptr<Solver> solver);

// The `changed_turn` a cache key uses: a node whose log asks for a
// refresh has it brought up to the current turn first (undoably).
Epoch node_cache_turn(LayoutStore& store, NodeKey node);

// Whether the solver of a context kind takes the simple-inline fast path:
// the row's last idle solver is asked, or one is built (and kept when the
// row has room and it agrees to be reset). The pass remembers the verdict.
bool solver_supports_simple_inline(LayoutStore& store, LayoutPass& pass, std::uint8_t context_kind,
                                   std::uint8_t row);
// Whether a second-mode flex question may take a first-mode answer.
bool simple_inline_reuse_allowed(LayoutStore& store, LayoutPass& pass);

// The size query an intrinsic question is cached under, masked by what the
// node's subtree cannot depend on.
SizeQuery size_query_for(LayoutStore& store, NodeKey node, const IntrinsicPayload& payload,
                         Epoch epoch);

// Logs an answer for the node whose solver asked it, saving the node's log
// for rollback once per turn.
// A first-mode fragment's own stamp is the stamp of the node's observed
// layout that produced it, else `stamp` (the stamp of the frame that laid
// it out), else the log's when it holds that fragment already, else a new
// one.
void record_node_answer(LayoutStore& store, NodeKey node, const ParentContext* asker,
                        std::uint8_t context_kind, const QuestionKey& question,
                        const QuestionAnswer& answer, std::uint64_t stamp = 0);
void save_answer_log(LayoutStore& store, NodeKey node);
// Drops what an absorption left pending for the node: it is laid out or
// answered again in this pass.
void take_pending_answer(LayoutStore& store, NodeKey node);

// Caches a finished answer under the node's entry and logs it for the asker
// (none for a root); a marked fragment is replaced by its marked copy and
// not cached.
PassAnswer complete_answer(LayoutStore& store, NodeKey node, const FrameKey& key,
                           std::uint8_t context_kind, const DoneAnswer& done, UnshapedMark mark,
                           const ParentContext* asker, std::uint64_t stamp = 0);

// Shapes the runs a frame's solver asked for into its context's runs,
// replacing the earlier ones. A run is shaped only when its ranges lie in
// its text on character boundaries and its font size is a size, and its
// answer is taken only when it keeps the font size and its clusters lie in
// the run, on boundaries, in visual order, with finite numbers; any other
// run is kept unshaped and marks the frame with the store's shaping stamp.
void shape_frame_runs(LayoutStore& store, PassFrame& frame, std::vector<ShapeRequest> requests);

// The resumable pass for one root question.
class PassRun {
 public:
  explicit PassRun(SolverQuestion root) : root_(std::move(root)) {}
  // None while work remains and the budget is spent.
  std::optional<PassAnswer> poll(LayoutStore& store, StepBudget& budget, JobCounters& counters);

 private:
  std::optional<PassAnswer> run(LayoutStore& store, StepBudget& budget, JobCounters& counters);
  SolverQuestion root_;
  bool started_ = false;
  bool finished_ = false;
};

// A finished pass kept as the store's spare, emptied.
void recycle_pass(LayoutStore& store, std::unique_ptr<LayoutPass> pass);
// Puts the store's current pass at the front of the retired-pass list.
void retire_job(LayoutStore& store, std::unique_ptr<LayoutPass> pass);

}  // namespace telso
