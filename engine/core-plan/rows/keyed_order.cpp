/*
 * Works out which rows of a list can stay put and which must be removed or moved, so that few
 * nodes are touched. A change comes either as a full list of keys, handled by reconcile_keys and
 * keyed_moves, or as runs of old rows, handled by order_runs and runs_moves. Both look for a chain
 * of rows already in ascending old order, which stays, and send the others through move_row. The
 * edits collect in a RowEdits, whose ordered() gives the final sequence.
 */
#include "engine/core-plan/rows/keyed_order.h"

#include <algorithm>
#include <limits>

#include "support/check.h"

namespace telso {

// The direct edits come first, then the placements by ascending position, so rows are placed front
// to back. Equal positions keep the order in which they were added.
std::vector<RowEdit> RowEdits::ordered() const {
  std::vector<RowEdit> out = edits;
  std::vector<RowPlacement> sorted = placements;
  std::stable_sort(sorted.begin(), sorted.end(), [](const RowPlacement& a, const RowPlacement& b) {
    return a.sort_position < b.sort_position;
  });
  out.reserve(out.size() + sorted.size());
  for (const RowPlacement& p : sorted) out.push_back(p.edit);
  return out;
}

std::vector<RowRun> merge_runs(std::vector<RowRun> runs) {
  std::stable_sort(runs.begin(), runs.end(),
                   [](const RowRun& a, const RowRun& b) { return a.new_start < b.new_start; });
  std::vector<RowRun> merged;
  merged.reserve(runs.size());
  for (const RowRun& run : runs) {
    if (!merged.empty()) {
      RowRun& last = merged.back();
      // Runs join only when they touch on both the old and the new side. Old 0, new 0, length 2
      // and old 2, new 2, length 3 become one run of 5.
      if (run.old_start == last.old_start + last.length &&
          run.new_start == last.new_start + last.length) {
        last.length += run.length;
        continue;
      }
    }
    merged.push_back(run);
  }
  return merged;
}

// Weighs each run by its row count and compares it with all earlier ones, so the time grows with
// the square of the run count. The runs must come in new order. For old starts 5, 0, 3 with
// lengths 1, 3, 2 the best weights are 1, 3, 5: the last two runs stay and a single row moves.
std::vector<bool> heaviest_run_chain(std::span<const RowRun> runs) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::uint64_t> best(runs.size(), 0);
  std::vector<std::size_t> previous(runs.size(), kNone);
  std::size_t end = kNone;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::uint64_t heaviest = 0;
    for (std::size_t j = 0; j < i; ++j) {
      if (runs[j].old_start < runs[i].old_start && best[j] > heaviest) {
        heaviest = best[j];
        previous[i] = j;
      }
    }
    best[i] = runs[i].length + heaviest;
    if (end == kNone || best[i] > best[end]) end = i;
  }
  std::vector<bool> on_chain(runs.size(), false);
  for (std::size_t i = end; i != kNone; i = previous[i]) on_chain[i] = true;
  return on_chain;
}

std::vector<bool> longest_increasing_chain(std::span<const std::uint64_t> values) {
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> tails;  // index of the smallest tail of each chain length
  std::vector<std::size_t> previous(values.size(), kNone);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The values at the tails ascend, which makes the binary search valid, and lower_bound keeps
    // the chain strictly increasing. For 2, 0, 1, 3 the chain is 0, 1, 3 and only the row with old
    // index 2 is off it.
    const auto slot = std::lower_bound(
        tails.begin(), tails.end(), values[i],
        [&](std::size_t tail, std::uint64_t value) { return values[tail] < value; });
    if (slot != tails.begin()) previous[i] = *(slot - 1);
    if (slot == tails.end()) {
      tails.push_back(i);
    } else {
      *slot = i;
    }
  }
  std::vector<bool> on_chain(values.size(), false);
  for (std::size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = previous[i]) {
    on_chain[i] = true;
  }
  return on_chain;
}

// Old rows that no new key names are listed as removed, in ascending order. If a key occurs twice,
// its old row counts once in kept and at most one of the two positions stays.
KeyReconciliation reconcile_keys(const TextNumberMap& key_map, std::uint64_t old_count,
                                 std::span<const std::string> new_keys) {
  KeyReconciliation out;
  out.old_index.reserve(new_keys.size());
  std::vector<bool> found(old_count, false);
  std::vector<std::uint64_t> found_indexes;
  std::vector<std::size_t> found_at;
  for (std::size_t i = 0; i < new_keys.size(); ++i) {
    const std::uint64_t* index = key_map.find(new_keys[i]);
    if (index == nullptr) {
      out.old_index.push_back(std::nullopt);
      continue;
    }
    support::expect(*index < old_count, "indexed occurrence");
    found[*index] = true;
    out.old_index.push_back(*index);
    found_indexes.push_back(*index);
    found_at.push_back(i);
  }
  for (std::uint64_t o = 0; o < old_count; ++o) {
    if (!found[o]) out.removed.push_back(o);
  }
  out.kept = old_count - out.removed.size();
  out.stays.assign(new_keys.size(), false);
  const std::vector<bool> chain = longest_increasing_chain(found_indexes);
  // The chain is indexed by found keys only, so found_at leads back to the position among all new
  // keys. New keys stay false here.
  for (std::size_t k = 0; k < chain.size(); ++k) out.stays[found_at[k]] = chain[k];
  return out;
}

