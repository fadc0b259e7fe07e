// The column patch of the block fast path: a long column laid out again
// after a few of its children changed keeps its previous placements, lays
// out the changed run of children anew and moves the ones after it until
// one is found where it was.
#include <algorithm>

#include "layout/block/simple_block.h"

namespace telso::block {
namespace {

// A changed run reaches at most this far past its first child.
constexpr std::size_t kWindowReach = 15;
// Baselines of a long column are looked for among this many entries at
// each end.
constexpr std::size_t kBaselineReach = 16;

std::int32_t clamp_to(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return std::max(std::min(v, hi), lo);
}

bool same_edges(const Fragment& f, const BoxSizes& z) {
  for (std::size_t i = 0; i < 4; ++i)
    if (f.padding[i] != z.padding[i] || f.border[i] != z.border[i]) return false;
  return true;
}

// The flow after a child placed at block offset `y`.
struct Cursor {
  std::int32_t end = 0;
  std::int32_t positive = 0;
  std::int32_t negative = 0;
  void advance(std::int32_t y, std::int32_t height, std::int32_t bottom, const FlowMargins& f) {
    end = add(y, height);
    positive = std::max({bottom, f.end_positive, 0});
    negative = std::min({bottom, f.end_negative, 0});
  }
};

}  // namespace

std::optional<FragmentId> patch_block_column(SimpleBlockCall& call,
                                             const SimpleBlockCall::Container& c,
                                             std::span<const NodeKey> children) {
  SolverContext& context = call.context();
  TreeView& tree = context.tree;
  LayoutStoreCell& store = context.store;
  SimpleInlineScope& scope = call.scope();
  const BoxSizes& z = c.sizes;
  const Space& space = *c.space;
  if (!is_patchable_container(z, *c.style, space, c.independent)) return std::nullopt;

  const FragmentId previous_id = *scope.previous;
  const std::shared_ptr<const Fragment> previous = store.fragment_read(previous_id);
  const LayoutRect border_box{0, 0, previous->width, previous->height};
  if (previous->node != c.node || previous->changed_turn < tree.node_style_turn(c.node) ||
      previous->external_item != (c.depth == 0 ? context.inline_item : std::nullopt) ||
      !same_edges(*previous, z) || previous->width != *z.inline_size ||
      (previous->solver_byte & 1) != 0 || previous->flow_flag != 1 ||
      !previous->positioned.empty() || previous->exclusions || previous->overflow != border_box ||
      !store.fragment_in_space(previous_id, space, tree.node_subtree_summary(c.node)))
    return std::nullopt;

  std::vector<NodeKey> in_flow;
  in_flow.reserve(children.size());
  for (NodeKey child : children) {
    const LayoutStyle& s = tree.node_style(child);
    if (s.display == 1) continue;
    if (s.position_type >= 2) return std::nullopt;
    in_flow.push_back(child);
  }
  std::vector<ChildEntry> entries = store.fragment_children(previous_id);
  const std::size_t n = in_flow.size();
  if (entries.size() != n || n == 0) return std::nullopt;
  std::vector<std::shared_ptr<const Fragment>> before(n);
  auto fragment_at = [&](std::size_t i) -> const Fragment& {
    if (!before[i]) before[i] = store.fragment_read(entries[i].fragment);
    return *before[i];
  };

  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (call.unchanged(in_flow[i], entries[i].fragment)) continue;
    if (!first) first = i;
    if (i > *first + kWindowReach) return std::nullopt;
    last = i;
  }
  if (!first) return std::nullopt;
  StepBudget& budget = call.budget();
  if (budget.remaining < 3ull * std::min<std::size_t>(32, n - *first) + 4) return std::nullopt;

  auto margins_of = [&](NodeKey child) -> std::optional<Edges> {
    const LayoutStyle& s = tree.node_style(child);
    if (!patchable_child_style(s)) return std::nullopt;
    auto m = resolve_edges(s.margin, c.content_inline, store);
    if (!m.ok() || (*m)[0] < 0 || (*m)[2] < 0) return std::nullopt;
    return *m;
  };
  auto flow_of = [&](std::size_t i, std::int32_t candidate) {
    const LayoutStyle& s = tree.node_style(in_flow[i]);
    return child_flow_margins(fragment_at(i), call.own_context(in_flow[i], s), candidate);
  };

  Cursor cursor{z.block_start, 0, 0};
  if (*first > 0) {
    const std::size_t k = *first - 1;
    const std::optional<Edges> m = margins_of(in_flow[k]);
    if (!m) return std::nullopt;
    const FlowMargins f = flow_of(k, 0);
    if (f.collapses_through) return std::nullopt;
    cursor.advance(entries[k].y, fragment_at(k).height, (*m)[2], f);
  }
  std::uint64_t handle = 0;
  if (scope.records) {
    const auto found = scope.records->handles.find(c.node);
    if (found == scope.records->handles.end()) return std::nullopt;
    handle = found->second;
  }

