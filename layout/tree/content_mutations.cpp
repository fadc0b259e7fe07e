// The mutations that change what a node is (style, text, measurer, leaf
// record, tag), each marking only what the change can affect.
#include <cmath>
#include <limits>

#include "layout/api/layout_style_eq.h"
#include "layout/tree/box_geometry.h"
#include "layout/tree/child_runs.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/length.h"
#include "layout/tree/store_steps.h"
#include "layout/tree/style_analysis.h"
#include "support/check.h"

namespace telso {

using namespace store_steps;

namespace {

bool finite_points(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Points && std::isfinite(l.value());
}

// A fixed size needs no basis: auto and the sizing keywords have none.
std::optional<std::int32_t> resolve_length_unbased(const StyleLength& l, const CalcTable& calc) {
  if (l.tag == StyleLength::Tag::Auto) return std::nullopt;
  if (l.tag == StyleLength::Tag::Keyword) return std::nullopt;
  const LengthResolution r = resolve_length(l, false, 0, calc);
  if (r.kind != LengthResolution::Kind::Value) return std::nullopt;
  return r.value;
}

// Inline: left and right; block: top and bottom.
std::int64_t axis_edges(const std::array<std::int32_t, 4>& padding, const LayoutStyle& style,
                        bool inline_axis) {
  // Sides are stored top, right, bottom, left, so the inline axis takes 1 and 3 and the block axis
  // 0 and 2. Widening the first term makes the whole sum 64-bit, so two large paddings cannot
  // overflow it.
  const std::size_t a = inline_axis ? 1 : 0;
  const std::size_t b = inline_axis ? 3 : 2;
  return std::int64_t{padding[a]} + padding[b] + style.border_widths[a] + style.border_widths[b];
}

// True when a padding change leaves the recorded border box size alone: the size must have room
// for the old and new edges, and no fixed main or minimum size may be smaller than either. Any
// other case answers false, which makes set_node_style mark the parent too.
bool padding_rule(const LayoutStyle& old_style, const LayoutStyle& new_style,
                  std::optional<std::uint8_t> parent_display, const AnswerLogView::Facts& facts,
                  const CalcTable& calc) {
  if (new_style.box_sizing != 1 || old_style.box_sizing != 1) return false;
  const bool parent_flowing = parent_display && *parent_display >= 5 && *parent_display <= 10;
  if (old_style.display == 2 && !parent_flowing && old_style.position_type == 0 &&
      old_style.float_side == 0 && old_style.overflow[0] == 0 && old_style.overflow[1] == 0) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!finite_points(old_style.padding[i]) || !finite_points(new_style.padding[i])) return false;
  }
  if (!facts.width || !facts.height) return false;
  // All four sides are finite points here.
  const FourSides old_sides = resolve_padding_lengths(old_style.padding, true, 0, calc);
  const FourSides new_sides = resolve_padding_lengths(new_style.padding, true, 0, calc);
  const auto* old_p = &old_sides.sides;
  const auto* new_p = &new_sides.sides;
  for (const bool inline_axis : {true, false}) {
    const std::int64_t old_e = axis_edges(*old_p, old_style, inline_axis);
    const std::int64_t new_e = axis_edges(*new_p, new_style, inline_axis);
    const std::int64_t size = inline_axis ? *facts.width : *facts.height;
    // With a size of 100, old edges of 20 and new edges of 100 pass. New edges of 101 fail, and so
    // do old edges of exactly 100, where the edges alone may have set the size.
    if (!(size > old_e && size >= new_e)) return false;
    const StyleLength& main = inline_axis ? new_style.width : new_style.height;
    const StyleLength& minimum = inline_axis ? new_style.min_width : new_style.min_height;
    for (const StyleLength* l : {&main, &minimum}) {
      if (auto fixed = resolve_length_unbased(*l, calc)) {
        // With old edges of 20 and new edges of 40, a fixed width of 30 fails, because the new
        // edges no longer fit inside it.
        if (*fixed < old_e || *fixed < new_e) return false;
      }
    }
  }
  return true;
}

bool local_display(std::uint8_t d) {
  return d == 2 || (d >= 5 && d <= 10);
}
bool inset_display(std::uint8_t d) {
  return d == 2 || d == 5 || d == 7 || d == 9;
}

