// Checks every invariant the node table keeps, by recomputing the subtree
// totals, positions and admission bits from the tree's shape.
#pragma once

#include <gtest/gtest.h>

#include "layout/tree/admission.h"
#include "layout/tree/child_runs.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/style_analysis.h"

namespace telso::testing_tree {

// Sums for one subtree. expected_totals fills them from the tree's shape, and check_tree compares
// each group with the field that the node itself stores.
struct Totals {
  StyleSummary summary;
  ExtraCounts extra;
  std::int32_t refusals = 0;
  MeasuredCounts measured;
};

// Starts with what the node counts for itself, then adds each child's totals by recursion. Nothing
// is cached, so check_tree walks a subtree again for each of its ancestors.
inline Totals expected_totals(NodeTable& t, NodeKey key) {
  const LayoutNode& n = t.live(key);
  Totals out;
  MeasuredLeaf* m = n.has_measurer ? t.measurers->get(key.index, key.generation).get() : nullptr;
  out.summary = node_summary(*n.style, *n.leaf, n.has_measurer, key, t.calc);
  const MeasurePolicy p =
      node_measure_policy(*n.style, *n.leaf, t.calc, out.summary, n.text != nullptr, m);
  out.extra.full_layout_reasons = p.full_layout_reasons;
  out.extra.special_sizing = p.has_special_sizing ? 1 : 0;
  out.refusals = n.refusal ? 1 : 0;
  for (const NodeKey c : n.children) {
    const Totals ct = expected_totals(t, c);
    for (std::size_t i = 0; i < 8; ++i) out.summary[i] += ct.summary[i];
    out.extra.full_layout_reasons += ct.extra.full_layout_reasons;
    out.extra.special_sizing += ct.extra.special_sizing;
    const LayoutNode& cn = t.live(c);
    // A child with display 1 keeps its subtree's refusals to itself, while its summary and extra
    // counts still go up to the parent.
    if (cn.style->display != 1) out.refusals += ct.refusals;
    // This pair comes from the child's stored fields and not from ct, so the sum relies on the
    // child's own measured_counts, which check_tree compares when it reaches that child.
    const MeasuredCounts pair = node_contribution(cn);
    out.measured.first += pair.first;
    out.measured.second += pair.second;
  }
  return out;
}

// Every live node: its parent holds it once at its run position, its totals
// and bits match its subtree, and no stamp is beyond the turn.
inline void check_tree(NodeTable& t) {
  for (std::uint32_t i = 0; i < t.nodes.size(); ++i) {
    if (!t.nodes[i].node) continue;
    const NodeKey key{i, t.nodes[i].generation};
    const LayoutNode& n = t.live(key);
    SCOPED_TRACE(node_key_debug(key));
    ASSERT_LE(n.changed_turn, t.turn);
    ASSERT_LE(n.style_turn, t.turn);
    if (n.parent) {
      const LayoutNode& p = t.live(*n.parent);
      const auto pos = node_child_index(t, key);
      ASSERT_TRUE(pos.has_value());
      ASSERT_LT(*pos, p.children.size());
      ASSERT_EQ(p.children[*pos], key);
      ASSERT_EQ(std::count(p.children.begin(), p.children.end(), key), 1);
    }
    std::uint32_t position = 0;
    for (const NodeKey c : n.children) {
      ASSERT_EQ(t.live(c).parent, std::optional<NodeKey>(key));
      const auto run = child_run(t, c);
      // The child's run is the half-open range from first to second, and it must cover the place
      // where the child really stands.
      ASSERT_LE(run.first, position);
      ASSERT_GT(run.second, position);
      ASSERT_LE(run.second - run.first, kMaxRunLength);
      ASSERT_EQ(admission_bit(n, position), admission_weight(t, c) != 0) << position;
      ++position;
    }
    // The bit set exists only while at least one bit is set. Its words cover 64 children each, so
    // 64 children allow one word and 65 allow two.
    if (n.admitted) {
      ASSERT_GT(n.admitted->set_count, 0u);
      ASSERT_LE(n.admitted->words.size(), (n.children.size() + 63) / 64);
    }
    const Totals e = expected_totals(t, key);
    ASSERT_EQ(n.summary, e.summary);
    ASSERT_EQ(n.extra_counts.full_layout_reasons, e.extra.full_layout_reasons);
    ASSERT_EQ(n.extra_counts.special_sizing, e.extra.special_sizing);
    ASSERT_EQ(n.refusal_count, e.refusals);
    ASSERT_EQ(n.measured_counts, e.measured);
  }
}

}  // namespace telso::testing_tree
