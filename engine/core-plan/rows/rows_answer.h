// Turning a list hook's answer into a kept-rows patch: the three strategies
// (runs, same keys, keyed reconciliation), the removal of old rows and the
// sorting of every new row into the rows to instantiate and the rows kept
// by key whose content did not change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/rows/keyed_order.h"
#include "engine/core-plan/rows/row_nodes.h"

namespace telso {

struct RowToBuild {
  std::uint64_t position = 0;
  RowValue value;
};

// A row kept by key whose content did not change (or whose nested lists
// are touched): its new value and its old index.
struct RevisitRow {
  RowValue value;
  std::uint64_t old_index = 0;
};

struct RowsAnswerPlan {
  RowsPatch patch;
  RowEdits edits;
  std::vector<RowToBuild> instantiate;  // ascending by position
  std::map<std::string, RevisitRow, std::less<>> revisit;
};

using TouchedKeys = std::set<std::string, std::less<>>;

// The rows a turn's changes touch.
struct TouchedRows {
  bool whole_list = false;  // one changed identity covers every row
  TouchedKeys keys;
  // Rows whose nested lists are touched, each with the changed scopes under it.
  std::map<std::string, std::vector<std::string>, std::less<>> nested;
};

// From the changed identities (through both dependency indexes) and the
// changed region scopes of the list (ascending by key); none when a scope
// is not inside one of the list's rows, leaving the list to the caller.
std::optional<TouchedRows> collect_touched_keys(const KeptRows& kept,
                                                std::span<const std::uint64_t> changed,
                                                std::span<const std::string> changed_scopes);

// Removes old row `index`: its nodes and everything below them leave with
// it, its scope is dropped and its key goes.
void remove_old_row(const KeptRows& kept, std::uint64_t index, const RowNodeDirectory& directory,
                    RowsPatch& patch, RowEdits& edits);

// The plan for a hook's answer; none when no patch can be made (a keyed
// reconciliation of rows with more than one node each).
std::optional<RowsAnswerPlan> plan_rows_answer(const KeptRows& kept, const RunsPatch& answer,
                                               const TouchedKeys& touched,
                                               const RowNodeDirectory& directory);

}  // namespace telso
