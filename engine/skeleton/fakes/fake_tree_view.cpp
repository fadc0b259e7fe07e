/*
 * Keeps nodes in a map ordered by index and answers the solvers' queries from it. Tests build the
 * tree with `add` and edit it through `node` and `set_text`; the overridden queries first push
 * their operation onto `calls`, then read the node. Lookups that need a node pass through `live`,
 * which checks that the index is present and the generation matches, and which leads an anonymous
 * key to its owner. Several queries answer an anonymous key with an empty value before any lookup.
 */
#include "engine/skeleton/fakes/fake_tree_view.h"

namespace telso::fakes {

NodeKey FakeTreeView::add(std::optional<NodeKey> parent, LayoutStyle style) {
  // Indexes are handed out once and not reused after a removal, so an old key can't come to match
  // a newer node.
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

FakeTreeView::Node& FakeTreeView::node(NodeKey key) {
  return live(key);
}

void FakeTreeView::remove(NodeKey key) {
  // Only this entry goes: the parent's child list keeps the key and descendants stay in the table,
  // so following those links later stops in `live`.
  nodes_.erase(key.index);
}

void FakeTreeView::set_text(NodeKey key, std::string text) {
  if (!revisions_) revisions_ = std::make_shared<std::uint64_t>(0);
  Node& n = live(key);
  n.text = std::move(text);
  // The counter is shared by the whole tree: in a fresh one, texts set on two nodes get 1 and 2,
  // and setting the first again gives it 3.
  n.text_revision = ++*revisions_;
}

bool FakeTreeView::release_last_node() {
  calls.push_back(Op::ReleaseLastNode);
  if (nodes_.empty()) return false;
  // The map is ordered by index, so this is the newest node still held; the empty check above
  // keeps `std::prev` valid.
  nodes_.erase(std::prev(nodes_.end()));
  return true;
}

bool FakeTreeView::node_contributes(NodeKey key) {
  calls.push_back(Op::NodeContributes);
  if (key.is_anonymous()) return false;
  return live(key).style.display != 1;
}

bool FakeTreeView::node_is_live(std::uint32_t slot, std::uint32_t generation) {
  calls.push_back(Op::NodeIsLive);
  const auto it = nodes_.find(slot);
  // Asks the table directly, since a stale key must answer false here, where `live` would stop.
  return it != nodes_.end() && it->second.key.generation == generation;
}

std::shared_ptr<MeasuredLeaf> FakeTreeView::ask_measurer(NodeKey key) {
  calls.push_back(Op::AskMeasurer);
  if (key.is_anonymous()) return nullptr;
  return live(key).measurer;
}

std::span<const NodeKey> FakeTreeView::node_children(NodeKey key) {
  calls.push_back(Op::NodeChildren);
  if (key.is_anonymous()) return {};
  // The span views the node's own vector, so adding a child to this node can leave it dangling.
  return live(key).children;
}

std::optional<NodeKey> FakeTreeView::node_parent(NodeKey key) {
  calls.push_back(Op::NodeParent);
  if (key.is_anonymous()) return key.owner();
  return live(key).parent;
}

const LayoutStyle& FakeTreeView::node_style(NodeKey key) {
  calls.push_back(Op::NodeStyle);
  return style_of(key);
}

bool FakeTreeView::node_has_measurer(NodeKey key) {
  calls.push_back(Op::NodeHasMeasurer);
  if (key.is_anonymous()) return false;
  return live(key).measurer != nullptr;
}

const LeafRecord& FakeTreeView::node_leaf(NodeKey key) {
  calls.push_back(Op::NodeLeaf);
  return *live(key).leaf;
}

std::string_view FakeTreeView::node_text(NodeKey key) {
  calls.push_back(Op::NodeText);
  return live(key).text;
}

TextRunView FakeTreeView::node_text_run(NodeKey key) {
  calls.push_back(Op::NodeTextRun);
  if (!revisions_) revisions_ = std::make_shared<std::uint64_t>(0);
  const Node& n = live(key);
  return TextRunView{!n.text.empty(), n.text_revision, n.text, revisions_};
}

std::uint32_t FakeTreeView::node_tag(NodeKey key) {
  calls.push_back(Op::NodeTag);
  return live(key).tag;
}

std::uint64_t FakeTreeView::node_changed_turn(NodeKey key) {
  calls.push_back(Op::NodeChangedTurn);
  return live(key).changed_turn;
}

std::uint64_t FakeTreeView::node_style_turn(NodeKey key) {
  calls.push_back(Op::NodeStyleTurn);
  return live(key).style_turn;
}

std::optional<std::uint64_t> FakeTreeView::change_count() {
  calls.push_back(Op::ChangeCount);
  return changes;
}

const StyleSummary& FakeTreeView::node_subtree_summary(NodeKey key) {
  calls.push_back(Op::NodeSubtreeSummary);
  if (key.is_anonymous()) return anonymous_summary;
  return live(key).summary;
}

ExtraCounts FakeTreeView::node_extra_counts(NodeKey key) {
  calls.push_back(Op::NodeExtraCounts);
  if (key.is_anonymous()) return {};
  return live(key).extra;
}

const CalcTable& FakeTreeView::calc_table() {
  calls.push_back(Op::CalcTable);
  return calc;
}

FakeTreeView::NodeViewRecord FakeTreeView::node_view(NodeKey key) {
  calls.push_back(Op::NodeView);
  const LayoutStyle& style = style_of(key);
  const Node& n = live(key);
  if (key.is_anonymous()) {
    // An anonymous child takes its turns and text flag from the owner, while children, extra
    // counts and measurer stay empty.
    return NodeViewRecord{
        {}, &style, {}, false, n.changed_turn, n.style_turn, !n.text.empty(), &anonymous_summary};
  }
  return NodeViewRecord{n.children,     &style,       n.extra,         n.measurer != nullptr,
                        n.changed_turn, n.style_turn, !n.text.empty(), &n.summary};
}

const LayoutStyle& FakeTreeView::style_of(NodeKey key) {
  Node& n = live(key);
  if (!key.is_anonymous()) return n.style;
  if (!n.resolved_style) {
    n.resolved_style = default_layout_style(n.style.direction, n.style.writing_mode);
  }
  return *n.resolved_style;
}

FakeTreeView::Node& FakeTreeView::live(NodeKey key) {
  const auto it = nodes_.find(key.owner().index);
  support::expect(it != nodes_.end() && it->second.key.generation == key.owner().generation,
                  "removed node");
  return it->second;
}

}  // namespace telso::fakes