// Only the insets differ, for a positioned box whose size cannot move.
bool inset_shortcut(const LayoutNode& n, const LayoutStyle& old_style, const LayoutStyle& new_style,
                    const LayoutNode* parent) {
  if (parent == nullptr || n.has_measurer || old_style.content_kind == 4) return false;
  if (!inset_display(old_style.display) || !inset_display(parent->style->display)) return false;
  if (old_style.position_type != new_style.position_type) return false;
  const bool positioned = old_style.position_type == 1 ||
                          (old_style.position_type == 2 && parent->style->position_type != 0);
  if (!positioned || old_style.has_aspect_ratio) return false;
  if (!finite_points(old_style.width) || !finite_points(old_style.height)) return false;
  // Puts the new inset into a copy of the old style, so a difference that layout_style_eq sees in
  // any other field fails the shortcut.
  LayoutStyle moved = clone_layout_style(old_style);
  moved.inset = new_style.inset;
  return layout_style_eq(moved, new_style);
}

}  // namespace

// An equal style returns before a turn is opened. Otherwise an inset-only change marks the parent,
// a local change marks the node, and the rest mark both and widen the parent at the child's
// position. Summaries, policies, weight and contribution are read before the new style is stored,
// to be compared afterwards.
void set_node_style(LayoutStore& store, NodeKey node, std::shared_ptr<const LayoutStyle> style) {
  NodeTable& table = store.table;
  LayoutNode& n = table.live(node);
  const LayoutStyle& old_ref = node.is_anonymous() ? table.resolved_style(n) : *n.style;
  if (layout_style_eq(old_ref, *style)) return;
  // An anonymous child's style is derived from its owner, never set.
  support::expect(!node.is_anonymous(), "removed node");
  dispose_observation_record(store, node);
  // Copied now, so padding_rule and asker_rule work from what the log held before this change.
  const AnswerLogView::Facts facts =
      store.answer_logs ? store.answer_logs->facts(node) : AnswerLogView::Facts{};
  open_turn(store);
  // Must come before the first write to the node, since a rollback needs the old state.
  save_for_rollback(store, node, true);
  style = normalise_overflow(std::move(style));
  const std::shared_ptr<const LayoutStyle> old_style = n.style;
  const StyleSummary old_summary = style_summary(*old_style, table.calc);
  const StyleSummary new_summary = style_summary(*style, table.calc);
  const MeasurePolicy old_policy =
      measure_policy(*old_style, table.calc, old_summary[StyleSummary::kBlockPercent],
                     old_summary[StyleSummary::kBlockCalc]);
  const MeasurePolicy new_policy =
      measure_policy(*style, table.calc, new_summary[StyleSummary::kBlockPercent],
                     new_summary[StyleSummary::kBlockCalc]);
  const std::optional<NodeKey> parent = n.parent;
  const LayoutNode* parent_node = parent ? &table.live(*parent) : nullptr;
  // The parent is left out because both call sites mark it themselves.
  const auto asker_rule = [&] {
    if ((style->position_type == 2 || style->position_type == 3) && facts.asker &&
        facts.asker != parent) {
      store.mark_dirty(*facts.asker);
    }
  };

  // Equal summaries leave nothing to propagate. The node itself is not marked dirty, as its width
  // and height are fixed points and only its place in the parent moves. A null parent fails
  // inset_shortcut, so *parent has a value inside.
  if (old_summary == new_summary && inset_shortcut(n, *old_style, *style, parent_node)) {
    n.style = style;
    n.style_turn = table.turn;
    table.live(*parent).changed_turn = table.turn;
    table.note_change(node);
    ++table.changes;
    if (const auto p = node_child_index(table, node)) widen_at(store, *parent, *p);
    store.mark_dirty(*parent);
    asker_rule();
    return;
  }

  // Whether the change can stay within the node: everything the parent could notice must be equal,
  // or pass padding_rule. Weight and contribution are tested separately further down, as their new
  // values are known only once the style is stored.
  const bool local =
      old_summary == new_summary && old_policy == new_policy && !n.has_measurer && parent &&
      old_style->content_kind != 4 && !old_style->has_aspect_ratio && !style->has_aspect_ratio &&
      local_display(old_style->display) && old_style->display == style->display &&
      layout_style_local_eq(*old_style, *style) &&
      (edges_eq(*old_style, *style) ||
       padding_rule(
           *old_style, *style,
           parent_node ? std::optional<std::uint8_t>(parent_node->style->display) : std::nullopt,
           facts, table.calc));

  // Both read the node as it stands, so they have to run before set_refusal and the new style
  // change it; w1 and c1 are the same readings afterwards.
  const std::uint32_t w0 = admission_weight(table, node);
  const MeasuredCounts c0 = node_contribution(n);
  const RefusalChange rc = set_refusal(n, check_node_support(*style, *n.leaf, n.text_class()));
  n.refusal_count += static_cast<std::int32_t>(rc.has) - static_cast<std::int32_t>(rc.had);
  n.resolved_style.reset();
  n.style = style;
  n.style_turn = table.turn;
  const std::uint32_t w1 = admission_weight(table, node);
  const MeasuredCounts c1 = node_contribution(n);
  std::vector<NodeKey> changed;
  if (parent) propagate_contribution_from(table, *parent, c0, c1);
  if (w1 != w0) {
    propagate_admission_change(table, node, w0, w1);
    add_ancestors(table, node, changed);
  }
  propagate_summary_change(table, node, old_summary, extra_of(old_policy), new_summary,
                           extra_of(new_policy), changed);
  LayoutNode& after = table.live(node);
  refresh_simple_inline(table, node, after);
  after.changed_turn = table.turn;
  table.note_change(node);

  ++table.changes;
  // Being local is not enough: a changed admission weight or contribution reaches the ancestors,
  // so the parent is then marked too.
  if (w1 == w0 && local && c1 == c0) {
    store.mark_dirty(node);
  } else {
    if (parent) {
      table.live(*parent).changed_turn = table.turn;
      if (const auto p = node_child_index(table, node)) widen_at(store, *parent, *p);
    }
    store.mark_dirty(node);
    if (parent) store.mark_dirty(*parent);
    asker_rule();
  }
  store.mark_dirty(changed);
}

