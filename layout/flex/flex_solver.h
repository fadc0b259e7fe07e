// FlexSolver: lays out one flex container (items, lines, flexible lengths,
// alignment, out-of-flow children) as a resumable step machine, one unit of
// work per step, and answers its intrinsic sizes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/api/solver.h"
#include "layout/api/solver_links.h"
#include "layout/block/box_sizes.h"
#include "layout/flex/flex_distribution.h"
#include "layout/flex/flex_frame.h"
#include "layout/flex/flex_item.h"

namespace telso::flex {

// One line of items: a range of the item list and what the line sums.
struct FlexLine {
  std::size_t first = 0;
  std::size_t end = 0;
  std::int64_t used = 0;    // outer hypothetical sizes plus gaps
  std::int64_t extras = 0;  // main-axis edges, margins and gaps
  std::int64_t bases = 0;
  std::int64_t targets = 0;
  double grow = 0;
  std::uint64_t auto_margins = 0;
  bool shrinkable = false;
  bool has_baseline_items = false;
  std::int32_t cross = 0;
  std::int32_t position = 0;  // cross position, flow order
  bool first_group = false;
  std::int32_t first_ascent = 0;
  std::int32_t first_descent = 0;
  bool last_group = false;
  std::int32_t last_ascent = 0;
  std::int32_t last_descent = 0;
};

// The container's axes, sizes, gaps and reverse flags for one question.
struct FlexGeometry {
  block::BoxSizes sizes;
  int main = 0;
  std::optional<std::int32_t> inner[2];  // definite inner sizes
  std::int32_t inner_size[2] = {0, 0};   // inner sizes in use
  std::int32_t edges[2] = {0, 0};
  std::int32_t min[2] = {0, 0};  // border box
  std::int32_t max[2] = {kNoMaximum, kNoMaximum};
  std::int32_t gap[2] = {0, 0};  // column gap (along axis 0), row gap (along axis 1)
  bool flex_reverse[2] = {false, false};
  bool reversed[2] = {false, false};  // in the container's own axes
  bool wrap = false;
  int cross() const { return 1 - main; }
  std::int32_t main_gap() const { return gap[main]; }
  std::int32_t cross_gap() const { return gap[1 - main]; }
};

// The container's geometry in `space`; the gaps against the definite
// inner sizes.
support::Result<FlexGeometry, LengthFailure> flex_container_geometry(const LayoutStyle& style,
                                                                     const Space& space,
                                                                     LayoutStoreCell& store);
// Gaps against the definite inner sizes: a normal gap is 0, never below 0.
support::Result<std::pair<std::int32_t, std::int32_t>, LengthFailure> resolve_gaps(
    const LayoutStyle& style, std::optional<std::int32_t> inline_basis,
    std::optional<std::int32_t> block_basis, LayoutStoreCell& store);

// A column that stacks its children: each keeps its own size, so that a
// child after a changed one only moves.
bool resumable_column(const LayoutStyle& style, const FlexGeometry& geometry);
// A child such a column stacks without laying the others out again.
bool stackable_child(const LayoutStyle& child, const LayoutStyle& container);

class FlexSolver final : public Solver {
 public:
  explicit FlexSolver(const SolverQuestion& question);
  ~FlexSolver() override;

  // The flex constructor: always builds.
  static support::Result<std::unique_ptr<Solver>, LayoutRefusal> construct(
      const SolverQuestion& question);

  void record_reuse(const ReuseSink& sink) override;
  bool resume_from(const ResumeRequest& request) override;
  bool reset_for_pool() override;
  bool reconfigure(const SolverQuestion& question) override;
  bool supports_simple_inline() override { return fast_switch_; }
  ShortcutAnswer simple_inline(const SolverQuestion& question, SolverContext& context,
                               SimpleInlineScope& scope, StepBudget& budget) override;
  SolverAnswer step(SolverContext& context, StepBudget& budget) override;

  // The space this container, a column that stacks its children, asks a
  // stretched child's layout in; none for another container or child. For a
  // solver not yet stepped.
  std::optional<Space> stacked_item_space(TreeView& tree, LayoutStoreCell& store, NodeKey child);

