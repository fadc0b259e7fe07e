/*
 * Keeps, for each node, a lazily allocated bit set marking the children that have refusals in or
 * below them, along with counters summed over the subtree. A tree change is turned by
 * fill_propagation into an old and a new value per part, and run_propagation then adds the
 * difference to one ancestor after another until the root, an early stop or an empty budget.
 * first_refusal descends by the bits and prunes by the counts, so a child's bit has to agree with
 * whether its admission weight is nonzero.
 */
#include "layout/tree/admission.h"

#include "layout/tree/child_runs.h"
#include "support/check.h"

namespace telso {

// A missing set or a position past the last word reads as false, so callers may probe beyond the
// stored words without a range check.
bool admission_bit(const LayoutNode& parent, std::uint64_t position) {
  const AdmissionBits* bits = parent.admitted.get();
  if (bits == nullptr || position / 64 >= bits->words.size()) return false;
  return (bits->words[position / 64] >> (position % 64)) & 1;
}

void set_admission_bit(LayoutNode& parent, std::uint64_t position, bool value) {
  // Returning when nothing changes keeps set_count exact, and it also guarantees that the clearing
  // branch below finds an allocated set and an existing word, since a true bit was just read
  // there.
  if (admission_bit(parent, position) == value) return;
  const std::uint64_t mask = std::uint64_t{1} << (position % 64);
  if (!value) {
    AdmissionBits& bits = *parent.admitted;
    bits.words[position / 64] &= ~mask;
    if (--bits.set_count == 0) parent.admitted.reset();
    return;
  }
  if (!parent.admitted) parent.admitted = std::make_unique<AdmissionBits>();
  AdmissionBits& bits = *parent.admitted;
  if (bits.words.size() <= position / 64) bits.words.resize(position / 64 + 1, 0);
  bits.words[position / 64] |= mask;
  ++bits.set_count;
}

namespace {

// This is the capacity in bits, a multiple of 64, and not the number of children.
std::uint64_t bit_extent(const LayoutNode& parent) {
  return parent.admitted ? parent.admitted->words.size() * 64 : 0;
}

// Keeps no word beyond what `children` positions need.
void truncate_bits(LayoutNode& parent, std::uint64_t children) {
  if (!parent.admitted) return;
  auto& words = parent.admitted->words;
  // Rounds up to whole words: 64 children keep one word, 65 keep two, none keep zero. set_count is
  // not recomputed, so the bits in dropped words must already be clear.
  const std::uint64_t keep = (children + 63) / 64;
  if (words.size() > keep) words.resize(keep);
}

}  // namespace

void admit_inserted_child(LayoutNode& parent, std::uint64_t position, bool bit) {
  const std::uint64_t extent = bit_extent(parent);
  if (position < extent) {
    // Runs from the top down so that each bit is copied before its own slot is overwritten. With
    // bits 2 and 5 set and an insertion at 3, bit 5 moves to 6 and bit 2 stays. The extent was
    // read once, because the first write may add a word.
    for (std::uint64_t i = extent; i-- > position;) {
      set_admission_bit(parent, i + 1, admission_bit(parent, i));
    }
    set_admission_bit(parent, position, false);
  }
  set_admission_bit(parent, position, bit);
}

void admit_removed_child(LayoutNode& parent, std::uint64_t position, std::uint64_t remaining) {
  set_admission_bit(parent, position, false);
  // Read after the clear above, which may have freed the set; the extent is then 0 and there is
  // nothing to shift.
  const std::uint64_t extent = bit_extent(parent);
  if (position < extent) {
    for (std::uint64_t i = position; i + 1 < extent; ++i) {
      set_admission_bit(parent, i, admission_bit(parent, i + 1));
    }
    // The top position has no successor to copy from, so it is cleared by hand.
    set_admission_bit(parent, extent - 1, false);
  }
  truncate_bits(parent, remaining);
}

void admit_moved_child(LayoutNode& parent, std::uint64_t from, std::uint64_t to) {
  if (!parent.admitted || from == to) return;
  // Saved first because the shifting overwrites this slot. Moving 1 to 3 copies bit 2 to 1 and bit
  // 3 to 2, then writes the saved bit at 3. If the set is freed midway, later reads give false and
  // the final write allocates it again.
  const bool moved = admission_bit(parent, from);
  if (from < to) {
    for (std::uint64_t i = from; i < to; ++i) {
      set_admission_bit(parent, i, admission_bit(parent, i + 1));
    }
  } else {
    for (std::uint64_t i = from; i > to; --i) {
      set_admission_bit(parent, i, admission_bit(parent, i - 1));
    }
  }
  set_admission_bit(parent, to, moved);
}

// A display-1 node hides its refusals from its parent; propagate_refusal_count and first_refusal
// apply the same rule, so the three must change together.
std::uint32_t admission_weight(const NodeTable& table, NodeKey key) {
  const LayoutNode& n = table.live(key);
  if (n.style->display == 1) return 0;
  return static_cast<std::uint32_t>(n.refusal_count);
}

// Compares only the payload that belongs to the shared tag; tags without a case here are equal as
// soon as the tags match.
bool layout_refusal_eq(const LayoutRefusal& a, const LayoutRefusal& b) {
  using T = LayoutRefusal::Tag;
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case T::UnlinkedSolver:
    case T::UnsupportedFragmentation:
      return a.text == b.text;
    case T::GridTrackLimit:
      return a.maximum == b.maximum;
    case T::InvalidLength:
      return a.length == b.length;
    case T::Leaf:
      return a.leaf == b.leaf;
    default:
      return true;
  }
}

