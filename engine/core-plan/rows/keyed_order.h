// Keyed rows: how a list's new rows are matched to its old rows and which
// structural edits of the list host's children bring the old order to the
// new one. Rows that stay on the longest kept chain are never touched; the
// others move to the end and are placed again in ascending position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core/core_id.h"

namespace telso {

// A structural edit of the list host's ordered children.
struct RowEdit {
  enum class Kind : std::uint32_t { Remove = 0, Place = 1 };
  Kind kind = Kind::Remove;
  std::uint32_t position = 0;  // Place: the index among the host's children
  CoreId node;
  friend bool operator==(const RowEdit&, const RowEdit&) = default;
};

// A place edit applied after every other edit, in ascending sort position.
struct RowPlacement {
  std::uint64_t sort_position = 0;
  RowEdit edit;
};

struct RowEdits {
  std::vector<RowEdit> edits;  // removals, then moves behind the staying rows
  std::vector<RowPlacement> placements;

  // Removals and moves first, then the placements in ascending position.
  std::vector<RowEdit> ordered() const;
};

// Runs sorted by new start (stable), with runs that continue each other in
// both old and new positions merged into one.
std::vector<RowRun> merge_runs(std::vector<RowRun> runs);

// The heaviest chain of runs (in new-start order) whose old starts increase,
// each run weighing its length; ties keep the earliest run. Answers one flag
// per run: on the chain.
std::vector<bool> heaviest_run_chain(std::span<const RowRun> runs);

// The longest strictly increasing subsequence of `values` by the patience
// method, O(n log n). Answers one flag per value: on the chain.
std::vector<bool> longest_increasing_chain(std::span<const std::uint64_t> values);

// Keyed reconciliation of the old rows (by their key map) against the new
// keys, in new order.
struct KeyReconciliation {
  std::vector<std::optional<std::uint64_t>> old_index;  // per new key
  std::vector<std::uint64_t> removed;                   // old indexes nobody found, ascending
  std::vector<bool> stays;                              // per new key: on the kept chain
  std::uint64_t kept = 0;                               // old rows left after the removals
};
KeyReconciliation reconcile_keys(const TextNumberMap& key_map, std::uint64_t old_count,
                                 std::span<const std::string> new_keys);

// The moves of one row that leaves the kept chain: behind the `kept` staying
// rows, then to its new position. A row without a node stops.
void move_row(const KeptRow& row, std::uint64_t kept, std::uint64_t new_position, RowEdits& edits);

// The runs strategy's order: which old rows no run covers (ascending) and,
// with the edits, which rows leave the chain. `runs` is merged and sorted by
// new start.
struct RunsOrder {
  std::vector<std::uint64_t> removed;
  std::vector<bool> on_chain;  // per run
};
RunsOrder order_runs(std::span<const RowRun> runs, std::uint64_t old_count);

// One remove edit per node of a removed row.
void remove_row_edits(const KeptRow& row, RowEdits& edits);
// The moves of the rows off the kept chain, after the removals.
void keyed_moves(std::span<const KeptRow> old_rows, const KeyReconciliation& reconciliation,
                 RowEdits& edits);
void runs_moves(std::span<const KeptRow> old_rows, std::span<const RowRun> runs,
                const RunsOrder& order, RowEdits& edits);

// Whether each changed row's key is the key of the old row at its position.
bool keys_match_at(const KeptRows& rows,
                   std::span<const std::pair<std::uint64_t, RowValue>> changed_rows);

// The complete new row list: the changed row at its position, else the old
// row's value there.
std::vector<RowValue> merge_changed_rows(const KeptRows& rows, const RunsPatch& patch);

}  // namespace telso
