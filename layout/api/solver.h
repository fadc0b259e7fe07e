// Solver: the protocol between the layout pass and the formatting solvers
// (block, flex, compound control, leaf, refusing): questions, answers, the
// step budget, what a solver is given about its node, and the eight solver
// operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/core_id.h"
#include "layout/api/float_area.h"
#include "layout/api/fragment.h"
#include "layout/api/ids.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/length_resolution.h"
#include "layout/api/space.h"
#include "layout/api/style_length.h"
#include "layout/api/style_summary.h"
#include "layout/api/text_shaping.h"
#include "layout/api/tree_view.h"
#include "support/check.h"

namespace telso {

// 0 lay out in the space; 1 the same, provisionally (never resumed from nor
// recorded for reuse: the asker may ask again); 2 intrinsic sizes.
enum class QuestionKind : std::uint64_t { Layout = 0, Provisional = 1, Intrinsic = 2 };

// Selects a constructor of `SolverLinks`, in its order.
enum class ContextKind : std::uint8_t {
  Block = 0,
  Flex = 1,
  Grid = 2,
  Table = 3,
  Sticky = 4,
  Columns = 5,
  Shapes = 6,
  Balance = 7,
};

// The context of a child follows from its display code.
constexpr ContextKind context_kind_of_display(std::uint8_t display) {
  if (display == 5 || display == 6) return ContextKind::Flex;
  if (display >= 7 && display <= 10) return ContextKind::Grid;
  if (display == 11) return ContextKind::Table;
  return ContextKind::Block;
}

// What an intrinsic question (kind 2) carries in place of a space.
struct IntrinsicPayload {
  std::optional<std::int32_t> inline_basis;
  std::optional<std::int32_t> block_basis;
  std::optional<std::int32_t> forced_block;  // the asker's forced block size
  std::uint64_t measurer = 0;                // read by the layout tree
  std::uint64_t context_word = 0;
  std::uint8_t direction = 0;
  std::uint8_t writing_mode = 0;
  std::uint8_t flags[2] = {0, 0};  // the two content-keyword flags
  friend bool operator==(const IntrinsicPayload&, const IntrinsicPayload&) = default;
};

// The full space an intrinsic payload stands for: both availabilities
// indefinite, no forced inline size, the forced block size (kind 1) when the
// payload has one; nothing else.
inline Space expand_intrinsic_payload(const IntrinsicPayload& p) {
  Space s;
  s.inline_basis = p.inline_basis;
  s.block_basis = p.block_basis;
  s.inline_available = {SpaceAvailable::Kind::MaxContent, 0};
  s.block_available = {SpaceAvailable::Kind::MaxContent, 0};
  if (p.forced_block) s.fixed_block = {*p.forced_block, 1};
  s.measure_key = p.context_word;
  s.direction = p.direction;
  s.writing_mode = p.writing_mode;
  s.ignore_preferred_inline = p.flags[0] != 0;
  s.ignore_preferred_block = p.flags[1] != 0;
  return s;
}

// What a solver is made for, and what it asks about a child.
struct SolverQuestion {
  QuestionKind kind = QuestionKind::Layout;
  Space space;                 // kinds 0 and 1
  IntrinsicPayload intrinsic;  // kind 2
  NodeKey node;
  ContextKind context = ContextKind::Block;

  // The space the node is laid out or measured in.
  Space solver_space() const {
    return kind == QuestionKind::Intrinsic ? expand_intrinsic_payload(intrinsic) : space;
  }
};

// Remaining units and used units; one unit of work moves one from the first
// to the second (saturating).
struct StepBudget {
  std::uint32_t remaining = 0;
  std::uint32_t used = 0;