// Touches neither refusal_count nor the parent's bits; the returned pair lets the caller work out
// what has to be propagated.
RefusalChange set_refusal(LayoutNode& node, const std::optional<LayoutRefusal>& refusal) {
  const bool had = node.refusal.has_value();
  if (had && !refusal) {
    node.refusal.reset();
    return {true, false};
  }
  if (had && layout_refusal_eq(*node.refusal, *refusal)) return {true, true};
  node.refusal = refusal;
  return {had, refusal.has_value()};
}

namespace {

bool take_unit(std::uint64_t& budget) {
  if (budget == 0) return false;
  // The unlimited value is never counted down, so it stays recognisable however many ancestors are
  // visited.
  if (budget != kUnlimitedBudget) --budget;
  return true;
}

MeasuredCounts add_pairs(MeasuredCounts base, MeasuredCounts old_pair, MeasuredCounts new_pair) {
  return {base.first + new_pair.first - old_pair.first,
          base.second + new_pair.second - old_pair.second};
}

void add_counts(LayoutNode& n, const StyleSummary& old_summary, const ExtraCounts& old_extra,
                const StyleSummary& new_summary, const ExtraCounts& new_extra) {
  for (std::size_t i = 0; i < 8; ++i) n.summary[i] += new_summary[i] - old_summary[i];
  n.extra_counts.full_layout_reasons +=
      new_extra.full_layout_reasons - old_extra.full_layout_reasons;
  n.extra_counts.special_sizing += new_extra.special_sizing - old_extra.special_sizing;
}

}  // namespace

// Adds the same difference to every ancestor reached. The bit for a level is decided one level
// below and written on the next pass, so a pending bit survives a pause in the record.
bool propagate_refusal_count(PropagationRecord::Refusal& part, NodeTable& table,
                             std::uint64_t& budget) {
  using BitOp = PropagationRecord::BitOp;
  while (part.active) {
    // Checked before the bit is written, so that a step without budget changes nothing.
    if (budget == 0) return false;
    LayoutNode& a = table.live(part.ancestor);
    if (part.bit != BitOp::None) {
      // The position is looked up when the bit is written, not when it was decided, so it reflects
      // the child list as it stands after a pause.
      const auto position = node_child_index(table, part.child);
      support::expect(position.has_value(), "a propagating child has a position");
      set_admission_bit(a, *position, part.bit == BitOp::Set);
      part.bit = BitOp::None;
    }
    take_unit(budget);
    const std::int32_t before = a.refusal_count;
    a.refusal_count += part.new_count - part.old_count;
    // This node's own count is updated, but a display-1 node passes nothing further up.
    if (a.style->display == 1 || !a.parent) {
      part.active = false;
      break;
    }
    // The parent's bit changes only when the count crosses zero: 0 to 3 sets it, 3 to 0 clears it,
    // and 2 to 5 leaves it alone.
    if ((before == 0) != (a.refusal_count == 0)) {
      part.bit = a.refusal_count != 0 ? BitOp::Set : BitOp::Clear;
    }
    part.child = part.ancestor;
    part.ancestor = *a.parent;
  }
  return true;
}

