// TreeView: what a solver reads of the layout tree, and MeasuredLeaf, the
// shared measurer of a leaf box.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "layout/api/ids.h"
#include "layout/api/layout_style.h"

namespace telso {

struct LeafRecord;
struct SubtreeCounters;
struct CalcTable;

struct LeafConstraint {
  float available_inline = 0;
  float available_block = 0;
  std::uint8_t kind = 0;
};
struct LeafMeasure {
  float inline_size = 0;
  float block_size = 0;
  float baseline = 0;
  std::uint8_t failure = 255;  // a LeafFailure, 255 none
};

class MeasuredLeaf {
 public:
  virtual ~MeasuredLeaf() = default;
  virtual std::uint8_t measure_class() = 0;
  virtual LeafMeasure measure(const LeafConstraint& constraint) = 0;
};

struct TextRunView {
  bool has_text = false;
  std::uint64_t revision = 0;
  std::string_view bytes;
};

struct ExtraCounts {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool simple_inline = false;
};

// Operations in table order, 1-based.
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
  virtual const SubtreeCounters& node_subtree_summary(NodeKey key) = 0;
  virtual ExtraCounts node_extra_counts(NodeKey key) = 0;
  virtual const CalcTable& calc_table() = 0;
  struct NodeViewRecord {
    std::span<const NodeKey> children;
    const LayoutStyle* style = nullptr;
    ExtraCounts extra;
    bool has_measurer = false;
    std::uint64_t changed_turn = 0;
    std::uint64_t style_turn = 0;
  };
  virtual NodeViewRecord node_view(NodeKey key) = 0;
};
static_assert(static_cast<int>(TreeView::Op::NodeView) == TreeView::kOperationCount);

}  // namespace telso