  bool exhausted() const { return remaining == 0; }
  void charge() {
    if (remaining > 0) --remaining;
    used = saturating_add<std::uint32_t>(used, 1);
  }
};

// The answer to a solver's last question, written by the layout job.
struct AnswerSlot {
  static constexpr std::uint8_t kAnswered = 255;
  static constexpr std::uint8_t kNone = 254;
  std::uint8_t status = kNone;
  std::uint32_t kind = 0;   // bit 0 clear: a fragment; set: an intrinsic pair
  std::uint32_t value = 0;  // the fragment id, or the min-content size
  std::int32_t max_content = 0;
  std::uint64_t word = 0;

  bool is_fragment() const { return status == kAnswered && (kind & 1) == 0; }
  bool is_intrinsic() const { return status == kAnswered && (kind & 1) != 0; }
  FragmentId fragment() const { return value; }
  std::int32_t min_content() const { return static_cast<std::int32_t>(value); }

  static AnswerSlot of_fragment(FragmentId id) { return {kAnswered, 0, id, 0, 0}; }
  static AnswerSlot of_intrinsic(std::int32_t min, std::int32_t max) {
    return {kAnswered, 1, static_cast<std::uint32_t>(min), max, 0};
  }
};

// What the tree recorded of a node's latest first-mode layout answer, read
// by a solver that continues an earlier layout of its node: that answer
// stands for the node when it was asked by this solver's node under the
// pass stamp the solver runs with and the node has not changed since.
struct ReuseFacts {
  FragmentId fragment = 0;
  std::uint64_t stamp = 0;  // the pass stamp of the layout that gave it
  std::optional<NodeKey> asker;
  std::uint64_t asker_stamp = 0;  // the asker's pass stamp when it asked
  bool changed = true;            // the node changed after giving it
};

// The layout store as solvers use it: it interns the spaces they answer,
// keeps their fragments and resolves their lengths. Borrowed for one call at
// a time.
class LayoutStoreCell {
 public:
  virtual ~LayoutStoreCell() = default;
  // Interns `space` masked by what `summary` says the node cannot observe
  // and stores the fragment (its `space` set to the interned id, its child
  // list built from `children`, which takes over the references the
  // children's committers held) as the node's answer; the store takes one
  // reference for the caller.
  virtual FragmentId commit_fragment(const Space& space, const StyleSummary& summary,
                                     Fragment fragment, std::span<const ChildEntry> children) = 0;
  // A shared copy; "unknown fragment" stops for an unknown id.
  virtual std::shared_ptr<const Fragment> fragment_read(FragmentId id) = 0;
  virtual void release_fragment(FragmentId id) = 0;
  // One more reference, for a solver that places a fragment it did not
  // commit or get answered (a kept placement of an earlier layout).
  virtual void retain_fragment(FragmentId) {
    support::fatal("a layout store cell that retains fragments");
  }
  // Whether a committed fragment answered `space` (masked by `summary` as a
  // commit masks it): what a fast path asks before it keeps or patches an
  // earlier answer. A cell that cannot tell answers false, and nothing is
  // kept.
  virtual bool fragment_in_space(FragmentId, const Space&, const StyleSummary&) { return false; }
  // Whether nothing of the node's subtree changed since the fragment was
  // committed for it; a cell that cannot tell answers false.
  virtual bool node_unchanged_since(NodeKey, FragmentId) { return false; }
  // The placements of a committed fragment, in child order.
  virtual std::vector<ChildEntry> fragment_children(FragmentId id) {
    return fragment_read(id)->children.entries();
  }
  // The fragment the tree already holds for a layout question about a
  // child of the node being laid out, answered as asking would answer it
  // (logged for the asking node), with one reference for the caller; none
  // when only asking can answer it.
  virtual std::optional<FragmentId> cached_layout(const SolverQuestion&) { return std::nullopt; }
  // What the tree recorded of a node's latest first-mode layout answer;
  // none when it keeps no record.
  virtual std::optional<ReuseFacts> reuse_facts(NodeKey) { return std::nullopt; }
  // Exclusion sets: the float areas a box hands its children and exports
  // to its parent; equal sets intern to one id. "unknown exclusions" stops
  // for an unknown id.
  virtual std::uint32_t intern_exclusions(std::span<const FloatArea> areas) = 0;
  virtual std::vector<FloatArea> exclusions_read(std::uint32_t id) = 0;
  virtual LengthResolution resolve_length(const StyleLength& length,
                                          std::optional<std::int32_t> basis) = 0;
};

// The node's cache slot: the id and word a solver copies into every
// fragment it commits for the node.
struct CacheSlot {
  std::uint32_t id = 0;
  std::uint64_t word = 0;
};

// What `step`, `shortcut` and `simple_inline` are given about the node.
struct SolverContext {
  SolverContext(TreeView& tree_view, LayoutStoreCell& store_cell, NodeKey key)
      : tree(tree_view), store(store_cell), node(key) {}

