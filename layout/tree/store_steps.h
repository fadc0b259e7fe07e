// Steps the layout store's mutations and its undo log share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/tree/layout_store.h"
#include "layout/tree/style_analysis.h"

namespace telso::store_steps {

struct OwnCounts {
  StyleSummary summary;
  ExtraCounts extra;
};

ExtraCounts extra_of(const MeasurePolicy& p);
ExtraCounts summed(ExtraCounts e);
// The node's own counters, before its children's are added.
OwnCounts own_counts(const NodeTable& table, NodeKey key, const LayoutNode& n);
void refresh_simple_inline(const NodeTable& table, NodeKey key, LayoutNode& n);
void propagate_refusal_from(NodeTable& table, NodeKey start, NodeKey child, std::int32_t old_count,
                            std::int32_t new_count, PropagationRecord::BitOp bit);
void propagate_contribution_from(NodeTable& table, NodeKey start, MeasuredCounts old_pair,
                                 MeasuredCounts new_pair);
void add_ancestors(const NodeTable& table, NodeKey key, std::vector<NodeKey>& changed);
// The parent whose admission bit stands for the node: the owner for an
// anonymous child.
std::optional<NodeKey> parent_for(const NodeTable& table, NodeKey key);
void propagate_admission_change(NodeTable& table, NodeKey node, std::uint32_t w0, std::uint32_t w1);
// Carries a node's whole counters into (attach) or out of (detach) the
// ancestors starting at `parent`.
void carry_totals(LayoutStore& store, NodeKey node, NodeKey parent, bool attach,
                  std::vector<NodeKey>& changed);
void widen_observation(LayoutStore& store, NodeKey parent, std::uint64_t first, std::uint64_t end);
// Widens to one position, when the observation map has records.
void widen_at(LayoutStore& store, NodeKey parent, std::uint64_t position);
bool recorded_before_session(const LayoutStore& store, NodeKey key);

}  // namespace telso::store_steps
