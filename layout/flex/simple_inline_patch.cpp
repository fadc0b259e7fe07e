#include "layout/flex/simple_inline_patch.h"

#include <algorithm>
#include <vector>

#include "layout/block/box_sizes.h"
#include "layout/block/simple_block.h"
#include "layout/flex/flex_item.h"
#include "layout/flex/flex_solver.h"
#include "layout/flex/simple_inline.h"

namespace telso::flex {
namespace {

using block::add;
using block::sub;

constexpr std::size_t kMaxChanged = 4;
// The first and the last changed child lie fewer than this apart.
constexpr std::size_t kColumnReach = 8;
constexpr std::uint32_t kColumnUnits = 24;

bool zero_or_auto(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Auto || (l.tag == StyleLength::Tag::Points && l.value() == 0);
}

// A changed child the column can lay out alone: stacked, of its own
// content's height, stretched across the column.
bool patchable_item(const LayoutStyle& c, const LayoutStyle& container) {
  const std::uint8_t align = resolve_item_alignment(c.align_self, container.align_items);
  return stackable_child(c, container) && c.writing_mode == 0 && c.direction == 0 &&
         !c.has_aspect_ratio && c.float_side == 0 && c.flex_basis.tag == StyleLength::Tag::Auto &&
         zero_or_auto(c.min_height) && c.max_height.tag == StyleLength::Tag::Auto &&
         c.width.tag == StyleLength::Tag::Auto && (align == kAlignNormal || align == kAlignStretch);
}

}  // namespace

std::optional<FragmentId> simple_inline_patch(const SolverQuestion& question,
                                              SolverContext& context, SimpleInlineScope& scope,
                                              StepBudget& budget, std::uint8_t depth) {
  TreeView& tree = context.tree;
  LayoutStoreCell& store = context.store;
  const NodeKey node = question.node;
  const TreeView::NodeViewRecord view = tree.node_view(node);
  const LayoutStyle& s = *view.style;
  // Only a column is patched; a wrapping row is laid out in full.
  if (!scope.previous || question.kind == QuestionKind::Intrinsic || s.flex_direction != 2 ||
      s.flex_wrap != 0 || s.has_aspect_ratio || block::is_scroll_container(s))
    return std::nullopt;
  const std::span<const NodeKey> children = view.children;
  const std::size_t n = children.size();
  if (n < 16) return std::nullopt;

  const FragmentId previous_id = *scope.previous;
  const std::shared_ptr<const Fragment> previous = store.fragment_read(previous_id);
  const LayoutRect border_box{0, 0, previous->width, previous->height};
  if (previous->node != node || previous->changed_turn < tree.node_style_turn(node) ||
      previous->external_item != context.inline_item || previous->solver_byte != 1 ||
      !previous->positioned.empty() || previous->scroll_area || previous->overflow != border_box ||
      !store.fragment_in_space(previous_id, question.space, *view.summary))
    return std::nullopt;
  std::vector<ChildEntry> entries = store.fragment_children(previous_id);
  if (entries.size() != n) return std::nullopt;

  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < n; ++i) {
    if (store.node_unchanged_since(children[i], entries[i].fragment)) continue;
    if (changed.size() == kMaxChanged) return std::nullopt;
    changed.push_back(i);
  }
  if (changed.empty() || changed.back() - changed.front() >= kColumnReach) return std::nullopt;
  std::uint64_t handle = 0;
  if (scope.records) {
    const auto found = scope.records->handles.find(node);
    if (found == scope.records->handles.end()) return std::nullopt;
    handle = found->second;
  }
  if (budget.remaining < kColumnUnits) {
    scope.budget_exhausted = true;
    return std::nullopt;
  }

  block::RecordMark mark(scope);
  block::HeldFragments held(store);
  FlexSolver probe(question);
  const std::int32_t inline_start = add(previous->border[3], previous->padding[3]);
  std::int64_t delta = 0;
  std::size_t next = 0;  // the next entry to move
  std::vector<std::pair<std::size_t, FragmentId>> laid_out;
  for (std::size_t i : changed) {
    const NodeKey child = children[i];
    const LayoutStyle& cs = tree.node_style(child);
    if (!patchable_item(cs, s)) return std::nullopt;
    std::optional<Space> space = probe.stacked_item_space(tree, store, child);
    if (!space) return std::nullopt;
    SolverQuestion q;
    q.kind = question.kind == QuestionKind::Provisional ? QuestionKind::Provisional
                                                        : QuestionKind::Layout;
    q.space = std::move(*space);
    q.node = child;
    q.context = context_kind_of_display(cs.display);
    const std::optional<DoneAnswer> answer = answer_in_call(q, context, scope, budget, depth);
    if (!answer || answer->kind != DoneAnswer::Kind::Fragment) return std::nullopt;
    held.entries.push_back({0, 0, answer->fragment});
    const std::shared_ptr<const Fragment> made = store.fragment_read(answer->fragment);
    if (!made->positioned.empty() || made->width > sub(previous->width, inline_start))
      return std::nullopt;
    for (; next < i; ++next) entries[next].y = block::sat(entries[next].y + delta);
    const std::int32_t old_height = store.fragment_read(entries[i].fragment)->height;
    entries[i] = {inline_start, block::sat(entries[i].y + delta), answer->fragment};
    next = i + 1;
    delta += static_cast<std::int64_t>(made->height) - old_height;
    laid_out.emplace_back(i, answer->fragment);
  }
  for (; next < n; ++next) entries[next].y = block::sat(entries[next].y + delta);

  Fragment f;
  f.node = node;
  f.external_item = previous->external_item;
  f.width = previous->width;
  f.height = block::sat(previous->height + delta);
  std::copy(std::begin(previous->padding), std::end(previous->padding), f.padding);
  std::copy(std::begin(previous->border), std::end(previous->border), f.border);
  // A column's baselines: its first item's first, its last item's last, or
  // their bottoms.
  const std::shared_ptr<const Fragment> first = store.fragment_read(entries.front().fragment);
  const std::shared_ptr<const Fragment> last = store.fragment_read(entries.back().fragment);
  f.first_baseline = add(entries.front().y, first->first_baseline.value_or(first->height));
  f.last_baseline = add(entries.back().y, last->last_baseline.value_or(last->height));
  f.overflow = {0, 0, f.width, f.height};
  f.solver_byte = previous->solver_byte;
  block::charge_units(budget, kColumnUnits);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (k < laid_out.size() && laid_out[k].first == i) {
      ++k;
      continue;
    }
    store.retain_fragment(entries[i].fragment);
  }
  held.committed = true;
  mark.kept = true;
  const FragmentId id = store.commit_fragment(question.space, *view.summary, std::move(f), entries);
  if (scope.records) {
    for (const auto& [i, fragment] : laid_out) {
      ChildPatchRecord r;
      r.answer_kind = 1;
      r.container = node;
      r.container_handle = handle;
      r.child = children[i];
      r.fragment = fragment;
      r.space = store.fragment_read(fragment)->space;
      r.context = context_kind_of_display(tree.node_style(children[i]).display);
      scope.records->children.push_back(r);
    }
    scope.records->last_handle = handle;
    scope.records->containers.push_back({node, id, handle});
  }
  return id;
}

}  // namespace telso::flex
