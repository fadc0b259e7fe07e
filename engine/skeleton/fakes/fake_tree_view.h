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

  NodeKey add(std::optional<NodeKey> parent, LayoutStyle style = default_layout_style(0, 0)) {
    const NodeKey key{next_index_++, 1};
    Node node;
    node.key = key;
    node.parent = parent;
    node.style = std::move(style);
    node.leaf = default_leaf;
    if (parent) live(*parent).children.push_back(key);
    nodes_[key.index] = std::move(node);
    return key;
  }
  Node& node(NodeKey key) { return live(key); }
  void remove(NodeKey key) { nodes_.erase(key.index); }
  // Numbers the text as the tree does: the counter's next value.
  void set_text(NodeKey key, std::string text) {
    if (!revisions_) revisions_ = std::make_shared<std::uint64_t>(0);
    Node& n = live(key);
    n.text = std::move(text);
    n.text_revision = ++*revisions_;
  }

  bool release_last_node() override {
    calls.push_back(Op::ReleaseLastNode);
    if (nodes_.empty()) return false;
    nodes_.erase(std::prev(nodes_.end()));
    return true;
  }
  bool node_contributes(NodeKey key) override {
    calls.push_back(Op::NodeContributes);
    if (key.is_anonymous()) return false;
    return live(key).style.display != 1;
  }
  bool node_is_live(std::uint32_t slot, std::uint32_t generation) override {
    calls.push_back(Op::NodeIsLive);
    const auto it = nodes_.find(slot);
    return it != nodes_.end() && it->second.key.generation == generation;
  }
  std::shared_ptr<MeasuredLeaf> ask_measurer(NodeKey key) override {
    calls.push_back(Op::AskMeasurer);
    if (key.is_anonymous()) return nullptr;
    return live(key).measurer;
  }
  std::span<const NodeKey> node_children(NodeKey key) override {
    calls.push_back(Op::NodeChildren);
    if (key.is_anonymous()) return {};
    return live(key).children;
  }
  std::optional<NodeKey> node_parent(NodeKey key) override {
    calls.push_back(Op::NodeParent);
    if (key.is_anonymous()) return key.owner();
    return live(key).parent;
  }
  const LayoutStyle& node_style(NodeKey key) override {
    calls.push_back(Op::NodeStyle);
    return style_of(key);
  }
  bool node_has_measurer(NodeKey key) override {
    calls.push_back(Op::NodeHasMeasurer);
    if (key.is_anonymous()) return false;
    return live(key).measurer != nullptr;
  }
  const LeafRecord& node_leaf(NodeKey key) override {
    calls.push_back(Op::NodeLeaf);
    return *live(key).leaf;
  }
  std::string_view node_text(NodeKey key) override {
    calls.push_back(Op::NodeText);
    return live(key).text;
  }
  TextRunView node_text_run(NodeKey key) override {
    calls.push_back(Op::NodeTextRun);
    if (!revisions_) revisions_ = std::make_shared<std::uint64_t>(0);
    const Node& n = live(key);
    return TextRunView{!n.text.empty(), n.text_revision, n.text, revisions_};
  }
  std::uint32_t node_tag(NodeKey key) override {
    calls.push_back(Op::NodeTag);
    return live(key).tag;
  }
  std::uint64_t node_changed_turn(NodeKey key) override {
    calls.push_back(Op::NodeChangedTurn);
    return live(key).changed_turn;
  }
  std::uint64_t node_style_turn(NodeKey key) override {
    calls.push_back(Op::NodeStyleTurn);
    return live(key).style_turn;
  }
  std::optional<std::uint64_t> change_count() override {
    calls.push_back(Op::ChangeCount);
    return changes;
  }
  const StyleSummary& node_subtree_summary(NodeKey key) override {
    calls.push_back(Op::NodeSubtreeSummary);
    if (key.is_anonymous()) return anonymous_summary;
    return live(key).summary;
  }
  ExtraCounts node_extra_counts(NodeKey key) override {
    calls.push_back(Op::NodeExtraCounts);
    if (key.is_anonymous()) return {};
    return live(key).extra;
  }
  const CalcTable& calc_table() override {
    calls.push_back(Op::CalcTable);
    return calc;
  }
  NodeViewRecord node_view(NodeKey key) override {
    calls.push_back(Op::NodeView);
    const LayoutStyle& style = style_of(key);
    const Node& n = live(key);
    if (key.is_anonymous()) {
      return NodeViewRecord{
          {}, &style, {}, false, n.changed_turn, n.style_turn, !n.text.empty(), &anonymous_summary};
    }
    return NodeViewRecord{n.children,     &style,       n.extra,         n.measurer != nullptr,
                          n.changed_turn, n.style_turn, !n.text.empty(), &n.summary};
  }

 private:
  // An anonymous child's style is built once, from its owner's direction and
  // writing mode.
  const LayoutStyle& style_of(NodeKey key) {
    Node& n = live(key);
    if (!key.is_anonymous()) return n.style;
    if (!n.resolved_style) {
      n.resolved_style = default_layout_style(n.style.direction, n.style.writing_mode);
    }
    return *n.resolved_style;
  }

  Node& live(NodeKey key) {
    const auto it = nodes_.find(key.owner().index);
    support::expect(it != nodes_.end() && it->second.key.generation == key.owner().generation,
                    "removed node");
    return it->second;
  }

  std::uint32_t next_index_ = 0;
  std::map<std::uint32_t, Node> nodes_;
  std::shared_ptr<std::uint64_t> revisions_;
};

}  // namespace telso::fakes