  // For the patch of a wrapping row (a left-to-right row without a
  // definite height): the child's item, built in the question's space;
  // none for another container. For a solver not yet stepped.
  std::optional<FlexItem> wrapped_row_item(TreeView& tree, LayoutStoreCell& store, NodeKey child);
  // After `wrapped_row_item`: the container's geometry and the questions
  // the run asks of an item (its intrinsic sizes, its layout at a main size).
  const FlexGeometry& geometry() const { return geo_; }
  SolverQuestion item_intrinsic_question(const FlexItem& item) const {
    return intrinsic_question(item.node, *item.style);
  }
  SolverQuestion item_layout_question(const FlexItem& item, std::int32_t main_border) const {
    return layout_question(item, QuestionKind::Layout, item_space(item, main_border, std::nullopt));
  }
  // Gives back the fragments a run holds when it is dropped unfinished.
  void release_held(LayoutStoreCell& store);

  static constexpr int kStepLimit = 64;

  // The two buffers a pooled solver keeps (their capacities), for tests.
  std::pair<std::size_t, std::size_t> spare_capacities() const {
    return {spare_items_.capacity(), spare_factors_.capacity()};
  }

 private:
  enum class State : std::uint8_t { Fresh, Recycled, Prepared, Intrinsic };
  enum class Phase : std::uint8_t {
    ContainerIntrinsic,
    AwaitContainerIntrinsic,
    Gather,
    BuildItems,
    AwaitItemCross,
    AwaitItem,
    LineStart,
    AutoMinimums,
    AwaitAutoMinimum,
    Resolve,
    LineItems,
    AwaitLineItem,
    AlignLines,
    PlaceItems,
    AwaitStretch,
    Positioned,
    AwaitPositionedIntrinsic,
    AwaitPositioned,
    Finish,
    IntrinsicItems,
    AwaitIntrinsicItem,
    IntrinsicFinish,
    AwaitColumnMeasure,
    Resume,
    Done,
  };

  struct Resume;

  std::optional<SolverAnswer> prepare(SolverContext& context);
  std::optional<SolverAnswer> unit(SolverContext& context);
  std::optional<SolverAnswer> gather(SolverContext& context);
  std::optional<SolverAnswer> build_item(SolverContext& context);
  std::optional<SolverAnswer> item_answered(SolverContext& context);
  std::optional<SolverAnswer> line_start(SolverContext& context);
  std::optional<SolverAnswer> auto_minimum(SolverContext& context);
  std::optional<SolverAnswer> line_item(SolverContext& context);
  std::optional<SolverAnswer> align_line(SolverContext& context);
  std::optional<SolverAnswer> place_item(SolverContext& context);
  std::optional<SolverAnswer> positioned(SolverContext& context);
  std::optional<SolverAnswer> intrinsic_item(SolverContext& context);
  SolverAnswer intrinsic_finish();
  SolverAnswer finish(SolverContext& context);
  std::optional<SolverAnswer> resume_unit(SolverContext& context);
  void finish_resumed(SolverContext& context);

  void reset_run();
  std::optional<NodeKey> next_child(SolverContext& context);
  void add_item_to_line(FlexItem& item);
  // The one flexible child whose base the free space overrides: its stated
  // minimum stands in for a measurement.
  bool sole_flexible_shortcut(const FlexItem& item) const;
  void close_line();
  void end_build();
  bool in_last_group(const FlexItem& item) const;
  void record_line_item(FlexItem& item, const Fragment& fragment);
  std::int32_t container_inner_size(int axis, std::int64_t content) const;
  // The first phase asks the container's own intrinsic sizes.
  bool asks_own_intrinsic_sizes() const;
  // The kind of the layout question that measures a column item's height.
  QuestionKind measuring_kind(SolverContext& context, const FlexItem& item) const;
  std::int32_t stretched_size(const FlexItem& item, std::int32_t line_cross) const;
  Space item_space(const FlexItem& item, std::optional<std::int32_t> main_border,
                   std::optional<std::int32_t> cross_border) const;
  SolverQuestion layout_question(const FlexItem& item, QuestionKind kind, Space space) const;
  SolverQuestion intrinsic_question(NodeKey node, const LayoutStyle& style) const;
  std::int32_t fragment_main(const Fragment& f) const { return axes_.extent(f, geo_.main); }
  std::int32_t fragment_cross(const Fragment& f) const { return axes_.extent(f, geo_.cross()); }
  // A child's style seen in the container's axes (the tree's own for a
  // horizontal container).
  const LayoutStyle& turned_style(TreeView& tree, NodeKey node);
  bool orthogonal(const FlexItem& item) const { return axes_.orthogonal(item.style->writing_mode); }
  // The container's main axis is the child's block axis (a column, or an
  // orthogonal child of a row): the child is measured by a layout.
  bool main_is_child_block(const FlexItem& item) const {
    return (geo_.main == 1) != orthogonal(item);
  }
  // The item's minimum and maximum main-axis lengths.
  const StyleLength& main_min_length(const FlexItem& item) const {
    return geo_.main == 0 ? item.style->min_width : item.style->min_height;
  }
  const StyleLength& main_max_length(const FlexItem& item) const {
    return geo_.main == 0 ? item.style->max_width : item.style->max_height;
  }
  // The content keyword of the child's own inline size.
  std::uint8_t own_inline_keyword(const FlexItem& item) const;
  // The physical position of a box at (inline, block) in the border box.
  std::pair<std::int32_t, std::int32_t> physical_point(std::int64_t inline_pos,
                                                       std::int64_t block_pos,
                                                       const Fragment& f) const;
  void hold(FlexItem& item, FragmentId id);
  void drop_fragment(LayoutStoreCell& store, FlexItem& item);
  const AnswerSlot& answered(const SolverContext& context, const char* expectation,
                             bool intrinsic) const;
  ItemFrame frame() const;

