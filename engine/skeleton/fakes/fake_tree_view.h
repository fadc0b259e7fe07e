// FakeTreeView: a small layout tree held in a table, read through the
// solvers' view of the tree. Every operation is recorded by number; a stale
// or unknown key stops as the layout tree does, and an anonymous-child key is
// answered from its owner as the layout tree answers it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/api/calc_table.h"
#include "layout/api/layout_style.h"
#include "layout/api/leaf_record.h"
#include "layout/api/style_summary.h"
#include "layout/api/tree_view.h"
#include "support/check.h"

namespace telso::fakes {

class FakeTreeView final : public TreeView {
 public:
  struct Node {
    NodeKey key;
    std::optional<NodeKey> parent;
    std::vector<NodeKey> children;
    LayoutStyle style;
    std::string text;
    std::uint32_t tag = 0;
    std::uint64_t changed_turn = 0;
    std::uint64_t style_turn = 0;
    std::shared_ptr<MeasuredLeaf> measurer;
    ExtraCounts extra;
    std::shared_ptr<const LeafRecord> leaf;
    std::uint64_t text_revision = 0;
    StyleSummary summary;
    std::optional<LayoutStyle> resolved_style;
  };

  std::vector<Op> calls;
  std::optional<std::uint64_t> changes = 0;
  CalcTable calc;
  StyleSummary anonymous_summary;
  std::shared_ptr<const LeafRecord> default_leaf =
      std::make_shared<const LeafRecord>(default_leaf_record());

  NodeKey add(std::optional<NodeKey> parent, LayoutStyle style = default_layout_style(0, 0));
  Node& node(NodeKey key);
  void remove(NodeKey key);
  // Numbers the text as the tree does: the counter's next value.
  void set_text(NodeKey key, std::string text);

  bool release_last_node() override;
  bool node_contributes(NodeKey key) override;
  bool node_is_live(std::uint32_t slot, std::uint32_t generation) override;
  std::shared_ptr<MeasuredLeaf> ask_measurer(NodeKey key) override;
  std::span<const NodeKey> node_children(NodeKey key) override;
  std::optional<NodeKey> node_parent(NodeKey key) override;
  const LayoutStyle& node_style(NodeKey key) override;
  bool node_has_measurer(NodeKey key) override;
  const LeafRecord& node_leaf(NodeKey key) override;
  std::string_view node_text(NodeKey key) override;
  TextRunView node_text_run(NodeKey key) override;
  std::uint32_t node_tag(NodeKey key) override;
  std::uint64_t node_changed_turn(NodeKey key) override;
  std::uint64_t node_style_turn(NodeKey key) override;
  std::optional<std::uint64_t> change_count() override;
  const StyleSummary& node_subtree_summary(NodeKey key) override;
  ExtraCounts node_extra_counts(NodeKey key) override;
  const CalcTable& calc_table() override;
  NodeViewRecord node_view(NodeKey key) override;

 private:
  // An anonymous child's style is built once, from its owner's direction and
  // writing mode.
  const LayoutStyle& style_of(NodeKey key);

  Node& live(NodeKey key);

  std::uint32_t next_index_ = 0;
  std::map<std::uint32_t, Node> nodes_;
  std::shared_ptr<std::uint64_t> revisions_;
};

}  // namespace telso::fakes
