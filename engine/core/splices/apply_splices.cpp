/*
 * Applies a recorded batch to a copy of a child list's state and answers the new state or the
 * first failing status. The batch's identity, versions and expectations are tested against the
 * input; the operations then run in order on the copy, so each position counts in the list left by
 * the operations before it. The id rope, the change rope and, once something has moved, the moves
 * rope are edited at the same positions, which keeps their totals equal. A separate comparison
 * uses the change rope to tell whether the list really differs.
 */
#include "engine/core/splices/apply_splices.h"

#include <limits>
#include <utility>

namespace telso {
namespace {

// Held in 64 bits so that sums of 32-bit counts can pass it and be caught instead of wrapping.
constexpr std::uint64_t kListLimit = std::numeric_limits<std::uint32_t>::max();

support::Err<CoreStatus> stale() {
  return support::Err{CoreStatus::StaleBase};
}

bool expectation_holds(const Rope& ids, std::uint32_t position, CoreId id) {
  const std::optional<CoreId> at = order_tree_nth(ids, position);
  return at.has_value() && *at == id;
}

// Gathers a run of consecutive inserts that continue each other into one id
// list; answers the index of the last operation consumed.
std::size_t coalesce(const std::vector<SpliceOp>& ops, std::size_t i, std::vector<CoreId>& ids) {
  const auto& first = std::get<SpliceReplace>(ops[i]);
  ids = first.ids;
  while (i + 1 < ops.size()) {
    const auto* next = std::get_if<SpliceReplace>(&ops[i + 1]);
    // A follower must remove nothing and start right where the gathered ids end: after a first
    // insert of two ids at 5, the next has to be at 7. The first operation may remove entries
    // itself, since its count is applied once with the merged list.
    if (next == nullptr || next->remove != 0 ||
        std::uint64_t{next->position} != std::uint64_t{first.position} + ids.size()) {
      break;
    }
    ids.insert(ids.end(), next->ids.begin(), next->ids.end());
    ++i;
  }
  return i;
}

CoreStatus apply_replace(ChildListState& s, std::uint32_t position, std::uint32_t remove,
                         std::vector<CoreId> ids) {
  const std::uint64_t total = rope_total(s.ids);
  if (std::uint64_t{position} + remove > total) return CoreStatus::StaleBase;
  // The range check above guarantees remove <= total, so the subtraction cannot wrap.
  if (ids.size() > kListLimit || total - remove + ids.size() > kListLimit) {
    return CoreStatus::IntegerOverflow;
  }
  const auto n = static_cast<std::uint32_t>(ids.size());
  rope_replace(s.ids, position, remove, rope_leaf(RunKind::Ids, id_array(std::move(ids)), 0, n));
  if (s.moves.has_value()) {
    rope_replace(*s.moves, position, remove, rope_leaf(RunKind::New, IdArrayRef{}, 0, n));
  }
  rope_replace(s.changes, position, remove, rope_leaf(RunKind::New, IdArrayRef{}, 0, n));
  return CoreStatus::Success;
}

// Takes [from, from + count) out of `rope` and puts `moved` (or the part
// itself) back at `to`.
void move_range(Rope& rope, const SpliceMove& m, std::optional<Rope> moved) {
  Rope part = rope_replace(rope, m.from, m.count, Rope{});
  rope_replace(rope, m.to, 0, moved.has_value() ? std::move(*moved) : std::move(part));
}

CoreStatus apply_move(ChildListState& s, const SpliceMove& m) {
  const std::uint64_t total = rope_total(s.ids);
  // The first test also protects the subtraction in the second. With 10 entries and a count of 3,
  // seven remain, so the highest target is 7, the end of the shortened list.
  if (std::uint64_t{m.from} + m.count > total || m.to > total - m.count)
    return CoreStatus::StaleBase;
  // The target is counted after the removal, so to == from puts the range back where it was.
  if (m.count == 0 || m.to == m.from) return CoreStatus::Success;
  // From the first move on, two ropes are needed: moves carries the kept runs along to their new
  // places, while changes marks the moved entries as new.
  if (!s.moves.has_value()) s.moves = s.changes;
  move_range(*s.moves, m, std::nullopt);
  move_range(s.ids, m, std::nullopt);
  move_range(s.changes, m, rope_leaf(RunKind::New, IdArrayRef{}, 0, m.count));
  return CoreStatus::Success;
}

}  // namespace

support::Result<ChildListState, CoreStatus> apply_splices(const ChildListState& state,
                                                          const SpliceBatch& batch) {
  if (batch.store != state.store || batch.base_version != state.version ||
      batch.owner != state.owner || batch.identity != state.identity ||
      batch.new_version <= state.version) {
    return stale();
  }
  for (const SpliceExpect& e : batch.expectations) {
    if (!expectation_holds(state.ids, e.position, e.id)) return stale();
  }
  // The copy shares the input's nodes, and edits replace only the copy's ropes, so an early return
  // drops half-done work without touching the input.
  ChildListState work = state;
  const std::vector<SpliceOp>& ops = batch.operations;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    CoreStatus status = CoreStatus::Success;
    if (const auto* e = std::get_if<SpliceExpect>(&ops[i])) {
      if (!expectation_holds(work.ids, e->position, e->id)) status = CoreStatus::StaleBase;
    } else if (const auto* r = std::get_if<SpliceReplace>(&ops[i])) {
      std::vector<CoreId> ids;
      // Skips the operations merged into this one; the loop's increment then goes to the first one
      // not consumed.
      i = coalesce(ops, i, ids);
      status = apply_replace(work, r->position, r->remove, std::move(ids));
    } else {
      status = apply_move(work, std::get<SpliceMove>(ops[i]));
    }
    if (status != CoreStatus::Success) return support::Err{status};
  }
  // Moves that put every kept run back in base order report them as kept.
  if (work.moves.has_value() && (!*work.moves || rope_summary(*work.moves).ordered)) {
    // Take five kept entries, move the first to the end and then back: moves merges to one kept
    // run 0 to 4 again, while changes still has a new entry in front. Taking over moves drops that
    // false change.
    work.changes = std::move(*work.moves);
    work.moves.reset();
  }
  work.version = batch.new_version;
  return work;
}

bool splice_list_unchanged(const Rope& changes, const Rope& old_ids, const Rope& new_ids) {
  // Kept runs in place say nothing of entries removed after the last one.
  bool same = rope_total(old_ids) == rope_total(new_ids);
  std::uint64_t position = 0;
  rope_for_each_leaf(changes, [&](const RopeNode& run) {
    // The walk cannot be stopped from inside the visitor, so after a mismatch the remaining runs
    // are passed over.
    if (!same) return;
    if (run.kind == RunKind::Kept) {
      same = run.start == position;
    } else {
      // An entry marked new may still hold the old id, for instance when it was removed and
      // inserted again, so the ids themselves decide.
      for (std::uint32_t k = 0; k < run.count && same; ++k) {
        const auto p = static_cast<std::uint32_t>(position + k);
        const std::optional<CoreId> a = order_tree_nth(old_ids, p);
        const std::optional<CoreId> b = order_tree_nth(new_ids, p);
        same = a.has_value() && b.has_value() && *a == *b;
      }
    }
    position += run.count;
  });
  return same;
}

}  // namespace telso
