/*
 * Turns the replies of a leaf's measurer into a layout answer. The box sizes are resolved first,
 * then the leaf is measured without a width, at a width, or both, and padding and border are added
 * to the content sizes it returns. Each failure on the way ends the call with a refusal.
 */
#include "layout/block/measured_leaf.h"

#include <algorithm>
#include <cmath>

#include "layout/api/leaf_answer.h"
#include "layout/block/box_sizes.h"

namespace telso::block {
namespace {

using support::Err;

}  // namespace

support::Result<DoneAnswer, LayoutRefusal> measured_leaf_answer(const SolverQuestion& question,
                                                                TreeView& tree,
                                                                LayoutStoreCell& store) {
  const std::shared_ptr<MeasuredLeaf> leaf = tree.ask_measurer(question.node);
  if (!leaf) return Err{LayoutRefusal::leaf_failure(LeafFailure::Unavailable)};
  const LayoutStyle& style = tree.node_style(question.node);
  const Space space = question.solver_space();
  auto sizes = resolve_box_sizes(style, space, store);
  if (!sizes.ok()) return Err{LayoutRefusal::invalid_length(sizes.error())};
  const BoxSizes& s = *sizes;
  // Content-box sizes in 1/64 pt; a width given is the content box's fixed
  // inline size.
  auto measure =
      [&](std::optional<std::int32_t> width) -> support::Result<LeafMeasure, LayoutRefusal> {
    LeafConstraint c;
    c.inline_definite = width.has_value();
    // Without a width the 0 is only a filler: inline_definite tells the leaf to ignore it.
    c.inline_size = width.value_or(0);
    const LeafMeasure answer = leaf->measure(c);
    if (answer.kind == LeafMeasure::Kind::Failure)
      return Err{LayoutRefusal::leaf_failure(static_cast<LeafFailure>(answer.failure))};
    std::optional<LeafMeasure> m = normalize_leaf_answer(answer, c);
    if (!m) return Err{LayoutRefusal::leaf_failure(LeafFailure::InvalidReply)};
    return *m;
  };
  auto clamp_inline = [&](std::int32_t v) {
    // The minimum wins over a smaller maximum: 40 between a minimum of 50 and a maximum of 30
    // gives 50.
    return std::max(std::min(v, s.max_inline), s.min_inline);
  };
  if (question.kind == QuestionKind::Intrinsic) {
    // A resolved inline size answers both values without measuring the leaf.
    if (s.inline_size && !space.ignore_preferred_inline) {
      DoneAnswer d;
      d.kind = DoneAnswer::Kind::Intrinsic;
      d.min_content = d.max_content = *s.inline_size;
      return d;
    }
    auto free = measure(std::nullopt);
    if (!free.ok()) return Err{free.error()};
    DoneAnswer d;
    d.kind = DoneAnswer::Kind::Intrinsic;
    d.min_content = clamp_inline(add(free->min_content, s.inline_edges));
    // Keeps max-content from falling below min-content, should the leaf reply with 80 and 70.
    d.max_content = std::max(clamp_inline(add(free->max_content, s.inline_edges)), d.min_content);
    return d;
  }
  std::int32_t width = 0;
  if (s.inline_size) {
    width = *s.inline_size;
  } else {
    auto free = measure(std::nullopt);
    if (!free.ok()) return Err{free.error()};
    // Shrinks to fit: content of 300 with edges of 20 makes 320, cut to 200 where 200 is
    // definitely available, then clamped.
    width = add(free->max_content, s.inline_edges);
    if (space.inline_available.kind == SpaceAvailable::Kind::Definite)
      width = std::min(width, space.inline_available.value);
    width = clamp_inline(width);
  }
  // Measured at the width finally used, less the edges: 200 with edges of 20 asks for 180. A given
  // block size does not spare this call, which also supplies the baseline.
  auto m = measure(std::max(sub(width, s.inline_edges), 0));
  if (!m.ok()) return Err{m.error()};
  Fragment f;
  f.node = question.node;
  f.width = width;
  f.height = s.block_size
                 ? *s.block_size
                 : std::max(std::min(add(m->block_size, s.block_edges), s.max_block), s.min_block);
  for (std::size_t i = 0; i < 4; ++i) {
    f.padding[i] = s.padding[i];
    f.border[i] = s.border[i];
  }
  // The leaf counts from its content box, the fragment from its border box.
  if (m->baseline) f.first_baseline = f.last_baseline = add(*m->baseline, s.block_start);
  f.overflow = {0, 0, f.width, f.height};
  DoneAnswer d;
  d.kind = DoneAnswer::Kind::Fragment;
  d.fragment =
      store.commit_fragment(space, tree.node_subtree_summary(question.node), std::move(f), {});
  return d;
}

bool fast_path_measures(TreeView& tree, NodeKey leaf) {
  const std::shared_ptr<MeasuredLeaf> measurer = tree.ask_measurer(leaf);
  return measurer && measurer->allows_fast_path();
}

}  // namespace telso::block
