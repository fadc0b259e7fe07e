// The layout job: brings the layout tree up to date after a turn's
// mutations. Dirty nodes are taken deepest first; a root is laid out again
// and gets a receipt; any other node first tries to absorb its change by
// asking again the questions its asker asked it, and passes the change up
// only when an answer differs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "layout/api/layout_refusal.h"
#include "layout/api/solver.h"
#include "layout/tree/layout_pass.h"
#include "layout/tree/layout_receipt.h"
#include "layout/tree/layout_store.h"
#include "support/result.h"

namespace telso {

struct LayoutRoot {
  Space space;
  NodeKey node;
  std::uint8_t context_kind = 0;
};

struct RootResult {
  NodeKey node;
  bool root = false;  // clear: an absorbed change whose receipt has records
  LayoutReceipt receipt;
};

struct LayoutOutcome {
  std::vector<RootResult> roots;
  std::vector<ReleasedFragmentNote> notes;
  std::uint32_t roots_laid_out = 0;
  std::uint32_t nodes_kept = 0;
  std::uint32_t nodes_redone = 0;
  JobCounters counters;
};

using JobResult = support::Result<LayoutOutcome, LayoutRefusal>;

// Steps from the node up to a node without a parent (a flagged key steps
// to its owner); one budget unit per 64 steps. Resumable.
class DepthWalk {
 public:
  explicit DepthWalk(NodeKey node) : at_(node) {}
  std::optional<std::uint64_t> step(const NodeTable& table, StepBudget& budget);

 private:
  NodeKey at_;
  std::uint64_t count_ = 0;
};

// Drops the dependents entries of the keys, saving each for rollback; one
// unit per 32 keys and one before each further release step. Resumable.
class DependentsWalk {
 public:
  explicit DependentsWalk(std::vector<NodeKey> keys) : keys_(std::move(keys)) {}
  bool step(LayoutStore& store, StepBudget& budget);

 private:
  std::vector<NodeKey> keys_;
  std::size_t next_ = 0;
  bool releasing_ = false;
  bool unit_taken_ = false;
  bool first_release_ = false;
};

void save_layout_slot(LayoutStore& store, NodeKey node);
void save_dependents_entry(LayoutStore& store, NodeKey node);
// Replaces the node's slot; answers the previous one, whose references go
// with it.
std::optional<LayoutSlot> set_layout_slot(LayoutStore& store, NodeKey node,
                                          std::optional<LayoutSlot> slot);

class LayoutJob {
 public:
  // The roots and the budget stay the caller's and must outlive the job.
  LayoutJob(LayoutStore& store, std::span<const LayoutRoot> roots, StepBudget& budget);
  LayoutJob(const LayoutJob&) = delete;
  LayoutJob& operator=(const LayoutJob&) = delete;
  ~LayoutJob();

  // None while the job waits for budget; polling a finished job stops.
  std::optional<JobResult> poll();

 private:
  enum class Stage {
    Start,
    Roots,
    Collect,
    CollectDepth,
    Body,
    RootPass,
    RootReceipt,
    RootDependents,
    ReadAbove,
    Reask,
    AbsorbReceipt,
    AbsorbDependents,
    Register,
    PropagateDepth,
    Finished,
  };
  bool take_unit();
  // Builds the receipt under the budget into `receipt_done_`; false while it
  // waits for budget.
  bool finish_receipt();
  std::optional<std::uint8_t> body();
  void push_depth(NodeKey key, std::uint64_t depth);
  bool is_root(NodeKey key) const;
  const LayoutRoot* root_of(NodeKey key) const;
  SpaceId masked_root_space(const LayoutRoot& root);
  bool root_unchanged(const LayoutRoot& root);
  // False while the walk waits for budget; `walk_ok_` holds its verdict.
  bool read_above(NodeKey node);
  bool finish_walk(std::uint64_t steps);
  void register_absorbed();
  void tell_askers();
  bool try_absorb(NodeKey node);
  void start_propagation(NodeKey node);
  SolverQuestion reask_question(const LoggedAnswer& logged) const;
  void drop_reasked();
  JobResult hand_back(std::uint8_t status);

  LayoutStore& store_;
  std::span<const LayoutRoot> roots_;
  StepBudget& budget_;
  Stage stage_ = Stage::Start;
  std::size_t root_index_ = 0;
  LayoutOutcome outcome_;
  std::vector<DepthKey> heap_;
  NodeBitSet seen_;
  NodeBitSet done_roots_;
  bool borrowed_ = false;
  // The node at hand and the state of what it awaits.
  NodeKey node_;
  std::optional<NodeKey> collected_;
  std::optional<DepthWalk> depth_;
  std::optional<PassRun> pass_;
  std::optional<ReceiptBuild> receipt_;
  std::optional<DependentsWalk> dependents_;
  const LayoutRoot* root_ = nullptr;
  FragmentId new_root_fragment_ = 0;
  std::optional<LayoutSlot> previous_slot_;
  LayoutReceipt receipt_done_;
  AnswerLog logged_copy_;              // the questions asked again, with references
  std::vector<LoggedAnswer> reasked_;  // the answers given again, with references
  bool popped_ = false;
  bool walk_ok_ = false;
  std::uint64_t walk_units_ = 0;
  bool registered_ = false;
  std::uint64_t owed_units_ = 0;  // of the registration's asker walks
  std::size_t reask_index_ = 0;
  std::optional<FragmentId> old_first_;
  std::optional<FragmentId> new_first_;
  std::uint64_t new_first_stamp_ = 0;  // the root stamp of the run that gave it
  std::shared_ptr<const LayoutStyle> style_;
  std::optional<NodeKey> target_;
  std::optional<LayoutRefusal> refusal_;
};

}  // namespace telso