  std::optional<CacheSlot> cache_slot;
  std::optional<std::uint32_t> inline_item;  // copied into the committed fragment
  std::uint64_t inline_word = 0;
  AnswerSlot answer;
  TreeView& tree;
  LayoutStoreCell& store;
  std::uint64_t job_words[2] = {0, 0};  // the job's own; solvers do not read them
  NodeKey node;
  std::uint8_t job_byte = 0;  // not read by the block solver
  // The answers to the box's last `Shape` requests, one per request.
  std::vector<FrameRun> runs;
};

struct DoneAnswer {
  enum class Kind : std::uint32_t { Fragment = 0, Intrinsic = 1 };
  Kind kind = Kind::Fragment;
  FragmentId fragment = 0;       // Fragment
  std::int32_t min_content = 0;  // Intrinsic
  std::int32_t max_content = 0;  // Intrinsic
};

struct SolverAnswer {
  // Tags 0 to 2 are the question kind of an Ask.
  enum class Tag : std::uint64_t {
    AskLayout = 0,
    AskProvisional = 1,
    AskIntrinsic = 2,
    Pending = 3,
    // Text runs of the box must be shaped before the solver can go on; only
    // the layout pass's text shaper answers it.
    Shape = 4,
    Resumed = 5,
    Done = 6,
    Refused = 7,
  };
  Tag tag = Tag::Pending;
  SolverQuestion question;               // Ask*
  DoneAnswer done;                       // Done
  LayoutRefusal refusal;                 // Refused
  std::vector<ShapeRequest> shape_runs;  // Shape

  bool is_ask() const { return tag <= Tag::AskIntrinsic; }

  static SolverAnswer ask(SolverQuestion q) {
    SolverAnswer a;
    a.tag = static_cast<Tag>(q.kind);
    a.question = std::move(q);
    return a;
  }
  static SolverAnswer pending() { return {}; }
  // The solver's next step reads the answers in `SolverContext::runs`.
  static SolverAnswer shape(std::vector<ShapeRequest> requests) {
    SolverAnswer a;
    a.tag = Tag::Shape;
    a.shape_runs = std::move(requests);
    return a;
  }
  static SolverAnswer done_fragment(FragmentId id) {
    SolverAnswer a;
    a.tag = Tag::Done;
    a.done = {DoneAnswer::Kind::Fragment, id, 0, 0};
    return a;
  }
  static SolverAnswer done_intrinsic(std::int32_t min, std::int32_t max) {
    SolverAnswer a;
    a.tag = Tag::Done;
    a.done = {DoneAnswer::Kind::Intrinsic, 0, min, max};
    return a;
  }
  static SolverAnswer refused(LayoutRefusal r) {
    SolverAnswer a;
    a.tag = Tag::Refused;
    a.refusal = r;
    return a;
  }
};

// The answer of `shortcut` and `simple_inline`, and of a chooser: 255 done
// (with the committed fragment) or built; 254 not handled; any other code
// the refusal's tag.
struct ShortcutAnswer {
  static constexpr std::uint8_t kHandled = 255;
  static constexpr std::uint8_t kNotHandled = 254;
  std::uint8_t code = kNotHandled;
  LayoutRefusal refusal;
  FragmentId fragment = 0;

