/*
 * Lays a flex container of sixteen or more children out again from its previous fragment when one
 * to four of them changed. The entry point checks that the previous fragment still fits this node
 * and this space, finds the changed children, then hands a working copy of the child entries to
 * the column or the wrapping-row routine. These get new fragments through answer_in_call, rewrite
 * the entries in place and set the new height. A false or empty result at any step declines the
 * whole patch, so the commit, the charge and the records come after the last check that can
 * decline.
 */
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

// The scan for changed children gives up on meeting a fifth, before any child is laid out.
constexpr std::size_t kMaxChanged = 4;
// The first and the last changed child lie fewer than this apart.
constexpr std::size_t kColumnReach = 8;
// Flat prices: the budget must hold this much before the patch starts, and the same amount is
// charged once it succeeds, whatever the number of children.
constexpr std::uint32_t kColumnUnits = 24;
constexpr std::uint32_t kRowUnits = 48;
// The most items a wrapping row's patch re-flows.
constexpr std::size_t kRowWindow = 32;

// A zero written as a percentage or a calc does not pass, because only an auto tag or a zero in
// points is known here to set no lower bound.
bool zero_or_auto(const StyleLength& l) {
  return l.tag == StyleLength::Tag::Auto || (l.tag == StyleLength::Tag::Points && l.value() == 0);
}

// A changed child a patch can lay out again alone: in flow, of its own
// content's height.
bool patchable_item_of_row(const LayoutStyle& c) {
  // Limits on the width are not looked at here; the row routine refuses keyword values of them
  // itself, next to its call of this check.
  return c.writing_mode == 0 && c.direction == 0 && !c.has_aspect_ratio && c.float_side == 0 &&
         (c.display == 2 || c.display == 5 || c.display == 7) &&
         c.flex_basis.tag == StyleLength::Tag::Auto && zero_or_auto(c.min_height) &&
         c.max_height.tag == StyleLength::Tag::Auto;
}

// A changed child the column can lay out alone: stacked, of its own
// content's height, stretched across the column.
bool patchable_item(const LayoutStyle& c, const LayoutStyle& container) {
  // A child that leaves align-self at its default takes the container's align-items, so the test
  // below needs the resolved value.
  const std::uint8_t align = resolve_item_alignment(c.align_self, container.align_items);
  // An auto width with a stretching alignment ties the child's width to the column, so a change
  // inside it shows up as a change of height, which is all the column routine passes on to the
  // siblings.
  return stackable_child(c, container) && c.writing_mode == 0 && c.direction == 0 &&
         !c.has_aspect_ratio && c.float_side == 0 && c.flex_basis.tag == StyleLength::Tag::Auto &&
         zero_or_auto(c.min_height) && c.max_height.tag == StyleLength::Tag::Auto &&
         c.width.tag == StyleLength::Tag::Auto && (align == kAlignNormal || align == kAlignStretch);
}

using Laid = std::vector<std::pair<std::size_t, FragmentId>>;