  RecordMark mark(scope);
  HeldFragments held(store);
  const std::int32_t x_start = z.inline_start;
  for (std::size_t i = *first; i <= last; ++i) {
    const NodeKey child = in_flow[i];
    const LayoutStyle& s = tree.node_style(child);
    const std::optional<Edges> m = margins_of(child);
    if (!m) return std::nullopt;
    const std::int32_t positive = std::max(cursor.positive, (*m)[0]);
    const std::int32_t negative = cursor.negative;
    const Space child_space = call.child_space(c, s, *m, positive, negative);
    std::optional<SimpleBlockCall::Placed> placed =
        call.solve_child(c, child, child_space, entries[i].fragment,
                         check_simple_block_child(tree, child, c.depth, c.support));
    if (!placed) return std::nullopt;
    held.entries.push_back({0, 0, placed->fragment});
    const FlowMargins& f = placed->flow;
    const std::int32_t y = add(cursor.end, f.start_sum);
    const ChildEntry at{add(x_start, (*m)[3]), y, placed->fragment};
    if (f.collapses_through ||
        !child_stays_inside(*placed->read, s, f, *m, at, x_start, c.content_inline))
      return std::nullopt;
    call.record_child(c, child, *placed, handle);
    entries[i] = at;
    before[i] = placed->read;
    cursor.advance(y, placed->read->height, (*m)[2], f);
  }

  std::size_t moved = 0;
  for (std::size_t j = last + 1; j < n; ++j) {
    const NodeKey child = in_flow[j];
    const LayoutStyle& s = tree.node_style(child);
    const std::optional<Edges> m = margins_of(child);
    if (!m) return std::nullopt;
    const std::int32_t positive = std::max(cursor.positive, (*m)[0]);
    const std::int32_t negative = cursor.negative;
    const bool own = call.own_context(child, s);
    const FlowMargins f = flow_of(j, add(positive, negative));
    if (!child_stays_inside(fragment_at(j), s, f, *m, entries[j], x_start, c.content_inline))
      return std::nullopt;
    // A child of this flow was laid out under the margins carried into it:
    // only the same pair leaves its fragment valid.
    if (!own && !store.fragment_in_space(entries[j].fragment,
                                         call.child_space(c, s, *m, positive, negative),
                                         tree.node_subtree_summary(child)))
      return std::nullopt;
    const std::int32_t y = add(cursor.end, f.start_sum);
    if (y == entries[j].y) break;
    if (budget.remaining < 3) return std::nullopt;
    entries[j].y = y;
    ++moved;
    cursor.advance(y, fragment_at(j).height, (*m)[2], f);
  }

  // The end of the content is the last child's margin box.
  const std::optional<Edges> last_margin = margins_of(in_flow[n - 1]);
  if (!last_margin) return std::nullopt;
  const FlowMargins end_flow = flow_of(n - 1, 0);
  if (end_flow.collapses_through) return std::nullopt;
  Cursor end;
  end.advance(entries[n - 1].y, fragment_at(n - 1).height, (*last_margin)[2], end_flow);
  const std::int32_t content_end = add(end.end, add(end.positive, end.negative));
  const std::int32_t height =
      clamp_to(add(z.block_edges, sub(content_end, z.block_start)), z.min_block, z.max_block);

  // A long column looks for its baselines near its ends only. Where none
  // is there, a previous answer without that baseline had none in any
  // child, so only the children laid out anew can bring one; a previous
  // answer with one found further in is laid out in full rather than
  // searched.
  const std::size_t reach = n > 2 * kBaselineReach ? kBaselineReach : n;
  std::optional<std::int32_t> first_baseline;
  std::optional<std::int32_t> last_baseline;
  for (std::size_t i = 0; i < reach && !first_baseline; ++i)
    if (fragment_at(i).first_baseline)
      first_baseline = add(entries[i].y, *fragment_at(i).first_baseline);
  for (std::size_t i = 0; i < reach && !last_baseline; ++i) {
    const std::size_t k = n - 1 - i;
    if (fragment_at(k).last_baseline)
      last_baseline = add(entries[k].y, *fragment_at(k).last_baseline);
  }
  if (reach < n && !first_baseline) {
    if (previous->first_baseline) return std::nullopt;
    for (std::size_t i = *first; i <= last && !first_baseline; ++i)
      if (fragment_at(i).first_baseline)
        first_baseline = add(entries[i].y, *fragment_at(i).first_baseline);
  }
  if (reach < n && !last_baseline) {
    if (previous->last_baseline) return std::nullopt;
    for (std::size_t i = last + 1; i > *first && !last_baseline; --i)
      if (fragment_at(i - 1).last_baseline)
        last_baseline = add(entries[i - 1].y, *fragment_at(i - 1).last_baseline);
  }

  Fragment f;
  f.node = c.node;
  f.external_item = previous->external_item;
  f.width = previous->width;
  f.height = height;
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = z.padding[i];
    f.border[i] = z.border[i];
  }
  f.first_baseline = first_baseline;
  f.last_baseline = last_baseline;
  f.solver_values[2] = previous->solver_values[2];
  f.flow_flag = 1;
  f.overflow = {0, 0, f.width, f.height};
  charge_units(budget, 3ull * ((last - *first + 1) + moved) + 3);
  // The kept placements are placed again: the new list holds them too.
  for (std::size_t i = 0; i < n; ++i)
    if (i < *first || i > last) store.retain_fragment(entries[i].fragment);
  held.committed = true;
  mark.kept = true;
  const FragmentId id =
      store.commit_fragment(space, tree.node_subtree_summary(c.node), std::move(f), entries);
  if (scope.records) {
    scope.records->last_handle = handle;
    scope.records->containers.push_back({c.node, id, handle});
  }
  return id;
}

}  // namespace telso::block
