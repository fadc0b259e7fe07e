// BlockSolver: lays out the children of a block container in the block
// direction (margins, floats, positioned boxes, intrinsic sizes), one child
// action per internal step, so that a pass can stop at any step and resume.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "layout/api/solver.h"
#include "layout/api/solver_links.h"
#include "layout/block/box_sizes.h"

namespace telso::block {

constexpr std::int32_t float_bottom_of(const FloatArea& f) {
  return add(f.y, f.height);
}

class BlockSolver final : public Solver {
 public:
  explicit BlockSolver(const SolverQuestion& question);

  // The block constructor: always builds.
  static support::Result<std::unique_ptr<Solver>, LayoutRefusal> construct(
      const SolverQuestion& question);

  bool reset_for_pool() override;
  bool reconfigure(const SolverQuestion& question) override;
  ShortcutAnswer shortcut(const SolverQuestion& question, SolverContext& context,
                          StepBudget& budget) override;
  bool supports_simple_inline() override { return true; }
  ShortcutAnswer simple_inline(const SolverQuestion& question, SolverContext& context,
                               SimpleInlineScope& scope, StepBudget& budget) override;
  // An independent formatting context in a horizontal box keeps a record of
  // its layout; a later layout of the node continues from it by placing
  // every child whose earlier answer still stands without asking it.
  void record_reuse(const ReuseSink& sink) override;
  bool resume_from(const ResumeRequest& request) override;
  SolverAnswer step(SolverContext& context, StepBudget& budget) override;

  static constexpr int kStepLimit = 64;

 private:
  enum class State : std::uint32_t {
    Start = 0,
    NextChild = 3,
    OwnIntrinsic = 5,
    Child = 7,
    Contribution = 8,
    Shift = 9,
    Positioned = 10,
    Commit = 11,
    Restore = 13,
  };

  // The in-flow child or float being laid out.
  struct ChildRecord {
    int phase = 0;
    NodeKey node;
    const LayoutStyle* style = nullptr;
    Space space;
    Edges margin = {};
    std::int32_t start_margin = 0;  // inline-start side
    std::int32_t end_margin = 0;
    bool is_float = false;
    bool avoids_floats = false;
    bool orthogonal = false;
    bool own_context = false;  // reports no margins of its own
    bool adjoins = false;
    std::optional<std::int32_t> clearance;
    bool clears_floats = false;  // a side it clears holds floats
    std::int32_t pending_positive = 0;
    std::int32_t pending_negative = 0;
    std::int32_t before_margin = 0;  // block position before its margin
    std::int32_t y = 0;              // border-box block position (floats, avoiders)
    std::int32_t assumed_block = 0;
    std::int32_t range_start = 0;
    std::int32_t range_end = 0;
    std::optional<std::int32_t> definite_inline;
    std::int32_t min_content = 0;
    std::int32_t max_content = 0;
    std::int32_t used_inline = 0;
    std::int32_t min_inline = 0;
    std::int32_t max_inline = kNoMaximum;
    std::uint32_t layouts = 0;
    // The floats handed to a child that does not avoid them, and the
    // position they were translated by.
    std::optional<std::uint32_t> exclusions;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    // It takes this box's clearance floor, moved to its position.
    bool inherits_floor = false;
  };

  void orthogonal_block_size(ChildRecord& c, std::int32_t room) const;
  // A scroll container whose space forces both sizes, in a plain
  // horizontal context: it keeps a record of its layout for a later one.
  bool keeps_scroll_record(SolverContext& context) const;
  void restore_from(const ResumeRequest& request, FragmentId previous);
  // Clears `reusable_` unless the in-flow child and its fragment, placed
  // at `x`, are plain enough for a record to stand for them.
  void note_simple_child(const ChildRecord& c, const Fragment& fragment, bool collapses_through,
                         std::int32_t x);
  // The scroll range of this scroll container's fragment `f`, physical;
  // `logical_block` is its block size before it was turned physical.
  ScrollArea scroll_area_of(SolverContext& context, const Fragment& f,
                            std::int32_t logical_block) const;

  struct PositionedRecord {
    int phase = 0;
    std::int32_t width = 0;
    Edges margin = {};
    std::optional<std::int32_t> insets[4];
  };

  std::optional<SolverAnswer> internal_step(SolverContext& context);
  std::optional<SolverAnswer> start(SolverContext& context);
  std::optional<SolverAnswer> next_child(SolverContext& context);
  std::optional<SolverAnswer> child_step(SolverContext& context);
  std::optional<SolverAnswer> contribution(SolverContext& context);
  std::optional<SolverAnswer> positioned_step(SolverContext& context);
  std::optional<SolverAnswer> finish(SolverContext& context);
  SolverAnswer commit(SolverContext& context);
  void to_physical(Fragment& fragment);