  static ShortcutAnswer declined(LayoutRefusal r) {
    return {static_cast<std::uint8_t>(r.tag), r, 0};
  }
  static ShortcutAnswer handled(FragmentId id) { return {kHandled, {}, id}; }
};

// What `record_reuse` may keep of a node: the scrollable-overflow rectangle
// (minimum inline, minimum block, maximum inline, maximum block) and both
// baselines.
struct ReuseRecord {
  std::int64_t overflow[4] = {0, 0, 0, 0};
  std::optional<std::int32_t> first_baseline;
  std::optional<std::int32_t> last_baseline;
};

struct ReuseEntry {
  std::uint64_t stamp = 0;
  std::uint32_t answer = 0;
  std::unique_ptr<ReuseRecord> record;
};

// The layout store's reuse table, made by the tree on first use.
class ReuseTable {
 public:
  virtual ~ReuseTable() = default;
  virtual void put(NodeKey node, ReuseEntry entry) = 0;
};

struct ReuseSink {
  ReuseTable& table;
  NodeKey node;
  std::uint64_t stamp = 0;
  std::uint32_t answer = 0;
};

// `changed_first` and `changed_end` bound the positions among the node's
// children of every child changed since the entry was recorded (none
// changed when first is past end); `absorbed` lists, in increasing order,
// the positions of the children whose change was absorbed since (each
// child's newer fragment is placed as its older one was). A child outside
// both changed only if its own layout in this pass changed its answer.
struct ResumeRequest {
  static constexpr std::uint64_t kAllChildren = ~std::uint64_t{0};
  TreeView& tree;
  LayoutStoreCell& store;
  const ReuseEntry* record = nullptr;
  NodeKey node;
  std::uint32_t word = 0;
  std::uint64_t changed_first = 0;
  std::uint64_t changed_end = kAllChildren;
  std::vector<std::uint64_t> absorbed = {};
};

// The per-pass record every simple-inline call of one pass shares
// (layout/api/simple_inline_scope.h).
struct SimpleInlineScope;

// Slots in order, 1-based. The defaults are the leaf's, the compound
// control's and the refusing solver's.
class Solver {
 public:
  enum class Op : std::uint8_t {
    RecordReuse = 1,
    ResumeFrom = 2,
    ResetForPool = 3,
    Reconfigure = 4,
    Shortcut = 5,
    SupportsSimpleInline = 6,
    SimpleInline = 7,
    Step = 8,
  };
  static constexpr int kOperationCount = 8;

  virtual ~Solver() = default;
  virtual void record_reuse(const ReuseSink&) {}
  virtual bool resume_from(const ResumeRequest&) { return false; }
  virtual bool reset_for_pool() { return false; }
  virtual bool reconfigure(const SolverQuestion&) { return false; }
  virtual ShortcutAnswer shortcut(const SolverQuestion&, SolverContext&, StepBudget&) { return {}; }
  virtual bool supports_simple_inline() { return false; }
  virtual ShortcutAnswer simple_inline(const SolverQuestion&, SolverContext&, SimpleInlineScope&,
                                       StepBudget&) {
    return {};
  }
  virtual SolverAnswer step(SolverContext& context, StepBudget& budget) = 0;
};
static_assert(static_cast<int>(Solver::Op::Step) == Solver::kOperationCount);

// Holds one refusal and answers it on every step.
class RefusingSolver final : public Solver {
 public:
  explicit RefusingSolver(LayoutRefusal refusal) : refusal_(refusal) {}
  SolverAnswer step(SolverContext&, StepBudget&) override {
    return SolverAnswer::refused(refusal_);
  }

 private:
  LayoutRefusal refusal_;
};

// Optional: makes a solver for the questions it serves (254 for the others).
class SolverChooser {
 public:
  virtual ~SolverChooser() = default;
  virtual ShortcutAnswer construct(const SolverQuestion& question,
                                   std::unique_ptr<Solver>& made) = 0;
};

}  // namespace telso