// Only a change between having text and having none moves the summary counts, and only a changed
// refusal is passed up from the owner. Swapping one text for another with the same refusal state
// marks just the node.
void set_node_text(LayoutStore& store, NodeKey node, std::string bytes) {
  NodeTable& table = store.table;
  LayoutNode& n = table.live(node);
  // No text reads as an empty string, so clearing a node that has none returns here.
  const std::string_view current = n.text ? std::string_view(n.text->bytes) : std::string_view();
  if (current == bytes) return;
  dispose_observation_record(store, node);
  evict_node_cache(store, node);
  open_turn(store);
  save_for_rollback(store, node, false);
  const bool had_text = n.text != nullptr;
  if (bytes.empty()) {
    n.text.reset();
  } else {
    if (!table.text_revisions) table.text_revisions = std::make_shared<std::uint64_t>(0);
    // Checked before the increment, so a revision never wraps round to one already used. The first
    // text stored gets 1, and clearing text uses none up.
    support::expect(*table.text_revisions != std::numeric_limits<std::uint64_t>::max(),
                    "text revision exhausted");
    const std::uint64_t revision = ++*table.text_revisions;
    // Has to run before bytes is moved from in the next statement.
    const std::uint8_t text_class = classify_text(bytes);
    n.text = std::make_shared<const NodeText>(NodeText{std::move(bytes), revision, text_class});
  }
  const bool has_text = n.text != nullptr;
  std::vector<NodeKey> changed;
  // From "a" to "b" nothing is sent; from empty to "a" full_layout_reasons goes from 0 to 1. Both
  // summaries are passed empty, so that one count is all that moves.
  if (had_text != has_text) {
    ExtraCounts old_extra;
    ExtraCounts new_extra;
    old_extra.full_layout_reasons = had_text ? 1 : 0;
    new_extra.full_layout_reasons = has_text ? 1 : 0;
    propagate_summary_change(table, node, {}, old_extra, {}, new_extra, changed);
  }
  LayoutNode& m = table.live(node);
  const RefusalChange rc = set_refusal(m, check_node_support(*m.style, *m.leaf, m.text_class()));
  if (rc.had != rc.has) {
    propagate_refusal_from(table, node.owner(), node.owner(), rc.had ? 1 : 0, rc.has ? 1 : 0,
                           PropagationRecord::BitOp::None);
    add_ancestors(table, node, changed);
  }
  m.changed_turn = table.turn;
  table.note_change(node);
  ++table.changes;
  store.mark_dirty(node);
  store.mark_dirty(changed);
}

