/*
 * Builds, joins, splits and checks the balanced rope of runs. Edits come down to splitting at a
 * position and joining the pieces: rope_replace cuts out the middle and joins the rest around the
 * replacement, merging runs that continue across a seam so that repeated edits do not leave
 * needless small leaves. The joins restore balance by rotations on the way back up, and node()
 * recomputes the summary from the two children, so totals, heights and the order of kept runs stay
 * current at each new node.
 */
#include "engine/core/splices/child_rope.h"

#include <algorithm>
#include <limits>

#include "support/check.h"

namespace telso {
namespace {

RopeSummary leaf_summary(RunKind kind, std::uint32_t start, std::uint32_t count) {
  RopeSummary s;
  s.total = count;
  s.height = 1;
  if (kind == RunKind::Kept) {
    s.kept_runs = 1;
    s.has_first_kept = s.has_last_kept = true;
    s.first_kept_start = start;
    // The end is exclusive: a run from 3 with count 2 ends at 5.
    s.last_kept_end = start + count;
  }
  if (kind == RunKind::New) s.new_count = count;
  return s;
}

RopeSummary combine(const RopeSummary& l, const RopeSummary& r) {
  RopeSummary s;
  s.total = l.total + r.total;
  s.kept_runs = l.kept_runs + r.kept_runs;
  s.new_count = l.new_count + r.new_count;
  s.has_first_kept = l.has_first_kept || r.has_first_kept;
  s.first_kept_start = l.has_first_kept ? l.first_kept_start : r.first_kept_start;
  s.has_last_kept = r.has_last_kept || l.has_last_kept;
  s.last_kept_end = r.has_last_kept ? r.last_kept_end : l.last_kept_end;
  // Both sides are already judged within themselves, so only the seam is left to test. If the
  // left's last kept run ends at 5, a right side starting at 5 is in order and one starting at 3
  // is not.
  s.ordered = l.ordered && r.ordered &&
              !(l.has_last_kept && r.has_first_kept && r.first_kept_start < l.last_kept_end);
  s.height = static_cast<std::uint8_t>(1 + std::max(l.height, r.height));
  return s;
}

Rope node(Rope left, Rope right) {
  // The summary must be taken before the children are moved into the new node. Both have to be
  // non-empty, since they are dereferenced here.
  const RopeSummary s = combine(left->summary, right->summary);
  return Rope::make(
      RopeNode{s, RunKind::New, 0, 0, IdArrayRef{}, std::move(left), std::move(right)});
}

const RopeNode& interior(const Rope& r) {
  support::expect(r && !r->leaf(), "an interior rope node on the taller side");
  return *r;
}

// Joins when `left` is more than one level taller: down its right spine to
// a subtree at most one level taller than `right`, then rebalancing upwards.
Rope join_right(const Rope& left, const Rope& right) {
  const RopeNode& l = interior(left);
  Rope t = rope_height(l.right) <= rope_height(right) + 1 ? node(l.right, right)
                                                          : join_right(l.right, right);
  // The joined right side may have grown by one level; if it is still within one level of l.left,
  // no rotation is needed.
  if (rope_height(t) <= rope_height(l.left) + 1) return node(l.left, std::move(t));
  const RopeNode& tn = interior(t);
  // With l.left at height h, t is at h + 2. If its left child is the taller one (h + 1 against h),
  // a single rotation would leave heights h + 2 and h side by side, so that child is split between
  // two new nodes of height h + 1.
  if (rope_height(tn.left) > rope_height(tn.right)) {
    const RopeNode& x = interior(tn.left);
    return node(node(l.left, x.left), node(x.right, tn.right));
  }
  return node(node(l.left, tn.left), tn.right);
}

// The mirror image of join_right: it goes down the left spine of the taller right rope and rotates
// the other way.
Rope join_left(const Rope& left, const Rope& right) {
  const RopeNode& r = interior(right);
  Rope t =
      rope_height(r.left) <= rope_height(left) + 1 ? node(left, r.left) : join_left(left, r.left);
  if (rope_height(t) <= rope_height(r.right) + 1) return node(std::move(t), r.right);
  const RopeNode& tn = interior(t);
  if (rope_height(tn.right) > rope_height(tn.left)) {
    const RopeNode& x = interior(tn.right);
    return node(node(tn.left, x.left), node(x.right, r.right));
  }
  return node(tn.left, node(tn.right, r.right));
}

// The rope must not be empty, as the root is dereferenced at once; rope_join_merging tests for
// that first.
const RopeNode& first_leaf(const Rope& r) {
  const RopeNode* n = r.get();
  while (!n->leaf()) n = n->left.get();
  return *n;
}
const RopeNode& last_leaf(const Rope& r) {
  const RopeNode* n = r.get();
  while (!n->leaf()) n = n->right.get();
  return *n;
}

bool continues(const RopeNode& a, const RopeNode& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    // New runs carry no base position, so two neighbours can always become one.
    case RunKind::New:
      return true;
    case RunKind::Kept:
      return std::uint64_t{a.start} + a.count == b.start;
    case RunKind::Ids:
      return a.array == b.array && std::uint64_t{a.start} + a.count == b.start;
  }
  return false;
}

// The recounted summary of `r`, or none when some node disagrees.
std::optional<RopeSummary> recount(const Rope& r) {
  if (!r) return RopeSummary{};
  if (r->leaf()) {
    // An empty run is never a valid leaf, and an array must be present for id runs and absent for
    // the other kinds.
    if (r->count == 0 || (r->kind == RunKind::Ids) != static_cast<bool>(r->array))
      return std::nullopt;
    const RopeSummary s = leaf_summary(r->kind, r->start, r->count);
    return s == r->summary ? std::optional(s) : std::nullopt;
  }
  if (!r->right) return std::nullopt;
  const auto l = recount(r->left);
  const auto rr = recount(r->right);
  if (!l || !rr || l->height > rr->height + 1 || rr->height > l->height + 1) return std::nullopt;
  // Tested in 64 bits before combine adds the same totals in 32.
  if (std::uint64_t{l->total} + rr->total > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  const RopeSummary s = combine(*l, *rr);
  return s == r->summary ? std::optional(s) : std::nullopt;
}

}  // namespace

bool rope_consistent(const Rope& rope) {
  return recount(rope).has_value();
}

IdArrayRef id_array(std::vector<CoreId> ids) {
  return IdArrayRef::make(IdArray{std::move(ids)});
}

Rope rope_leaf(RunKind kind, IdArrayRef array, std::uint32_t start, std::uint32_t count) {
  if (count == 0) return Rope{};
  // A new run's start has no meaning, so it is set to one fixed value.
  if (kind == RunKind::New) start = 0;
  return Rope::make(RopeNode{leaf_summary(kind, start, count), kind, start, count,
                             kind == RunKind::Ids ? std::move(array) : IdArrayRef{}, Rope{},
                             Rope{}});
}

Rope rope_join(Rope left, Rope right) {
  if (!left) return right;
  if (!right) return left;
  const int hl = rope_height(left);
  const int hr = rope_height(right);
  if (hl > hr + 1) return join_right(left, right);
  if (hr > hl + 1) return join_left(left, right);
  return node(std::move(left), std::move(right));
}

std::pair<Rope, Rope> rope_split(const Rope& rope, std::uint32_t position) {
  if (position == 0) return {Rope{}, rope};
  if (position >= rope_total(rope)) return {rope, Rope{}};
  const RopeNode& n = *rope;
  if (n.leaf()) {
    // Both halves keep the same array and only the window changes: a run from 10 with count 6,
    // split at 2, gives 10 with count 2 and 12 with count 4.
    return {rope_leaf(n.kind, n.array, n.start, position),
            rope_leaf(n.kind, n.array, n.start + position, n.count - position)};
  }
  const std::uint32_t left_total = rope_total(n.left);
  // A position right at the boundary also goes left, where the recursion answers the whole left
  // subtree and an empty rope; joining that with n.right gives n.right back unchanged.
  if (position <= left_total) {
    auto [a, b] = rope_split(n.left, position);
    return {std::move(a), rope_join(std::move(b), n.right)};
  }
  auto [a, b] = rope_split(n.right, position - left_total);
  return {rope_join(n.left, std::move(a)), std::move(b)};
}

Rope rope_join_merging(Rope left, Rope right) {
  if (!left || !right) return rope_join(std::move(left), std::move(right));
  // These references point into nodes held by left and right, so neither rope may be moved from
  // until the merged leaf and both splits are made.
  const RopeNode& a = last_leaf(left);
  const RopeNode& b = first_leaf(right);
  if (!continues(a, b)) return rope_join(std::move(left), std::move(right));
  // Kept runs from 0 with count 3 and from 3 with count 2 become one from 0 with count 5. The old
  // boundary leaves are then cut off both ropes and the merged leaf is joined in between.
  Rope merged = rope_leaf(a.kind, a.array, a.start, a.count + b.count);
  const std::uint32_t b_count = b.count;
  Rope head = rope_split(left, rope_total(left) - a.count).first;
  Rope tail = rope_split(right, b_count).second;
  return rope_join(rope_join(std::move(head), std::move(merged)), std::move(tail));
}

Rope rope_replace(Rope& rope, std::uint32_t position, std::uint32_t count, Rope replacement) {
  auto [left, rest] = rope_split(rope, position);
  // A count past the end takes whatever is left, because rope_split answers the whole rope when
  // the position reaches its total; callers wanting an error must check the range first.
  auto [middle, right] = rope_split(rest, count);
  // Both seams can merge, so an empty replacement between two runs that continue each other leaves
  // a single leaf.
  rope = rope_join_merging(rope_join_merging(std::move(left), std::move(replacement)),
                           std::move(right));
  return middle;
}

std::optional<CoreId> order_tree_nth(const Rope& rope, std::uint32_t position) {
  if (position >= rope_total(rope)) return std::nullopt;
  const RopeNode* n = rope.get();
  while (!n->leaf()) {
    const std::uint32_t left_total = rope_total(n->left);
    // Here the position names an entry, not a gap, so one equal to the left total is the first
    // entry of the right subtree.
    if (position < left_total) {
      n = n->left.get();
    } else {
      position -= left_total;
      n = n->right.get();
    }
  }
  // Kept and new runs have no array to read, so this works on the id rope and not on the change
  // ropes.
  support::expect(n->kind == RunKind::Ids, "an id run in the id rope");
  return n->array->ids[n->start + position];
}

}  // namespace telso