  std::optional<NodeKey> next_walked_child(SolverContext& context);
  Space child_space(const LayoutStyle& child) const;
  // A child whose writing-mode axis is not this box's.
  bool orthogonal(const LayoutStyle& child) const;
  // The percentage basis of the children's margins and offsets along this
  // box's inline axis, whatever their own writing mode.
  std::optional<std::int32_t> child_inline_basis() const;
  std::optional<std::int32_t> child_block_basis() const;
  SolverQuestion child_question(NodeKey node, const LayoutStyle& style, Space space) const;
  SolverQuestion intrinsic_question(NodeKey node, const LayoutStyle& style,
                                    const Space& space) const;
  std::optional<SolverAnswer> place_child(SolverContext& context, FragmentId id);
  // Asks about the current child, or places the answer the tree already
  // holds when this layout continues an earlier one.
  std::optional<SolverAnswer> ask_child(SolverContext& context);
  // Once a continued layout is past every changed child and one of them
  // landed where it was before, the later children stand as placed before.
  void note_standing(SolverContext& context, const FlowMargins& margins, const Fragment& fragment);
  // The previous placement of the current child while the later children
  // stand and the tree still holds it as the child's answer.
  std::optional<FragmentId> standing_placement(SolverContext& context);
  // `margin` is the child's margin box around its border box; an in-flow
  // child whose margins collapse through it counts no block-axis margins.
  void place(const LayoutStyle& style, std::int32_t x, std::int32_t y, const Fragment& fragment,
             FragmentId id, const Edges& margin, bool positioned, bool block_margins);
  // This box is the containing block of positioned boxes of that code.
  bool contains_positioned(std::uint8_t position) const;
  void import_positioned(const Fragment& fragment, std::int32_t x, std::int32_t y);
  std::int32_t content_inline() const;
  std::int32_t float_bottom(std::uint8_t side) const;
  std::optional<std::int32_t> clearance_for(std::uint8_t clear) const;
  // The float-free inline range over [top, bottom).
  std::pair<std::int32_t, std::int32_t> free_range(std::int32_t top, std::int32_t bottom) const;
  std::optional<std::int32_t> next_band_edge(std::int32_t top, std::int32_t bottom) const;
  std::uint8_t physical_side(std::uint8_t code) const;
  // A node's style in this box's logical terms (the tree's own in a
  // horizontal box).
  const LayoutStyle& style_of(SolverContext& context, NodeKey node);
  // A child fragment's logical sizes: its physical ones turned in a
  // vertical box.
  std::int32_t inline_of(const Fragment& f) const;
  std::int32_t block_of(const Fragment& f) const;
  // The floats in a child's coordinates at (x, y).
  std::uint32_t exclusions_for_child(SolverContext& context, std::int32_t x, std::int32_t y) const;

  QuestionKind kind_ = QuestionKind::Layout;
  Space space_;
  NodeKey node_;
  State state_ = State::Start;
  const LayoutStyle* style_ = nullptr;
  BoxSizes sizes_;
  bool independent_ = false;
  bool display_none_ = false;
  bool resuming_ = false;
  // What a continued layout knows of the one it continues.
  struct Continued {
    bool active = false;
    FragmentId fragment = 0;
    std::uint64_t stamp = 0;
    std::uint64_t changed_end = ResumeRequest::kAllChildren;
    std::vector<ChildEntry> entries;
    bool standing = false;
  };
  Continued continued_;
  // Set while the layout may end in a record a later layout restores
  // without walking the children: a scroll container whose space forces
  // its size, every child plain.
  bool reusable_ = false;
  bool child_class_two_ = false;  // a placed child's fragment is never reused in place
  // An earlier layout of this scroll container taken over whole: its
  // record, its fragment's overflow and placements, restored 32 per step.
  struct Restored {
    ReuseRecord record;
    LayoutRect overflow;
    std::vector<ChildEntry> entries;
    std::size_t next = 0;
  };
  std::optional<Restored> restored_;
  static constexpr std::size_t kRestoredPerStep = 32;
  static constexpr std::size_t kRecordedChildren = 2048;

  std::vector<std::pair<NodeKey, std::size_t>> walk_;  // node and its child cursor
  std::vector<ChildEntry> placements_;
  std::vector<std::int32_t> placement_heights_;
  std::optional<ChildRecord> child_;
  std::vector<FloatArea> floats_;
  std::vector<PendingPositioned> positioned_;  // laid out here once the size is known
  std::vector<PendingPositioned> travelling_;  // handed up in the fragment
  std::size_t positioned_cursor_ = 0;
  std::optional<PositionedRecord> positioned_record_;

  std::int64_t content_end_ = 0;
  std::int32_t pending_positive_ = 0;
  std::int32_t pending_negative_ = 0;
  std::int32_t start_positive_ = 0;
  std::int32_t start_negative_ = 0;
  std::int32_t start_sum_ = 0;
  std::int32_t end_positive_ = 0;
  std::int32_t end_negative_ = 0;
  bool adjoins_ = false;
  bool has_content_ = false;
  bool collapses_through_ = false;
  std::int32_t largest_inline_ = 0;
  std::int32_t used_block_ = 0;
  bool has_parent_ = false;
  bool vertical_ = false;
  std::uint8_t writing_mode_ = 0;
  std::unordered_map<NodeKey, LayoutStyle, NodeKeyHash> logical_styles_;
  bool last_cleared_collapsing_ = false;  // the last in-flow child: self-collapsing, cleared
  std::int32_t shift_ = 0;
  std::size_t shift_cursor_ = 0;
  std::optional<std::int32_t> first_baseline_;
  std::optional<std::int32_t> last_baseline_;
  LayoutRect bounds_;
  // A scroll container's scrollable overflow, in the box's coordinates;
  // empty while min > max.
  struct ScrollBounds {
    std::int64_t min_x = std::numeric_limits<std::int64_t>::max();
    std::int64_t min_y = std::numeric_limits<std::int64_t>::max();
    std::int64_t max_x = std::numeric_limits<std::int64_t>::min();
    std::int64_t max_y = std::numeric_limits<std::int64_t>::min();
    void extend(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  };
  ScrollBounds scroll_bounds_;

  // Intrinsic sizing.
  std::int32_t min_candidate_ = 0;
  std::int32_t max_candidate_ = 0;
  std::int32_t left_line_ = 0;
  std::int32_t right_line_ = 0;
  NodeKey asked_;
};

// The layout store's links with the block solver in place of its refusal,
// the fast paths measuring leaves with `measured_leaf_answer`.
SolverLinks block_solver_links(SolverConstructor flex);

}  // namespace telso::block
