// FakeTreeView: a small layout tree held in a table, read through the
// solvers' view of the tree. Every operation is recorded by number; a stale
// or unknown key stops as the layout tree does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/api/layout_style.h"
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
  };

  std::vector<Op> calls;
  std::optional<std::uint64_t> changes = 0;

  NodeKey add(std::optional<NodeKey> parent, LayoutStyle style = default_layout_style(0, 0)) {
    const NodeKey key{next_index_++, 1};
    Node node;
    node.key = key;
    node.parent = parent;
    node.style = std::move(style);
    if (parent) live(*parent).children.push_back(key);
    nodes_[key.index] = std::move(node);
    return key;
  }
  Node& node(NodeKey key) { return live(key); }
  void remove(NodeKey key) { nodes_.erase(key.index); }

  bool release_last_node() override {
    calls.push_back(Op::ReleaseLastNode);
    if (nodes_.empty()) return false;
    nodes_.erase(std::prev(nodes_.end()));
    return true;
  }
  bool node_contributes(NodeKey key) override {
    calls.push_back(Op::NodeContributes);
    return live(key).style.display != 1;
  }
  bool node_is_live(std::uint32_t slot, std::uint32_t generation) override {
    calls.push_back(Op::NodeIsLive);
    const auto it = nodes_.find(slot);
    return it != nodes_.end() && it->second.key.generation == generation;
  }
  std::shared_ptr<MeasuredLeaf> ask_measurer(NodeKey key) override {
    calls.push_back(Op::AskMeasurer);
    return live(key).measurer;
  }
  std::span<const NodeKey> node_children(NodeKey key) override {
    calls.push_back(Op::NodeChildren);
    return live(key).children;
  }
  std::optional<NodeKey> node_parent(NodeKey key) override {
    calls.push_back(Op::NodeParent);
    return live(key).parent;
  }
  const LayoutStyle& node_style(NodeKey key) override {
    calls.push_back(Op::NodeStyle);
    return live(key).style;
  }
  bool node_has_measurer(NodeKey key) override {
    calls.push_back(Op::NodeHasMeasurer);
    return live(key).measurer != nullptr;
  }
  // The layout tree's leaf records, subtree counters and calc table are its
  // own; a test that needs them uses the real tree.
  const LeafRecord& node_leaf(NodeKey) override {
    calls.push_back(Op::NodeLeaf);
    support::fatal("a leaf record from the fake tree view");
  }
  std::string_view node_text(NodeKey key) override {
    calls.push_back(Op::NodeText);
    return live(key).text;
  }
  TextRunView node_text_run(NodeKey key) override {
    calls.push_back(Op::NodeTextRun);
    const Node& n = live(key);
    return TextRunView{!n.text.empty(), n.changed_turn, n.text};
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
  const SubtreeCounters& node_subtree_summary(NodeKey) override {
    calls.push_back(Op::NodeSubtreeSummary);
    support::fatal("subtree counters from the fake tree view");
  }
  ExtraCounts node_extra_counts(NodeKey key) override {
    calls.push_back(Op::NodeExtraCounts);
    return live(key).extra;
  }
  const CalcTable& calc_table() override {
    calls.push_back(Op::CalcTable);
    support::fatal("a calc table from the fake tree view");
  }
  NodeViewRecord node_view(NodeKey key) override {
    calls.push_back(Op::NodeView);
    const Node& n = live(key);
    return NodeViewRecord{n.children,     &n.style,    n.extra, n.measurer != nullptr,
                          n.changed_turn, n.style_turn};
  }

 private:
  Node& live(NodeKey key) {
    const auto it = nodes_.find(key.owner().index);
    support::expect(it != nodes_.end() && it->second.key.generation == key.owner().generation,
                    "removed node");
    return it->second;
  }

  std::uint32_t next_index_ = 0;
  std::map<std::uint32_t, Node> nodes_;
};

}  // namespace telso::fakes
