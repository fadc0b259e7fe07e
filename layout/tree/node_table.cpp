/*
 * Answers tree queries from a vector of slots, where a key reaches a node only if its index is in
 * range and its generation equals the slot's. A key for an anonymous child goes through its owner:
 * children, measurer and extra counts come back empty, the style is built on demand, and turns,
 * tag, leaf and text are the owner's. Alongside, `note_change` stamps changed nodes and their
 * ancestors with the open epoch, which `fragment_epoch` closes so that later changes get a higher
 * number.
 */
#include "layout/tree/node_table.h"

#include <algorithm>
#include <limits>

#include "support/check.h"

namespace telso {

// Empty text gives 0. A line feed sets the block's class to 1 and later blanks do not lower it;
// the first other byte ends the scan with 2.
std::uint8_t classify_text(std::string_view bytes) {
  constexpr std::size_t kBlock = 16384;
  std::uint8_t result = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::string_view block = bytes.substr(at, kBlock);
    std::uint8_t c = 0;
    for (const char ch : block) {
      const auto b = static_cast<unsigned char>(ch);
      const bool blank = b == 9 || b == 12 || b == 13 || b == 32;
      if (b == 10) {
        c = 1;
      } else if (!blank) {
        return 2;
      }
    }
    result = std::max(result, c);
  }
  return result;
}

// With measured counts of 2 and 3 and `flag_d` set, display 14 gives 2, 4 and display 1 gives 0,
// 6. For position types other than 2 and 3, display 5 gives 1, 3, leaving the first count out, and
// a display not named here gives 1, 5.
MeasuredCounts node_contribution(const LayoutNode& node) {
  const LayoutStyle& style = *node.style;
  const std::uint32_t f = style.flag_d != 0 ? 1 : 0;
  const std::uint32_t m0 = node.measured_counts.first;
  const std::uint32_t m1 = node.measured_counts.second;
  const std::uint8_t d = style.display;
  if (d == 14) return {m0, m1 + f};
  const std::uint32_t s = (d == 5 || d == 6) ? m1 : m0 + m1;
  if (d == 1) return {0, s + f};
  if (style.position_type == 2 || style.position_type == 3) return {0, s + f};
  return {f, s};
}

// Children are held as keys, so dropping a slot frees no other node and a deep tree causes no
// recursion.
NodeTable::~NodeTable() {
  while (release_last_node()) {
  }
}

bool NodeTable::is_live(NodeKey key) const {
  const NodeKey owner = key.owner();
  return owner.index < nodes.size() && nodes[owner.index].generation == owner.generation &&
         nodes[owner.index].node != nullptr;
}

void NodeTable::note_change(NodeKey key) {
  if (!epoch_open) {
    support::expect(epoch != std::numeric_limits<std::uint64_t>::max(), "change epochs left");
    ++epoch;
    epoch_open = true;
  }
  // Ancestors of a node marked in this epoch are marked already.
  for (NodeKey at = key.owner();;) {
    LayoutNode& n = live(at);
    // With epoch 6 open, a change to one leaf stamps its ancestors up to the root; a change to its
    // sibling then stamps the sibling and stops at the shared parent.
    if (n.subtree_epoch == epoch) return;
    n.subtree_epoch = epoch;
    if (!n.parent) return;
    at = n.parent->owner();
  }
}

std::uint64_t NodeTable::fragment_epoch() {
  epoch_open = false;
  return epoch;
}

void NodeTable::forget_standing_fragments() {
  // If an epoch is already open, no fragment was committed since it opened, as committing closes
  // it, so its number is above those of earlier fragments. Otherwise a new epoch is needed for the
  // floor to lie above them.
  if (!epoch_open) {
    support::expect(epoch != std::numeric_limits<std::uint64_t>::max(), "change epochs left");
    ++epoch;
    epoch_open = true;
  }
  epoch_floor = epoch;
}

LayoutNode& NodeTable::live(NodeKey key) {
  return const_cast<LayoutNode&>(static_cast<const NodeTable&>(*this).live(key));
}

const LayoutNode& NodeTable::live(NodeKey key) const {
  const NodeKey owner = key.owner();
  support::expect(owner.index < nodes.size(), "node slot within the table");
  const Slot& slot = nodes[owner.index];
  support::expect(slot.generation == owner.generation && slot.node != nullptr, "removed node");
  return *slot.node;
}