// Places the node twice: first at the last slot of the kept rows, out of the way of those that
// stay, then at its final position. The first slot is right only once removed rows are gone, so
// removals belong ahead of moves. With kept at 0, kept - 1 would wrap around.
void move_row(const KeptRow& row, std::uint64_t kept, std::uint64_t new_position,
              RowEdits& edits) {
  support::expect(!row.nodes.empty() && kept > 0, "a moved row with a node");
  const CoreId node = row.nodes.front();
  edits.edits.push_back(RowEdit{RowEdit::Kind::Place, static_cast<std::uint32_t>(kept - 1), node});
  edits.placements.push_back(RowPlacement{
      new_position, RowEdit{RowEdit::Kind::Place, static_cast<std::uint32_t>(new_position), node}});
}

RunsOrder order_runs(std::span<const RowRun> runs, std::uint64_t old_count) {
  RunsOrder out;
  std::vector<RowRun> by_old(runs.begin(), runs.end());
  std::stable_sort(by_old.begin(), by_old.end(),
                   [](const RowRun& a, const RowRun& b) { return a.old_start < b.old_start; });
  std::uint64_t o = 0;
  // Gaps between the runs are the removed rows: 6 old rows with runs at 0 and 3, both of length 2,
  // give 2 and 5. The max keeps overlapping runs from stepping back.
  for (const RowRun& run : by_old) {
    for (; o < std::min(run.old_start, old_count); ++o) out.removed.push_back(o);
    o = std::max(o, run.old_start + run.length);
  }
  for (; o < old_count; ++o) out.removed.push_back(o);
  // Uses the runs in the order given, not by_old, because runs_moves looks up on_chain with the
  // same indexes.
  out.on_chain = heaviest_run_chain(runs);
  return out;
}

void remove_row_edits(const KeptRow& row, RowEdits& edits) {
  for (const CoreId node : row.nodes) {
    edits.edits.push_back(RowEdit{RowEdit::Kind::Remove, 0, node});
  }
}

void keyed_moves(std::span<const KeptRow> old_rows, const KeyReconciliation& reconciliation,
                 RowEdits& edits) {
  for (std::size_t i = 0; i < reconciliation.old_index.size(); ++i) {
    const auto& old = reconciliation.old_index[i];
    if (!old || reconciliation.stays[i]) continue;
    move_row(old_rows[*old], reconciliation.kept, i, edits);
  }
}

void runs_moves(std::span<const KeptRow> old_rows, std::span<const RowRun> runs,
                const RunsOrder& order, RowEdits& edits) {
  const std::uint64_t kept = old_rows.size() - order.removed.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (order.on_chain[i]) continue;
    for (std::uint64_t k = 0; k < runs[i].length; ++k) {
      const std::uint64_t o = runs[i].old_start + k;
      support::expect(o < old_rows.size(), "a run within the old rows");
      move_row(old_rows[o], kept, runs[i].new_start + k, edits);
    }
  }
}

// A position past the kept rows counts as a mismatch, and an empty change list as a match.
bool keys_match_at(const KeptRows& rows,
                   std::span<const std::pair<std::uint64_t, RowValue>> changed_rows) {
  return std::all_of(changed_rows.begin(), changed_rows.end(), [&](const auto& changed) {
    return changed.first < rows.rows.size() && rows.rows[changed.first].key == changed.second.key;
  });
}

// Needs changed_rows in ascending position, since the cursor only goes forward; for two entries at
// one position the first is used. Other positions take the kept row at the same index, so a
// position past the old rows must be among the changes.
std::vector<RowValue> merge_changed_rows(const KeptRows& rows, const RunsPatch& patch) {
  std::vector<RowValue> out;
  out.reserve(patch.new_length);
  std::size_t next = 0;
  for (std::uint64_t p = 0; p < patch.new_length; ++p) {
    while (next < patch.changed_rows.size() && patch.changed_rows[next].first < p) ++next;
    if (next < patch.changed_rows.size() && patch.changed_rows[next].first == p) {
      out.push_back(patch.changed_rows[next].second);
      continue;
    }
    support::expect(p < rows.rows.size(), "a row at every new position");
    out.push_back(row_value_of(rows.rows[p]));
  }
  return out;
}

}  // namespace telso
