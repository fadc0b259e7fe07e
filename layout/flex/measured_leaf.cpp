/*
 * Answers an intrinsic or layout question for a node whose content the host measures, without a
 * solver or steps. The style's box sizes are resolved first; the measurer then replies in points,
 * which become 1/64 units, gain the box's edges and are clamped. A layout question ends in a
 * fragment committed to the store, an intrinsic one in two numbers. A missing measurer, a length
 * that does not resolve or a bad reply ends the call in a refusal before a fragment is committed.
 */
#include "layout/flex/measured_leaf.h"

#include <algorithm>
#include <cmath>

#include "layout/block/box_sizes.h"
#include "layout/flex/flex_distribution.h"

namespace telso::flex {
namespace {

using block::add;
using block::sub;
using support::Err;

// Points measured by the host to 1/64 pt, nearest unit.
std::int32_t units(float points) {
  return static_cast<std::int32_t>(round_half_away(static_cast<double>(points) * 64.0));
}

constexpr std::uint8_t kConstrained = 0;
constexpr std::uint8_t kUnconstrained = 1;

}  // namespace

support::Result<DoneAnswer, LayoutRefusal> measured_leaf_answer(const SolverQuestion& question,
                                                                TreeView& tree,
                                                                LayoutStoreCell& store) {
  const std::shared_ptr<MeasuredLeaf> leaf = tree.ask_measurer(question.node);
  if (!leaf) return Err{LayoutRefusal::leaf_failure(LeafFailure::Unavailable)};
  const LayoutStyle& style = tree.node_style(question.node);
  const Space space = question.solver_space();
  auto sizes = block::resolve_box_sizes(style, space, store);
  if (!sizes.ok()) return Err{LayoutRefusal::invalid_length(sizes.error())};
  const block::BoxSizes& s = *sizes;
  auto measure =
      [&](std::optional<std::int32_t> width) -> support::Result<LeafMeasure, LayoutRefusal> {
    LeafConstraint c;
    // The kind tells an unconstrained question from one at width 0, since available_inline is 0 in
    // both.
    c.kind = width ? kConstrained : kUnconstrained;
    c.available_inline = width ? static_cast<float>(*width) / 64.0f : 0.0f;
    const LeafMeasure m = leaf->measure(c);
    if (m.failure != 255)
      return Err{LayoutRefusal::leaf_failure(static_cast<LeafFailure>(m.failure))};
    // Tested before units() casts to an integer, because the cast has no defined result for NaN or
    // infinity.
    if (!std::isfinite(m.inline_size) || !std::isfinite(m.block_size))
      return Err{LayoutRefusal::leaf_failure(LeafFailure::InvalidReply)};
    return m;
  };
  auto clamp_inline = [&](std::int32_t v) {
    // The minimum is applied last and so wins a conflict: a minimum of 200 and a maximum of 100
    // give 200.
    return std::max(std::min(v, s.max_inline), s.min_inline);
  };
  if (question.kind == QuestionKind::Intrinsic) {
    if (s.inline_size && !space.ignore_preferred_inline) {
      DoneAnswer d;
      d.kind = DoneAnswer::Kind::Intrinsic;
      d.min_content = d.max_content = *s.inline_size;
      return d;
    }
    auto narrow = measure(0);
    if (!narrow.ok()) return Err{narrow.error()};
    auto wide = measure(std::nullopt);
    if (!wide.ok()) return Err{wide.error()};
    DoneAnswer d;
    d.kind = DoneAnswer::Kind::Intrinsic;
    d.min_content = clamp_inline(add(units(narrow->inline_size), s.inline_edges));
    // Keeps max-content from falling below min-content when the measurer replies with a wider box
    // at width 0 than unconstrained.
    d.max_content =
        std::max(clamp_inline(add(units(wide->inline_size), s.inline_edges)), d.min_content);
    return d;
  }
  std::int32_t width = 0;
  if (s.inline_size) {
    width = *s.inline_size;
  } else {
    auto wide = measure(std::nullopt);
    if (!wide.ok()) return Err{wide.error()};
    width = add(units(wide->inline_size), s.inline_edges);
    if (space.inline_available.kind == SpaceAvailable::Kind::Definite)
      width = std::min(width, space.inline_available.value);
    width = clamp_inline(width);
  }
  // The height depends on the final width, so the content is measured again there. The floor of 0
  // covers a box narrower than its own edges.
  auto m = measure(std::max(sub(width, s.inline_edges), 0));
  if (!m.ok()) return Err{m.error()};
  Fragment f;
  f.node = question.node;
  f.width = width;
  f.height =
      s.block_size
          ? *s.block_size
          : std::max(std::min(add(units(m->block_size), s.block_edges), s.max_block), s.min_block);
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = s.padding[i];
    f.border[i] = s.border[i];
  }
  f.first_baseline = f.last_baseline = add(units(m->baseline), s.block_start);
  f.overflow = {0, 0, f.width, f.height};
  DoneAnswer d;
  d.kind = DoneAnswer::Kind::Fragment;
  d.fragment =
      store.commit_fragment(space, tree.node_subtree_summary(question.node), std::move(f), {});
  return d;
}

}  // namespace telso::flex