// Unlike the refusal count, these totals do not stop at display-1 nodes and always aim for the
// root.
bool propagate_totals(PropagationRecord::Totals& part, NodeTable& table, std::uint64_t& budget) {
  while (part.active) {
    if (!take_unit(budget)) return false;
    LayoutNode& a = table.live(part.ancestor);
    add_counts(a, part.old_summary, part.old_extra, part.new_summary, part.new_extra);
    if (!a.parent) {
      part.active = false;
      break;
    }
    part.ancestor = *a.parent;
  }
  return true;
}

bool propagate_contribution(PropagationRecord::Contribution& part, NodeTable& table,
                            std::uint64_t& budget) {
  while (part.active) {
    if (!take_unit(budget)) return false;
    LayoutNode& a = table.live(part.ancestor);
    // Has to be read before measured_counts changes. The difference between the two readings
    // becomes the next ancestor's input, and an unchanged contribution ends the climb early.
    const MeasuredCounts before = node_contribution(a);
    a.measured_counts = add_pairs(a.measured_counts, part.old_pair, part.new_pair);
    const MeasuredCounts after = node_contribution(a);
    if (before == after || !a.parent) {
      part.active = false;
      break;
    }
    part.old_pair = before;
    part.new_pair = after;
    part.ancestor = *a.parent;
  }
  return true;
}

bool run_propagation(PropagationRecord& record, NodeTable& table, std::uint64_t& budget) {
  // A finished part is inactive and answers true at once, so calling again with the same record
  // continues in the part that ran out of budget.
  return propagate_refusal_count(record.refusal, table, budget) &&
         propagate_totals(record.totals, table, budget) &&
         propagate_contribution(record.contribution, table, budget);
}

// Attaching goes from zero to the node's values and detaching from those values to zero: a weight
// of 2 gives 0 to 2, or 2 to 0. The parent is passed in because detach_for_undo has already
// cleared the link.
void fill_propagation(PropagationRecord& record, const NodeTable& table, NodeKey node,
                      NodeKey parent, bool attach) {
  const LayoutNode& n = table.live(node);
  const std::uint32_t w = admission_weight(table, node);
  const auto wi = static_cast<std::int32_t>(w);
  // No bit operation is queued for the first parent; only bits further up are handled by the
  // propagation.
  record.refusal = {w != 0,          parent,         node, PropagationRecord::BitOp::None,
                    attach ? 0 : wi, attach ? wi : 0};
  const bool any = n.summary != StyleSummary{} || n.extra_counts.full_layout_reasons != 0 ||
                   n.extra_counts.special_sizing != 0;
  ExtraCounts extra = n.extra_counts;
  extra.simple_inline = 0;
  record.totals = {any,
                   parent,
                   attach ? StyleSummary{} : n.summary,
                   attach ? n.summary : StyleSummary{},
                   attach ? ExtraCounts{} : extra,
                   attach ? extra : ExtraCounts{}};
  const MeasuredCounts pair = node_contribution(n);
  record.contribution = {pair != MeasuredCounts{}, parent, attach ? MeasuredCounts{} : pair,
                         attach ? pair : MeasuredCounts{}};
}

namespace {

// Indexes 0 to 7 are the summary counters, 8 is full_layout_reasons and 9 is special_sizing.
bool any_nonzero(const StyleSummary& s, const ExtraCounts& e, std::size_t i) {
  if (i < 8) return s[i] != 0;
  return (i == 8 ? e.full_layout_reasons : e.special_sizing) != 0;
}

}  // namespace