const LayoutStyle& NodeTable::resolved_style(LayoutNode& node) {
  if (!node.resolved_style) {
    support::expect(!node.building_resolved_style, "resolved style built once at a time");
    node.building_resolved_style = true;
    node.resolved_style = std::make_unique<LayoutStyle>(
        default_layout_style(node.style->direction, node.style->writing_mode));
    node.building_resolved_style = false;
  }
  return *node.resolved_style;
}

bool NodeTable::release_last_node() {
  // With the slots gone, further calls drain what the measurers saved, until `discard_saved`
  // answers false.
  if (nodes.empty()) return measurers ? measurers->discard_saved() : false;
  Slot last = std::move(nodes.back());
  nodes.pop_back();
  if (last.node && measurers) {
    // After the pop, `nodes.size()` is the index of the removed slot: with 5 slots, slot 4 goes
    // and the size is 4. The node itself is destroyed on return, after its measurer is cleared.
    measurers->set(static_cast<std::uint32_t>(nodes.size()), last.generation, nullptr);
  }
  return true;
}

bool NodeTable::node_contributes(NodeKey key) {
  if (key.is_anonymous()) return false;
  return node_contribution(live(key)) != MeasuredCounts{};
}

bool NodeTable::node_is_live(std::uint32_t slot, std::uint32_t generation) {
  return slot < nodes.size() && nodes[slot].generation == generation && nodes[slot].node;
}

std::shared_ptr<MeasuredLeaf> NodeTable::ask_measurer(NodeKey key) {
  if (key.is_anonymous()) return nullptr;
  const LayoutNode& n = live(key);
  if (!n.has_measurer || !measurers) return nullptr;
  return measurers->get(key.index, key.generation);
}

std::span<const NodeKey> NodeTable::node_children(NodeKey key) {
  if (key.is_anonymous()) return {};
  return live(key).children;
}

std::optional<NodeKey> NodeTable::node_parent(NodeKey key) {
  if (key.is_anonymous()) return key.owner();
  return live(key).parent;
}

const LayoutStyle& NodeTable::node_style(NodeKey key) {
  LayoutNode& n = live(key);
  return key.is_anonymous() ? resolved_style(n) : *n.style;
}

bool NodeTable::node_has_measurer(NodeKey key) {
  if (key.is_anonymous()) return false;
  return live(key).has_measurer;
}

const LeafRecord& NodeTable::node_leaf(NodeKey key) {
  return *live(key).leaf;
}

std::string_view NodeTable::node_text(NodeKey key) {
  const LayoutNode& n = live(key);
  return n.text ? std::string_view(n.text->bytes) : std::string_view();
}

TextRunView NodeTable::node_text_run(NodeKey key) {
  const LayoutNode& n = live(key);
  if (!text_revisions) text_revisions = std::make_shared<std::uint64_t>(0);
  if (!n.text) return TextRunView{false, 0, {}, text_revisions};
  return TextRunView{true, n.text->revision, n.text->bytes, text_revisions};
}

std::uint32_t NodeTable::node_tag(NodeKey key) {
  return live(key).tag;
}

std::uint64_t NodeTable::node_changed_turn(NodeKey key) {
  return live(key).changed_turn;
}

std::uint64_t NodeTable::node_style_turn(NodeKey key) {
  return live(key).style_turn;
}

std::optional<std::uint64_t> NodeTable::change_count() {
  return changes;
}

const StyleSummary& NodeTable::node_subtree_summary(NodeKey key) {
  if (key.is_anonymous()) return anonymous_summary;
  return live(key).summary;
}

ExtraCounts NodeTable::node_extra_counts(NodeKey key) {
  if (key.is_anonymous()) return {};
  return live(key).extra_counts;
}

const CalcTable& NodeTable::calc_table() {
  return calc;
}

// Gathers in one lookup what the single queries answer, with the same blanks for an anonymous
// child, so a change to one of them belongs here too. The pointers lead into the node and the
// table.
TreeView::NodeViewRecord NodeTable::node_view(NodeKey key) {
  LayoutNode& n = live(key);
  if (key.is_anonymous()) {
    return NodeViewRecord{{},
                          &resolved_style(n),
                          {},
                          false,
                          n.changed_turn,
                          n.style_turn,
                          n.text != nullptr,
                          &anonymous_summary};
  }
  return NodeViewRecord{n.children,     n.style.get(), n.extra_counts,    n.has_measurer,
                        n.changed_turn, n.style_turn,  n.text != nullptr, &n.summary};
}

}  // namespace telso