// The answer of set_leaf_measurer picks the route. If it is true, the parent is touched only when
// the measure class differs; if false, the change climbs the ancestors.
void set_node_content(LayoutStore& store, NodeKey node, std::shared_ptr<MeasuredLeaf> measurer) {
  NodeTable& table = store.table;
  table.live(node);
  dispose_observation_record(store, node);
  evict_node_cache(store, node);
  open_turn(store);
  save_for_rollback(store, node, true);
  const NodeKey owner = node.owner();
  std::optional<std::uint8_t> old_class;
  std::optional<std::uint8_t> new_class;
  // Read before the call below takes the new measurer. The two classes are filled together, so
  // testing old_class alone covers both.
  if (table.measurers && measurer) {
    if (auto current = table.measurers->get(owner.index, owner.generation)) {
      old_class = current->measure_class();
      new_class = measurer->measure_class();
    }
  }
  const bool kept = set_leaf_measurer(store, node, std::move(measurer));
  store.mark_dirty(node);
  if (kept) {
    if (!old_class || *old_class == *new_class) return;
    const auto parent = parent_for(table, node);
    if (!parent) return;
    dispose_observation_record(store, *parent);
    touch_node(store, *parent);
    store.mark_dirty(*parent);
    return;
  }
  const std::uint64_t f = table.live(node).has_measurer ? 1 : 0;
  NodeKey at = node;
  while (const auto parent = parent_for(table, at)) {
    if (store.observations && !store.observations->is_empty()) {
      // An anonymous node is not looked up among siblings; it stands at position 0 under its
      // parent.
      const auto p =
          at.is_anonymous() ? std::optional<std::uint32_t>(0) : node_child_index(table, at);
      support::expect(p.has_value(), "a measured node has a position among its siblings");
      widen_at(store, *parent, *p);
    }
    touch_node(store, *parent);
    store.mark_dirty(*parent);
    // The parent is marked before this test, so the ancestor that ends the climb is marked as
    // well. After a removal f is 0: a parent reading 0 passes the change on, one still reading 1
    // stops it.
    if (table.live(*parent).summary[StyleSummary::kMeasured] != f) break;
    at = *parent;
  }
}

void set_node_metrics(LayoutStore& store, NodeKey node, LeafRecord leaf) {
  NodeTable& table = store.table;
  // Set before the comparison, so the caller's em_size is overwritten and cannot by itself make
  // the records differ.
  leaf.em_size = leaf.font_size;
  LayoutNode& n = table.live(node);
  if (leaf_record_eq(leaf, *n.leaf)) return;
  dispose_observation_record(store, node);
  evict_node_cache(store, node);
  open_turn(store);
  save_for_rollback(store, node, false);
  const NodeKey owner = node.owner();
  // Taken before the record is replaced, so that the propagation below can send the ancestors the
  // old counts beside the new ones.
  const OwnCounts old_own = own_counts(table, owner, n);
  const std::uint32_t w0 = admission_weight(table, node);
  auto record = std::make_shared<const LeafRecord>(std::move(leaf));
  const RefusalChange rc = set_refusal(n, check_node_support(*n.style, *record, n.text_class()));
  n.refusal_count += static_cast<std::int32_t>(rc.has) - static_cast<std::int32_t>(rc.had);
  n.leaf = std::move(record);
  const std::uint32_t w1 = admission_weight(table, node);
  std::vector<NodeKey> changed;
  if (w1 != w0) {
    propagate_admission_change(table, node, w0, w1);
    add_ancestors(table, node, changed);
  }
  LayoutNode& m = table.live(node);
  const OwnCounts new_own = own_counts(table, owner, m);
  propagate_summary_change(table, node, old_own.summary, old_own.extra, new_own.summary,
                           new_own.extra, changed);
  refresh_simple_inline(table, node, table.live(node));
  table.live(node).changed_turn = table.turn;
  table.note_change(node);
  ++table.changes;
  store.mark_dirty(node);
  store.mark_dirty(changed);
}

// A tag change alters no summary, weight or refusal here, so nothing is propagated and only the
// node is marked.
void set_node_tag(LayoutStore& store, NodeKey node, std::uint32_t tag) {
  NodeTable& table = store.table;
  if (table.live(node).tag == tag) return;
  dispose_observation_record(store, node);
  evict_node_cache(store, node);
  open_turn(store);
  save_for_rollback(store, node, false);
  LayoutNode& n = table.live(node);
  n.tag = tag;
  n.changed_turn = table.turn;
  table.note_change(node);
  ++table.changes;
  store.mark_dirty(node);
}

}  // namespace telso