void propagate_summary_change(NodeTable& table, std::optional<NodeKey> start,
                              const StyleSummary& old_summary, const ExtraCounts& old_extra,
                              const StyleSummary& new_summary, const ExtraCounts& new_extra,
                              std::vector<NodeKey>& changed) {
  std::optional<NodeKey> at = start;
  while (at) {
    LayoutNode& n = table.live(*at);
    const StyleSummary before_s = n.summary;
    const ExtraCounts before_e = n.extra_counts;
    add_counts(n, old_summary, old_extra, new_summary, new_extra);
    for (std::size_t i = 0; i < 10; ++i) {
      if (i == StyleSummary::kBase) continue;
      // Only a switch between zero and nonzero counts: 2 to 1 is not reported, 1 to 0 is. One
      // switch is enough, hence the break, and the key pushed is the owner's.
      if (any_nonzero(before_s, before_e, i) != any_nonzero(n.summary, n.extra_counts, i)) {
        changed.push_back(at->owner());
        break;
      }
    }
    at = n.parent;
  }
}

void detach_for_undo(NodeTable& table, NodeKey key, PropagationRecord& record) {
  LayoutNode& n = table.live(key);
  // A node without a parent leaves the record untouched, so the caller must not pass one holding
  // stale active parts.
  if (!n.parent) return;
  const NodeKey parent = *n.parent;
  remove_child_run(table, parent, key);
  n.parent.reset();
  fill_propagation(record, table, key, parent, false);
}

void restore_changed_turn(NodeTable& table, NodeKey key, std::uint64_t turn) {
  const NodeKey owner = key.owner();
  if (owner.index >= table.nodes.size()) return;
  const auto& slot = table.nodes[owner.index];
  // A reused or emptied slot means the key is out of date, and the call does nothing.
  if (slot.generation != owner.generation || !slot.node) return;
  support::expect(!key.is_anonymous(), "removed node");
  slot.node->changed_turn = turn;
}

std::optional<LayoutRefusal> first_refusal(const NodeTable& table, NodeKey key,
                                           const std::optional<LayoutRefusal>& anonymous_refusal) {
  // Anonymous keys are answered without a node lookup: the supplied refusal wins, then the table's
  // shared anonymous summary.
  if (key.is_anonymous()) {
    if (anonymous_refusal) return anonymous_refusal;
    if (table.anonymous_summary[StyleSummary::kInvalid] != 0) {
      return LayoutRefusal::invalid_length(LengthFailure::NanInput);
    }
    return std::nullopt;
  }
  struct Frame {
    NodeKey node;
    std::uint64_t next;
  };
  // A depth-first walk on an explicit stack; next is the child position from which a node's search
  // resumes.
  std::vector<Frame> stack{{key, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const LayoutNode& n = table.live(top.node);
    // Tested on the first visit only. After a pruned or exhausted child, the parent's next is
    // advanced past it, or the same child would be pushed again.
    if (top.next == 0 && (n.refusal_count == 0 || n.style->display == 1)) {
      stack.pop_back();
      if (!stack.empty()) ++stack.back().next;
      continue;
    }
    // A node's own refusal comes before those of its children, which gives document order.
    if (top.next == 0 && n.refusal) return n.refusal;
    std::uint64_t found = kUnlimitedBudget;
    for (std::uint64_t p = top.next; p < n.children.size(); ++p) {
      if (admission_bit(n, p)) {
        found = p;
        break;
      }
    }
    if (found == kUnlimitedBudget) {
      stack.pop_back();
      if (!stack.empty()) ++stack.back().next;
      continue;
    }
    // Stored before the push, which may reallocate the stack and leave top dangling.
    top.next = found;
    stack.push_back({n.children[found], 0});
  }
  // Also reached when the walk was pruned at once, so a display-1 start node can still answer for
  // an invalid length.
  if (table.live(key).summary[StyleSummary::kInvalid] != 0) {
    return LayoutRefusal::invalid_length(LengthFailure::NanInput);
  }
  return std::nullopt;
}

}  // namespace telso
