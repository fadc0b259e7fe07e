// Admission bits and subtree totals: which children have refusals below
// them, and the counters every node keeps summed over its subtree, carried
// to the ancestors in budgeted, resumable steps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/api/ids.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/style_summary.h"
#include "layout/api/tree_view.h"
#include "layout/tree/node_table.h"

namespace telso {

inline constexpr std::uint64_t kUnlimitedBudget = ~std::uint64_t{0};

bool admission_bit(const LayoutNode& parent, std::uint64_t position);
// Setting grows the set to cover the position; clearing the last set bit
// frees the set.
void set_admission_bit(LayoutNode& parent, std::uint64_t position, bool value);

// A child was inserted before `position` (bits from there move up by one).
void admit_inserted_child(LayoutNode& parent, std::uint64_t position, bool bit);
// The child at `position` went; `remaining` children are left.
void admit_removed_child(LayoutNode& parent, std::uint64_t position, std::uint64_t remaining);
// The child at `from` now stands at `to`; the others shifted toward the gap.
void admit_moved_child(LayoutNode& parent, std::uint64_t from, std::uint64_t to);

// 0 for a display-1 node, else its refusal count.
std::uint32_t admission_weight(const NodeTable& table, NodeKey key);

// Stores a copy of `refusal` (or frees the node's); answers (had, has).
struct RefusalChange {
  bool had = false;
  bool has = false;
};
RefusalChange set_refusal(LayoutNode& node, const std::optional<LayoutRefusal>& refusal);
bool layout_refusal_eq(const LayoutRefusal& a, const LayoutRefusal& b);

// What a node's attachment or detachment adds to or takes from its
// ancestors, in three resumable parts.
struct PropagationRecord {
  enum class BitOp : std::uint8_t { Clear = 0, Set = 1, None = 2 };
  struct Refusal {
    bool active = false;
    NodeKey ancestor;
    NodeKey child;
    BitOp bit = BitOp::None;
    std::int32_t old_count = 0;
    std::int32_t new_count = 0;
  };
  struct Totals {
    bool active = false;
    NodeKey ancestor;
    StyleSummary old_summary;
    StyleSummary new_summary;
    ExtraCounts old_extra;
    ExtraCounts new_extra;
  };
  struct Contribution {
    bool active = false;
    NodeKey ancestor;
    MeasuredCounts old_pair;
    MeasuredCounts new_pair;
  };
  Refusal refusal;
  Totals totals;
  Contribution contribution;

  bool idle() const { return !refusal.active && !totals.active && !contribution.active; }
};

void fill_propagation(PropagationRecord& record, const NodeTable& table, NodeKey node,
                      NodeKey parent, bool attach);
// Each ancestor updated takes one unit; at zero budget the step answers
// false and keeps its progress.
bool run_propagation(PropagationRecord& record, NodeTable& table, std::uint64_t& budget);
bool propagate_refusal_count(PropagationRecord::Refusal& part, NodeTable& table,
                             std::uint64_t& budget);
bool propagate_totals(PropagationRecord::Totals& part, NodeTable& table, std::uint64_t& budget);
bool propagate_contribution(PropagationRecord::Contribution& part, NodeTable& table,
                            std::uint64_t& budget);

// Adds `next - previous` from `start` to its root and appends to `changed`
// every node whose set of non-zero counters (all but counter 5) changed.
void propagate_summary_change(NodeTable& table, std::optional<NodeKey> start,
                              const StyleSummary& old_summary, const ExtraCounts& old_extra,
                              const StyleSummary& new_summary, const ExtraCounts& new_extra,
                              std::vector<NodeKey>& changed);

// Unlinks a node from its parent (for the undo log) and fills the record.
void detach_for_undo(NodeTable& table, NodeKey key, PropagationRecord& record);

void restore_changed_turn(NodeTable& table, NodeKey key, std::uint64_t turn);

// The first refusal in document order below `key`, pruned by the counts;
// else the invalid-length refusal when the subtree holds an invalid length.
// `anonymous_refusal` answers the style refusal of an anonymous child.
std::optional<LayoutRefusal> first_refusal(
    const NodeTable& table, NodeKey key,
    const std::optional<LayoutRefusal>& anonymous_refusal = std::nullopt);

}  // namespace telso
