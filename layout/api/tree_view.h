// TreeView: what a solver reads of the layout tree, and MeasuredLeaf, the
// shared measurer of a leaf box.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "layout/api/calc_table.h"
#include "layout/api/ids.h"
#include "layout/api/layout_style.h"
#include "layout/api/leaf_record.h"
#include "layout/api/style_summary.h"

namespace telso {

// What the leaf solver fixes before measuring: content-box sizes in 1/64 pt.
struct LeafConstraint {
  bool inline_definite = false;
  std::int32_t inline_size = 0;
  bool block_definite = false;
  std::int32_t block_size = 0;
  friend bool operator==(const LeafConstraint&, const LeafConstraint&) = default;
};

// A measurer's answer: content-box sizes in 1/64 pt. Valid when the sizes
// are not negative, a fixed size is answered as fixed, min-content is at
// most max-content and the block extent at min-content at most the one at
// max-content; a natural ratio (inline over block) is positive and finite.
struct LeafMeasure {
  enum class Kind : std::uint8_t { Plain = 0, NaturalRatio = 1, Failure = 2 };
  Kind kind = Kind::Plain;
  double ratio = 0;                      // NaturalRatio
  std::uint8_t failure = 0;              // Failure: a LeafFailure
  std::optional<std::int32_t> baseline;  // from the content box's block start
  std::int32_t inline_size = 0;
  std::int32_t block_size = 0;
  std::int32_t min_content = 0;
  std::int32_t max_content = 0;
  std::int32_t block_at_min = 0;
  std::int32_t block_at_max = 0;
  bool natural = false;  // the sizes are the content's natural sizes
};

class MeasuredLeaf {
 public:
  virtual ~MeasuredLeaf() = default;
  virtual std::uint8_t measure_class() = 0;
  virtual LeafMeasure measure(const LeafConstraint& constraint) = 0;
  // Whether the answers follow the session's typography, so that a new
  // typography needs a new measurer.
  virtual bool depends_on_typography() { return false; }
  // Whether a fast path may measure the leaf within its call.
  virtual bool allows_fast_path() { return true; }
};

// `revisions` is the tree's counter of texts given to nodes, made on the
// first call; a shaper compares it with the revisions it has seen.
struct TextRunView {
  bool has_text = false;
  std::uint64_t revision = 0;
  std::string_view bytes;
  std::shared_ptr<const std::uint64_t> revisions;
};

// The two extra subtree counters (boxes that need a full layout to be
// measured, boxes with special sizing) and the node's own simple-inline
// flags, which are not summed.
struct ExtraCounts {
  std::uint64_t full_layout_reasons = 0;
  std::uint64_t special_sizing = 0;
  std::uint8_t simple_inline = 0;  // bit 0 eligible, bit 1 with a fixed width too
  friend bool operator==(const ExtraCounts&, const ExtraCounts&) = default;
};

// Operations in table order, 1-based. An anonymous-child key (the flag bit of
// its generation set) is answered from its owner's record or a fixed
// default; any other stale key stops with "removed node". The references
// answered stay valid until the tree's next mutation.
class TreeView {
 public:
  enum class Op : std::uint8_t {
    ReleaseLastNode = 1,
    NodeContributes = 2,
    NodeIsLive = 3,
    AskMeasurer = 4,
    NodeChildren = 5,
    NodeParent = 6,
    NodeStyle = 7,
    NodeHasMeasurer = 8,
    NodeLeaf = 9,
    NodeText = 10,
    NodeTextRun = 11,
    NodeTag = 12,
    NodeChangedTurn = 13,
    NodeStyleTurn = 14,
    ChangeCount = 15,
    NodeSubtreeSummary = 16,
    NodeExtraCounts = 17,
    CalcTable = 18,
    NodeView = 19,
  };
  static constexpr int kOperationCount = 19;

  virtual ~TreeView() = default;
  virtual bool release_last_node() = 0;
  virtual bool node_contributes(NodeKey key) = 0;
  virtual bool node_is_live(std::uint32_t slot, std::uint32_t generation) = 0;
  virtual std::shared_ptr<MeasuredLeaf> ask_measurer(NodeKey key) = 0;
  virtual std::span<const NodeKey> node_children(NodeKey key) = 0;
  virtual std::optional<NodeKey> node_parent(NodeKey key) = 0;
  virtual const LayoutStyle& node_style(NodeKey key) = 0;
  virtual bool node_has_measurer(NodeKey key) = 0;
  virtual const LeafRecord& node_leaf(NodeKey key) = 0;
  virtual std::string_view node_text(NodeKey key) = 0;
  virtual TextRunView node_text_run(NodeKey key) = 0;
  virtual std::uint32_t node_tag(NodeKey key) = 0;
  virtual std::uint64_t node_changed_turn(NodeKey key) = 0;
  virtual std::uint64_t node_style_turn(NodeKey key) = 0;
  virtual std::optional<std::uint64_t> change_count() = 0;
  virtual const StyleSummary& node_subtree_summary(NodeKey key) = 0;
  virtual ExtraCounts node_extra_counts(NodeKey key) = 0;
  virtual const CalcTable& calc_table() = 0;
  // What a solver reads of a node first, in one call.
  struct NodeViewRecord {
    std::span<const NodeKey> children;
    const LayoutStyle* style = nullptr;
    ExtraCounts extra;
    bool has_measurer = false;
    std::uint64_t changed_turn = 0;
    std::uint64_t style_turn = 0;
    bool has_text = false;
    const StyleSummary* summary = nullptr;
  };
  virtual NodeViewRecord node_view(NodeKey key) = 0;
};
static_assert(static_cast<int>(TreeView::Op::NodeView) == TreeView::kOperationCount);

}  // namespace telso