  // The question.
  QuestionKind kind_ = QuestionKind::Layout;
  Space space_;
  NodeKey node_;
  State state_ = State::Fresh;
  bool fast_switch_ = true;

  // The run.
  Phase phase_ = Phase::Gather;
  const LayoutStyle* style_ = nullptr;  // in the container's own axes
  FlexFrame axes_;
  LayoutStyle logical_container_;  // a vertical container's style, turned
  std::unordered_map<NodeKey, LayoutStyle, NodeKeyHash> turned_styles_;
  FlexGeometry geo_;
  std::vector<std::pair<NodeKey, std::size_t>> walk_;  // node and its child cursor
  std::vector<NodeKey> gathered_;                      // order 0, document order
  std::map<std::pair<std::int32_t, std::uint64_t>, NodeKey> ordered_;
  std::vector<NodeKey> item_order_;
  std::vector<NodeKey> out_of_flow_;
  std::vector<FlexItem> items_;
  std::vector<FactorEntry> factors_;
  std::vector<FlexLine> lines_;
  std::vector<ChildEntry> placements_;
  std::vector<PendingPositioned> travelling_;
  std::size_t cursor_ = 0;
  std::size_t line_ = 0;
  LineResolution resolution_;
  bool fast_ = true;
  double grow_sum_ = 0;
  std::uint8_t flexible_count_ = 0;       // in-flow children that grow or shrink, to 255
  std::optional<NodeKey> sole_flexible_;  // the first of them while it is the only one
  bool resumable_ = false;
  std::int64_t cross_sum_ = 0;
  std::int64_t cross_running_ = 0;
  std::int64_t free_cross_ = 0;
  std::size_t positioned_cursor_ = 0;
  bool queued_ = false;
  std::int64_t main_position_ = 0;
  std::uint64_t auto_passed_ = 0;
  std::int64_t widest_ = 0;
  std::int64_t bounds_[4] = {0, 0, 0, 0};  // left, top, right, bottom
  bool has_bounds_ = false;
  std::int64_t scroll_bounds_[4] = {0, 0, 0, 0};  // margin boxes, for scrolling
  bool has_scroll_bounds_ = false;
  std::optional<std::int32_t> first_baseline_;
  bool first_from_baseline_ = false;
  std::optional<std::int32_t> last_baseline_;
  bool last_from_baseline_ = false;

  // Intrinsic sizing.
  std::int64_t content_min_ = 0;
  std::int64_t content_max_ = 0;
  std::size_t intrinsic_count_ = 0;
  std::optional<FlexItem> measuring_;
  std::optional<std::int32_t> measured_max_;  // a wrapping column's laid-out width

  // Out-of-flow boxes placed here.
  struct PositionedBox {
    NodeKey node;
    std::int32_t static_x = 0;
    std::int32_t static_y = 0;
    std::int32_t width = 0;
    Edges margin = {};
    std::optional<std::int32_t> insets[4];
  };
  std::vector<PendingPositioned> to_place_;
  std::vector<bool> own_child_;  // of to_place_: the container's own child
  std::optional<PositionedBox> box_;

  std::vector<FlexItem> spare_items_;
  std::vector<FactorEntry> spare_factors_;
  std::unique_ptr<Resume> resume_;
  LayoutStoreCell* held_store_ = nullptr;
};

// The layout store's links with the flex solver given the block one, the
// fast paths measuring leaves with `block::measured_leaf_answer`.
SolverLinks flex_solver_links(SolverConstructor block);

}  // namespace telso::flex
