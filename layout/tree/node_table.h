// The node table: the layout tree's nodes in generation-checked slots, read
// by the solvers through the tree view it implements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/api/calc_table.h"
#include "layout/api/ids.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/layout_style.h"
#include "layout/api/leaf_record.h"
#include "layout/api/style_summary.h"
#include "layout/api/tree_view.h"
#include "layout/tree/measured_leaf_store.h"

namespace telso {

// A node's text: immutable and shared with the undo log. `text_class` is
// 0 for blanks only, 1 for blanks and at least one line feed, 2 otherwise.
struct NodeText {
  std::string bytes;
  std::uint64_t revision = 0;
  std::uint8_t text_class = 2;
};

// Reads the bytes in blocks of 16,384 and stops at the first block of
// class 2.
std::uint8_t classify_text(std::string_view bytes);

// One bit per child position: the child has a non-zero admission weight.
// An empty set is never kept.
struct AdmissionBits {
  std::vector<std::uint64_t> words;
  std::uint64_t set_count = 0;
};

// The two subtree counters a node's contribution to its parent is
// computed from.
struct MeasuredCounts {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(MeasuredCounts, MeasuredCounts) = default;
};

struct LayoutNode {
  std::vector<NodeKey> children;
  std::shared_ptr<const LayoutStyle> style;
  std::shared_ptr<const LeafRecord> leaf;
  // The node's place among its siblings: a leader holds its run's start and
  // length, a member its leader's slot and its offset (length 0).
  std::uint32_t run_anchor = 0;
  std::uint8_t run_length = 0;
  std::uint8_t run_offset = 0;
  std::shared_ptr<const NodeText> text;
  std::uint64_t changed_turn = 0;
  std::uint64_t style_turn = 0;
  // The latest change epoch of the node or of any node below it.
  std::uint64_t subtree_epoch = 0;
  StyleSummary summary;
  ExtraCounts extra_counts;  // summed, except `simple_inline`
  std::optional<LayoutRefusal> refusal;
  std::unique_ptr<AdmissionBits> admitted;
  MeasuredCounts measured_counts;
  std::unique_ptr<LayoutStyle> resolved_style;
  std::optional<NodeKey> parent;
  std::uint32_t tag = 0;
  std::int32_t refusal_count = 0;
  bool has_measurer = false;
  bool building_resolved_style = false;

  std::uint8_t text_class() const { return text ? text->text_class : 255; }
};

class NodeTable final : public TreeView {
 public:
  struct Slot {
    std::uint32_t generation = 0;
    std::unique_ptr<LayoutNode> node;
  };

  std::vector<Slot> nodes;
  std::vector<std::uint32_t> free_slots;
  CalcTable calc;
  std::optional<std::vector<NodeKey>> removed_keys;
  std::shared_ptr<const LeafRecord> default_leaf =
      std::make_shared<const LeafRecord>(default_leaf_record());
  StyleSummary anonymous_summary;
  std::unique_ptr<MeasuredLeafStore> measurers;
  std::uint64_t turn = 0;
  std::uint64_t changes = 0;
  std::shared_ptr<std::uint64_t> text_revisions;
  // Change epochs: a node's change marks it and its ancestors with the open
  // epoch, and committing a fragment closes it, so a fragment made in epoch
  // e saw every change marked e or earlier. An undo raises the floor: no
  // fragment made before it is taken as still standing.
  std::uint64_t epoch = 0;
  bool epoch_open = false;
  std::uint64_t epoch_floor = 0;

  NodeTable() = default;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;
  // Drops the nodes one by one, last slot first.
  ~NodeTable() override;

  // The node a key names (the owner for an anonymous-child key), or a stop
  // with "removed node".
  LayoutNode& live(NodeKey key);
  const LayoutNode& live(NodeKey key) const;
  bool is_live(NodeKey key) const;

  // Marks a live node and its ancestors with the open change epoch, after
  // a change of its own or of its child list.
  void note_change(NodeKey key);
  // Closes the open epoch for a fragment being committed; answers it.
  std::uint64_t fragment_epoch();
  // After an undo: fragments made so far no longer count as standing.
  void forget_standing_fragments();

  // The anonymous child's style, made on first request from the owner's
  // direction and writing mode.
  const LayoutStyle& resolved_style(LayoutNode& node);

  // Operations of the tree view, in table order.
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
};

// The pair a node adds to its parent's `measured_counts`.
MeasuredCounts node_contribution(const LayoutNode& node);

}  // namespace telso