// The column: the changed children laid out again, the ones after them
// moved by the change of height.
bool patch_column(const SolverQuestion& question, SolverContext& context, SimpleInlineScope& scope,
                  StepBudget& budget, std::uint8_t depth, const Fragment& previous,
                  const std::vector<std::size_t>& changed, FlexSolver& probe,
                  block::HeldFragments& held, std::vector<ChildEntry>& entries, Laid& laid_out,
                  Fragment& f) {
  TreeView& tree = context.tree;
  LayoutStoreCell& store = context.store;
  const LayoutStyle& s = tree.node_style(question.node);
  const std::span<const NodeKey> children = tree.node_children(question.node);
  const std::size_t n = children.size();
  // Sides are indexed top, right, bottom, left, so 3 is the left edge. The previous border and
  // padding still hold, since the caller declines when the container's style is newer than its
  // fragment.
  const std::int32_t inline_start = add(previous.border[3], previous.padding[3]);
  // Sum of the height changes so far, in 64 bits so that the sum itself cannot overflow before
  // block::sat narrows the resulting positions.
  std::int64_t delta = 0;
  std::size_t next = 0;  // the next entry to move
  for (std::size_t i : changed) {
    const NodeKey child = children[i];
    const LayoutStyle& cs = tree.node_style(child);
    if (!patchable_item(cs, s)) return false;
    std::optional<Space> space = probe.stacked_item_space(tree, store, child);
    if (!space) return false;
    SolverQuestion q;
    // A provisional question stays provisional for the child and a layout question asks for a
    // layout; intrinsic questions were declined by the caller.
    q.kind = question.kind == QuestionKind::Provisional ? QuestionKind::Provisional
                                                        : QuestionKind::Layout;
    q.space = std::move(*space);
    q.node = child;
    q.context = context_kind_of_display(cs.display);
    const std::optional<DoneAnswer> answer = answer_in_call(q, context, scope, budget, depth);
    if (!answer || answer->kind != DoneAnswer::Kind::Fragment) return false;
    // Registered before the checks on the fragment, so a decline just below or at a later child
    // still finds it in the list.
    held.entries.push_back({0, 0, answer->fragment});
    const std::shared_ptr<const Fragment> made = store.fragment_read(answer->fragment);
    // The new container fragment lists no positioned boxes and gives its border box as its
    // overflow. A child that carries positioned boxes or reaches past the right edge would make
    // that false: with a width of 100 and a start of 5, up to 95 fits.
    if (!made->positioned.empty() || made->width > sub(previous.width, inline_start)) return false;
    // Entries between two changed children move by the changes above them only, so this runs
    // before delta takes in the current child. If child 3 grows by 10 and child 5 shrinks by 4,
    // entries 4 and 5 move down by 10 and those from 6 on by 6.
    for (; next < i; ++next) entries[next].y = block::sat(entries[next].y + delta);
    // Has to be read before the next statement replaces the entry's fragment id.
    const std::int32_t old_height = store.fragment_read(entries[i].fragment)->height;
    entries[i] = {inline_start, block::sat(entries[i].y + delta), answer->fragment};
    next = i + 1;
    delta += static_cast<std::int64_t>(made->height) - old_height;
    laid_out.emplace_back(i, answer->fragment);
  }
  for (; next < n; ++next) entries[next].y = block::sat(entries[next].y + delta);

  f.height = block::sat(previous.height + delta);
  return true;
}

// An item of a wrapping row the patch can place: in flow at the start of
// its line, of its own height, without growing.
bool placeable_row_item(const FlexItem& item) {
  // place_lines only knows margin boxes set one after another from the line's start, flush with
  // its top. Growth and auto margins share out a line's free space, stretching depends on the
  // line's height and order changes the sequence, so an item with one of these declines the patch.
  // Unchanged children are tested too, as they take part in the line breaking.
  const LayoutStyle& c = *item.style;
  const std::uint8_t align = item.align;
  return c.position_type == 0 && c.float_side == 0 && c.order == 0 && c.writing_mode == 0 &&
         c.direction == 0 && !c.has_aspect_ratio && item.grow == 0 && !item.stretches &&
         (align == kAlignNormal || align == kAlignStretch || align == kAlignStart ||
          align == kAlignFlexStart) &&
         std::none_of(item.auto_margin.begin(), item.auto_margin.end(), [](bool a) { return a; }) &&
         std::all_of(std::begin(item.margin), std::end(item.margin),
                     [](std::int32_t m) { return m >= 0; });
}

// Outer sizes of a row's items and where each line starts.
struct RowSlot {
  std::int64_t main = 0;  // margin box
  // Margin box across the row; the largest of a line gives that line's height.
  std::int64_t cross = 0;
  // With top, the step from the margin box's corner to the border box, which is what a child entry
  // stores.
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// The lines' first items by the row's breaking rule (a line that exactly
// fills stays); none when a line would overflow and shrink.
std::optional<std::vector<std::size_t>> break_lines(const std::vector<RowSlot>& slots,
                                                    std::int64_t limit, std::int64_t gap) {
  std::vector<std::size_t> starts;
  std::int64_t used = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // With a limit of 100, a gap of 10 and items of 45, 45 and 30, the first two use exactly 100
    // and share a line; the third would reach 140, so the starts are 0 and 2.
    if (starts.empty() || used + gap + slots[i].main > limit) {
      starts.push_back(i);
      used = slots[i].main;
    } else {
      used += gap + slots[i].main;
    }
    // True only for an item that exceeds the limit alone on its line, since any later item that
    // would do so has just opened a new line.
    if (used > limit) return std::nullopt;
  }
  return starts;
}

