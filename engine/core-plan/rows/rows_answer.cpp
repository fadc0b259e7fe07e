/*
 * Works out which rows a change touches and turns a list hook's answer into a patch, row edits and
 * two groups of rows: those to build and those to revisit. An answer with runs is followed as
 * given; one of unchanged length whose keys match is handled in place; the rest are reconciled by
 * key. Old rows are read here but never altered, so the indexes in the plan refer to the list as
 * it was before the patch.
 */
#include "engine/core-plan/rows/rows_answer.h"

#include <algorithm>

#include "engine/core-plan/rows/row_scope_key.h"
#include "engine/core-plan/rows_api.h"
#include "support/check.h"

namespace telso {
namespace {

const KeptRow& old_row_at(const KeptRows& kept, std::string_view key) {
  const std::uint64_t* index = kept.key_map.find(key);
  support::expect(index != nullptr && *index < kept.rows.size(), "indexed occurrence");
  return kept.rows[*index];
}

// A row that is touched, new or changed is built again; a row kept by key
// with the same content is revisited.
void sort_out(const KeptRows& kept, const TouchedKeys& touched, std::uint64_t position,
              const RowValue& value, bool moved_rebuilds, RowsAnswerPlan& plan) {
  const std::uint64_t* old = kept.key_map.find(value.key);
  // The null test must come first, since the content comparison at the end reads the old row
  // through this index.
  const bool rebuild = old == nullptr || touched.contains(value.key) || moved_rebuilds ||
                       !value_equals_or_false(kept.rows[*old].content, value.content);
  if (rebuild) {
    plan.instantiate.push_back(RowToBuild{position, value});
  } else {
    plan.revisit.insert_or_assign(value.key, RevisitRow{value, *old});
  }
}

}  // namespace

std::optional<TouchedRows> collect_touched_keys(const KeptRows& kept,
                                                std::span<const std::uint64_t> changed,
                                                std::span<const std::string> changed_scopes) {
  TouchedRows touched;
  // A separate first pass settles whether one identity covers the whole list, so the second pass
  // can skip collecting single keys. With 3 rows, an identity with 3 dependent keys sets the flag.
  // An empty list never does.
  for (const std::uint64_t id : changed) {
    if (const TextSet* keys = kept.row_dependencies.find(id)) {
      if (!kept.rows.empty() && keys->count == kept.rows.size()) {
        touched.whole_list = true;
        touched.keys.clear();
        break;
      }
    }
  }
  for (const std::uint64_t id : changed) {
    if (!touched.whole_list) {
      if (const TextSet* keys = kept.row_dependencies.find(id)) {
        auto it = keys->iterate();
        while (auto node = it.next()) touched.keys.emplace((*node)->key.view());
      }
    }
    if (const TextSet* keys = kept.nested_dependencies.find(id)) {
      // Indexing creates the entry even when no scope follows, so a row reached only through this
      // dependency index appears with an empty scope list.
      auto it = keys->iterate();
      while (auto node = it.next()) touched.nested[std::string((*node)->key.view())];
    }
  }
  for (const std::string& scope : changed_scopes) {
    const std::string_view list = kept.list_key;
    // The size test makes the character read valid, and the colon test keeps similar list names
    // apart: for the list "rows", "rows:1:a" passes and "rowset:1:a" does not.
    if (scope.size() <= list.size() || !scope.starts_with(list) || scope[list.size()] != ':') {
      return std::nullopt;
    }
    const auto read = read_row_scope_key(scope, list);
    if (!read) return std::nullopt;
    const std::uint64_t* index = kept.key_map.find(read->row_key);
    if (index == nullptr || *index >= kept.rows.size()) return std::nullopt;
    const KeptRow& row = kept.rows[*index];
    // A scope that continues one of the row's nested list keys with ':' is charged to that nested
    // list, leaving the row itself out of the touched keys on its account.
    const bool in_nested = std::any_of(row.nested.begin(), row.nested.end(), [&](const KeptRows& n) {
      return scope.size() > n.list_key.size() && scope.starts_with(n.list_key) &&
             scope[n.list_key.size()] == ':';
    });
    if (in_nested) {
      touched.nested[row.key].push_back(scope);
    } else if (!touched.whole_list) {
      touched.keys.insert(row.key);
    }
  }
  return touched;
}

void remove_old_row(const KeptRows& kept, std::uint64_t index, const RowNodeDirectory& directory,
                    RowsPatch& patch, RowEdits& edits) {
  const KeptRow& row = kept.rows[index];
  for (const CoreId node : row.nodes) collect_subtree_nodes(directory, node, patch.removed_nodes);
  remove_row_edits(row, edits);
  patch.dropped_scope_keys.push_back(compose_row_key(kept.list_key, row.key));
  // An item without a value marks the key as removed.
  patch.items.push_back(PatchItem{row.key, std::nullopt});
}

std::optional<RowsAnswerPlan> plan_rows_answer(const KeptRows& kept, const RunsPatch& answer,
                                               const TouchedKeys& touched,
                                               const RowNodeDirectory& directory) {
  RowsAnswerPlan plan;
  plan.patch.new_length = answer.new_length;
  const std::uint64_t old_count = kept.rows.size();

  if (answer.runs) {
    std::vector<RowRun> runs = *answer.runs;
    RowRuns form;
    for (const auto& [position, value] : answer.changed_rows) {
      if (const std::uint64_t* old = kept.key_map.find(value.key)) {
        // A changed row whose key already existed is also a kept row, so it joins the runs with
        // length one: a key moving from index 5 to position 3 adds {5, 3, 1}. Without it, the old
        // row would be missing from the runs that decide removals.
        runs.push_back(RowRun{*old, position, 1});
      } else {
        form.new_rows.emplace_back(position, value.key);
      }
    }
    form.runs = merge_runs(std::move(runs));
    const RunsOrder order = order_runs(form.runs, old_count);
    for (const std::uint64_t o : order.removed) remove_old_row(kept, o, directory, plan.patch, plan.edits);
    runs_moves(kept.rows, form.runs, order, plan.edits);
    plan.patch.runs = std::move(form);
    for (const auto& [position, value] : answer.changed_rows) {
      sort_out(kept, touched, position, value, false, plan);
    }
    return plan;
  }

  // This path records no removals, moves or new key order; the changed rows are only sorted into
  // build or revisit.
  if (answer.new_length == old_count && keys_match_at(kept, answer.changed_rows)) {
    for (const auto& [position, value] : answer.changed_rows) {
      // Called for its check alone: each key must lead to a row in range before the sorting uses
      // that index.
      old_row_at(kept, value.key);
      sort_out(kept, touched, position, value, false, plan);
    }
    return plan;
  }

  // An unset node count fails this comparison too, so it also yields no plan.
  if (kept.nodes_per_row != std::uint64_t{1}) return std::nullopt;
  const std::vector<RowValue> rows = merge_changed_rows(kept, answer);
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const RowValue& row : rows) keys.push_back(row.key);
  const KeyReconciliation r = reconcile_keys(kept.key_map, old_count, keys);
  for (const std::uint64_t o : r.removed) remove_old_row(kept, o, directory, plan.patch, plan.edits);
  keyed_moves(kept.rows, r, plan.edits);
  support::expect(!plan.patch.new_keys, "a new order");
  plan.patch.new_keys = keys;
  for (std::uint64_t p = 0; p < rows.size(); ++p) {
    // A row counts as moved only if the list asks for such rebuilds and the row had a different
    // index before. With old order a, b and new order b, a, both are built again; a new key has no
    // old index and is built anyway.
    const bool moved = kept.rebuild_moved_rows != 0 && r.old_index[p] && *r.old_index[p] != p;
    sort_out(kept, touched, p, rows[p], moved, plan);
  }
  return plan;
}

}  // namespace telso