// Each item's place, line after line; the height of the lines.
std::int64_t place_lines(const std::vector<RowSlot>& slots, const std::vector<std::size_t>& starts,
                         std::int64_t gap, std::int64_t row_gap, std::int32_t inline_start,
                         std::int32_t block_start,
                         std::vector<std::pair<std::int64_t, std::int64_t>>& at) {
  at.assign(slots.size(), {0, 0});
  std::int64_t position = 0;
  for (std::size_t l = 0; l < starts.size(); ++l) {
    const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : slots.size();
    std::int64_t cross = 0;
    std::int64_t x = 0;
    // The gap goes between lines, not after the last: lines of 20 and 30 with a row gap of 5 put
    // the second at 25 and return 55.
    if (l > 0) position += row_gap;
    for (std::size_t i = starts[l]; i < end; ++i) {
      // The left margin shifts this item alone and is not added to x, because main already
      // contains the margins.
      at[i] = {inline_start + x + slots[i].left, block_start + position + slots[i].top};
      x += slots[i].main + gap;
      cross = std::max(cross, slots[i].cross);
    }
    position += cross;
  }
  // Counts the lines and their gaps only; callers add the container's block edges to get its
  // height.
  return position;
}

// The wrapping row: the changed items laid out again, the lines from the
// first changed one re-flowed until one starts where it started before,
// and the lines after moved by the change of height.
bool patch_wrapped_rows(const SolverQuestion& question, SolverContext& context,
                        SimpleInlineScope& scope, StepBudget& budget, std::uint8_t depth,
                        const Fragment& previous, const std::vector<std::size_t>& changed,
                        FlexSolver& probe, block::HeldFragments& held,
                        std::vector<ChildEntry>& entries, Laid& laid_out, Fragment& f) {
  TreeView& tree = context.tree;
  LayoutStoreCell& store = context.store;
  const LayoutStyle& s = tree.node_style(question.node);
  // The patch takes the lines' sum as the container's height, so a set, fixed, floored or capped
  // height declines. Justification would move items within a line, which place_lines does not do.
  if (s.justify_content != 0 || s.height.tag != StyleLength::Tag::Auto ||
      question.space.fixed_block.present() || !zero_or_auto(s.min_height) ||
      s.max_height.tag != StyleLength::Tag::Auto || s.overflow[0] != 0 || s.overflow[1] != 0)
    return false;
  const std::span<const NodeKey> children = tree.node_children(question.node);
  const std::size_t n = children.size();
  std::vector<RowSlot> slots(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<FlexItem> item = probe.wrapped_row_item(tree, store, children[i]);
    if (!item || !placeable_row_item(*item)) return false;
    const std::shared_ptr<const Fragment> was = store.fragment_read(entries[i].fragment);
    // The slots first describe the old layout, from the sizes of the previous fragments; the
    // changed children's slots are overwritten further down, once the old lines have been
    // confirmed.
    slots[i] = {static_cast<std::int64_t>(was->width) + item->main_margins(),
                static_cast<std::int64_t>(was->height) + item->cross_margins(), item->margin[3],
                item->margin[0]};
  }
  const FlexGeometry& g = probe.geometry();
  const std::int64_t limit = *g.inner[0];
  const std::int64_t gap = g.main_gap();
  const std::int64_t row_gap = g.cross_gap();
  const std::int32_t inline_start = g.sizes.inline_start;
  const std::int32_t block_start = g.sizes.block_start;

  // The previous lines, found again from the previous sizes; the previous
  // placements must be theirs, else this is not the layout the patch knows.
  const std::optional<std::vector<std::size_t>> old_starts = break_lines(slots, limit, gap);
  if (!old_starts) return false;
  std::vector<std::pair<std::int64_t, std::int64_t>> at;
  const std::int64_t old_height =
      place_lines(slots, *old_starts, gap, row_gap, inline_start, block_start, at);
  // Previous lines plus block edges must give the previous border-box height exactly; one unit of
  // difference declines.
  if (old_height + g.edges[1] != previous.height) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (at[i].first != entries[i].x || at[i].second != entries[i].y) return false;

  for (std::size_t i : changed) {
    // The first loop declined unless each child had an item, so this one is read without a test.
    std::optional<FlexItem> item = probe.wrapped_row_item(tree, store, children[i]);
    const LayoutStyle& c = *item->style;
    if (!patchable_item_of_row(c) || keyword_bits(c.min_width) || keyword_bits(c.max_width))
      return false;
    // Without a base the width comes from the content. With an inner width of 200 and margins of
    // 20, 180 is available; a content size of 90 with edges of 10 then gives a base of 80. Both
    // subtractions stop at zero.
    if (!item->base) {
      const std::optional<DoneAnswer> sizes =
          answer_in_call(probe.item_intrinsic_question(*item), context, scope, budget, depth);
      if (!sizes || sizes->kind == DoneAnswer::Kind::Fragment) return false;
      const std::int32_t available = std::max(sub(*g.inner[0], item->main_margins()), 0);
      const std::int32_t content =
          content_size_of(item->main_keyword == 0 ? 2 : item->main_keyword, sizes->min_content,
                          sizes->max_content, available);
      item->base = std::max(sub(content, item->main_edges), 0);
    }
    // Needs the base from above. Placeable items do not grow and a line that would have to shrink
    // is declined, so the hypothetical size is already the final one.
    const std::int32_t main_border = add(item->hypothetical_size(), item->main_edges);
    const std::optional<DoneAnswer> answer = answer_in_call(
        probe.item_layout_question(*item, main_border), context, scope, budget, depth);
    if (!answer || answer->kind != DoneAnswer::Kind::Fragment) return false;
    held.entries.push_back({0, 0, answer->fragment});
    const std::shared_ptr<const Fragment> made = store.fragment_read(answer->fragment);
    // The line breaking below relies on the size just asked for, so a fragment of another width
    // declines.
    if (!made->positioned.empty() || made->width != main_border) return false;
    slots[i].main = static_cast<std::int64_t>(made->width) + item->main_margins();
    slots[i].cross = static_cast<std::int64_t>(made->height) + item->cross_margins();
    entries[i].fragment = answer->fragment;
    laid_out.emplace_back(i, answer->fragment);
  }

  // Breaks again with the new sizes; a changed item that is now wider than a whole line declines
  // here.
  const std::optional<std::vector<std::size_t>> starts = break_lines(slots, limit, gap);
  if (!starts) return false;
  // The re-flowed window: from the line of the first change to the first
  // line after the last change that starts where a line started before.
  std::size_t from = 0;
  // The starts ascend, so the last one that passes is the line holding the first changed item.
  for (std::size_t st : *starts)
    if (st <= changed.front()) from = st;
  std::size_t to = n;
  for (std::size_t st : *starts) {
    // From a shared start after the last change the sizes are the old ones, so the lines break as
    // before. With 40 items, old starts 0, 10, 20, 30, new starts 0, 10, 19, 30 and a change at
    // 12, the window runs from 10 to 30.
    if (st > changed.back() && std::binary_search(old_starts->begin(), old_starts->end(), st)) {
      to = st;
      break;
    }
  }
  // The window only decides whether to accept; the placement below computes every line anew, and
  // the lines after the window come out shifted.
  if (to - from > kRowWindow) return false;
  const std::int64_t height =
      place_lines(slots, *starts, gap, row_gap, inline_start, block_start, at);
  for (std::size_t i = 0; i < n; ++i)
    entries[i] = {block::sat(at[i].first), block::sat(at[i].second), entries[i].fragment};
  f.height = block::sat(height + g.edges[1]);
  return true;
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
  const bool column = s.flex_direction == 2 && s.flex_wrap == 0;
  const bool wrapped_row = s.flex_direction == 0 && s.flex_wrap == 1;
  // The style and the question are judged first, then the previous fragment, and the children one
  // by one only after that.
  if (!scope.previous || question.kind == QuestionKind::Intrinsic || !(column || wrapped_row) ||
      s.has_aspect_ratio || block::is_scroll_container(s))
    return std::nullopt;
  const std::span<const NodeKey> children = view.children;
  const std::size_t n = children.size();
  if (n < 16) return std::nullopt;

  const FragmentId previous_id = *scope.previous;
  const std::shared_ptr<const Fragment> previous = store.fragment_read(previous_id);
  const LayoutRect border_box{0, 0, previous->width, previous->height};
  // What the new fragment copies or leaves empty rests on these checks: same node, no later style
  // change, same inline item, same space and nothing reaching outside the border box.
  if (previous->node != node || previous->changed_turn < tree.node_style_turn(node) ||
      previous->external_item != context.inline_item || (column && previous->solver_byte != 1) ||
      !previous->positioned.empty() || previous->scroll_area || previous->overflow != border_box ||
      !store.fragment_in_space(previous_id, question.space, *view.summary))
    return std::nullopt;
  // A copy, so the routines may rewrite it and still decline without touching the previous
  // fragment.
  std::vector<ChildEntry> entries = store.fragment_children(previous_id);
  // Child i is paired with entry i from here on, which needs equal counts.
  if (entries.size() != n) return std::nullopt;

  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < n; ++i) {
    if (store.node_unchanged_since(children[i], entries[i].fragment)) continue;
    if (changed.size() == kMaxChanged) return std::nullopt;
    changed.push_back(i);
  }
  // No change at all declines too, as the routines need a first and a last changed child. In a
  // column, changes at 3 and 10 are near enough, at 3 and 11 not.
  if (changed.empty() || (column && changed.back() - changed.front() >= kColumnReach))
    return std::nullopt;
  std::uint64_t handle = 0;
  // Looked up before any layout, so a container without a handle declines early; with no records
  // the handle stays 0 and unused.
  if (scope.records) {
    const auto found = scope.records->handles.find(node);
    if (found == scope.records->handles.end()) return std::nullopt;
    handle = found->second;
  }
  if (budget.remaining < (column ? kColumnUnits : kRowUnits)) {
    // Sets this decline apart from those that lie in the container itself.
    scope.budget_exhausted = true;
    return std::nullopt;
  }

  // Both guards open before the first child is laid out. Each early return below leaves their
  // flags unset, which is how a decline takes back the records and fragments made on the way.
  block::RecordMark mark(scope);
  block::HeldFragments held(store);
  FlexSolver probe(question);
  std::vector<std::pair<std::size_t, FragmentId>> laid_out;
  Fragment f;
  f.node = node;
  f.external_item = previous->external_item;
  // Width and edges carry over unchanged; the routines only set a new height.
  f.width = previous->width;
  std::copy(std::begin(previous->padding), std::end(previous->padding), f.padding);
  std::copy(std::begin(previous->border), std::end(previous->border), f.border);
  f.solver_byte = previous->solver_byte;
  if (column) {
    if (!patch_column(question, context, scope, budget, depth, *previous, changed, probe, held,
                      entries, laid_out, f))
      return std::nullopt;
  } else if (!patch_wrapped_rows(question, context, scope, budget, depth, *previous, changed, probe,
                                 held, entries, laid_out, f)) {
    return std::nullopt;
  }
  // The baselines: the first item's first and the last item's last, or
  // their bottoms.
  const std::shared_ptr<const Fragment> first = store.fragment_read(entries.front().fragment);
  const std::shared_ptr<const Fragment> last = store.fragment_read(entries.back().fragment);
  // The entries already hold the new places and fragments. An item at 40 with a height of 20 and
  // no baseline of its own gives 60.
  f.first_baseline = add(entries.front().y, first->first_baseline.value_or(first->height));
  f.last_baseline = add(entries.back().y, last->last_baseline.value_or(last->height));
  f.overflow = {0, 0, f.width, f.height};
  block::charge_units(budget, column ? kColumnUnits : kRowUnits);
  // laid_out ascends like changed, so one cursor is enough. Kept fragments now belong to two
  // containers and need another reference; the new ones bring the reference that held was keeping.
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
  // Moves f into the store, so its height, baselines and overflow must be complete by now.
  const FragmentId id = store.commit_fragment(question.space, *view.summary, std::move(f), entries);
  if (scope.records) {
    // Only children laid out anew get a record, tied to the container's own record by the shared
    // handle.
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
