/*
 * Changes a list's kept rows in two steps. install_rows_patch reads the kept rows and completes
 * the patch with new dependency indexes, a key map and a row order, going down into nested lists;
 * apply_rows_patch then moves those results into the kept rows. Install must run first, and the
 * kept rows and the patch items must not change in between, because the order refers to both by
 * index. Applying empties the patch, so it serves once.
 */
#include "engine/core-plan/rows/install.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "engine/core-plan/rows/rows_total.h"
#include "support/check.h"

namespace telso {
namespace {

std::vector<std::uint64_t> index_ids(const IdTextSetMap& index) {
  std::vector<std::uint64_t> ids;
  auto it = index.iterate();
  while (auto node = it.next()) ids.push_back((*node)->key);
  return ids;
}

// Sorts the joined list as a whole, so neither input has to be sorted: {5, 2} and {2, 9} give {2,
// 5, 9}. The sorted result is what record_difference needs.
std::vector<std::uint64_t> sorted_union(std::vector<std::uint64_t> a,
                                        std::span<const std::uint64_t> b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// The identities a nested list reads once its patch (if any) is applied.
std::vector<std::uint64_t> patched_dependency_set(const KeptRows& rows, const RowsPatch* patch) {
  if (patch == nullptr) return list_dependency_set(rows);
  // Each of the three parts falls back to the kept rows on its own when the patch doesn't carry
  // it. For a nested patch the two indexes are there only after install_rows_patch has run on it.
  std::vector<std::uint64_t> ids =
      patch->list_dependencies ? *patch->list_dependencies : rows.list_dependencies;
  ids = sorted_union(std::move(ids), index_ids(patch->row_dependencies ? *patch->row_dependencies
                                                                       : rows.row_dependencies));
  return sorted_union(std::move(ids),
                      index_ids(patch->nested_dependencies ? *patch->nested_dependencies
                                                           : rows.nested_dependencies));
}

// A null row gives the empty set, so an added or removed row is compared like a changed one.
std::vector<std::uint64_t> nested_set(const KeptRow* row) {
  std::vector<std::uint64_t> ids;
  if (row == nullptr) return ids;
  for (const KeptRows& nested : row->nested)
    ids = sorted_union(std::move(ids), list_dependency_set(nested));
  return ids;
}

// Records, against `key`, every identity in only one of the two sets.
void record_difference(IdTextSetMap& index, std::string_view key,
                       std::span<const std::uint64_t> before,
                       std::span<const std::uint64_t> after) {
  // std::set_difference needs both ranges sorted, so a row's dependencies, passed in as stored,
  // must be kept in ascending order. Before {1, 2, 4} and after {2, 3} give gone {1, 4} and added
  // {3}; 2 is left alone.
  std::vector<std::uint64_t> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  for (const std::uint64_t id : gone) text_set_update(index, id, key, false);
  for (const std::uint64_t id : added) text_set_update(index, id, key, true);
}

// Returns null for a key the list doesn't hold. The pointer leads into kept.rows and lasts only
// while that vector isn't resized or replaced.
const KeptRow* old_row(const KeptRows& kept, std::string_view key) {
  const std::uint64_t* index = kept.key_map.find(key);
  if (index == nullptr) return nullptr;
  support::expect(*index < kept.rows.size(), "indexed occurrence");
  return &kept.rows[*index];
}

// Picks the cheapest order that describes the change: append, truncate or a full reorder. With
// neither runs nor new keys the patch's order, key map and committed value stay as they came; with
// both, the new keys decide.
void set_order(const KeptRows& kept, RowsPatch& patch) {
  if (!patch.runs && !patch.new_keys) return;
  // Maps a key to its item index, for items that carry a row. The views point into patch.items,
  // which must not be resized while the map is in use; of two items with the same key the first
  // counts.
  std::map<std::string_view, std::uint64_t> staged;
  for (std::uint64_t i = 0; i < patch.items.size(); ++i) {
    if (patch.items[i].row) staged.emplace(patch.items[i].key, i);
  }
  auto staged_index = [&](std::string_view key) {
    auto it = staged.find(key);
    support::expect(it != staged.end(), "no entry found for key");
    return it->second;
  };
  const std::uint64_t old_count = kept.rows.size();

  if (patch.new_keys) {
    TextNumberMap key_map;
    std::vector<RowOccurrence> occurrences;
    occurrences.reserve(patch.new_keys->size());
    bool d_key = false;
    for (std::uint64_t p = 0; p < patch.new_keys->size(); ++p) {
      const std::string& key = (*patch.new_keys)[p];
      key_map.insert(SharedText(key), p);
      d_key = d_key || key.starts_with('d');
      // A staged row goes ahead of the kept row with the same key, which is how a changed row
      // replaces its old version in a reorder. A key found in neither place fails the check.
      if (auto it = staged.find(key); it != staged.end()) {
        occurrences.push_back(RowOccurrence{true, it->second});
      } else {
        const std::uint64_t* index = kept.key_map.find(key);
        support::expect(index != nullptr, "indexed occurrence");
        occurrences.push_back(RowOccurrence{false, *index});
      }
    }
    patch.key_map = std::move(key_map);
    patch.committed = d_key ? 1 : kept.committed;
    patch.order = row_order::Reorder{std::move(occurrences)};
    return;
  }

  patch.committed = kept.committed;
  patch.key_map = kept.key_map;
  // An item without a row is a removal. Its key leaves the map before new rows are entered, so a
  // later insert of the same key isn't lost.
  for (const PatchItem& item : patch.items) {
    if (!item.row && patch.key_map.contains(item.key)) {
      support::expect(patch.key_map.remove(item.key), "a present key");
    }
  }
  RowRuns& form = *patch.runs;
  const bool one_run =
      form.runs.size() == 1 && form.runs[0].old_start == 0 && form.runs[0].new_start == 0;
  if (one_run && form.runs[0].length == old_count) {
    // apply_rows_patch pushes appended rows one after another, so they must be listed by ascending
    // position to land where the key map says.
    std::stable_sort(form.new_rows.begin(), form.new_rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint64_t> appended;
    for (const auto& [position, key] : form.new_rows) {
      patch.key_map.insert(SharedText(key), position);
      appended.push_back(staged_index(key));
    }
    // Append is used only if the vector already has room for the new length, so pushing the rows
    // doesn't reallocate it.
    if (kept.rows.capacity() >= patch.new_length) {
      patch.order = row_order::Append{std::move(appended)};
    } else {
      std::vector<RowOccurrence> occurrences;
      occurrences.reserve(old_count + appended.size());
      for (std::uint64_t o = 0; o < old_count; ++o) occurrences.push_back({false, o});
      for (const std::uint64_t i : appended) occurrences.push_back({true, i});
      patch.order = row_order::Reorder{std::move(occurrences)};
    }
    return;
  }
  // Only a leading part of the old rows remains, as when 10 rows shrink to 6: the keys of rows 6
  // to 9 leave the map and the rest keep their numbers.
  if (one_run && form.new_rows.empty() && patch.new_length == form.runs[0].length &&
      patch.new_length <= old_count) {
    for (std::uint64_t o = patch.new_length; o < old_count; ++o) {
      patch.key_map.remove(kept.rows[o].key);
    }
    patch.order = row_order::Truncate{patch.new_length};
    return;
  }

  // The general case fills a slot per new position from the runs and then from the new rows. Slots
  // start empty so that a gap shows up in the check below.
  std::vector<std::optional<RowOccurrence>> at(patch.new_length);
  for (const RowRun& run : form.runs) {
    for (std::uint64_t k = 0; k < run.length; ++k) {
      const std::uint64_t o = run.old_start + k;
      const std::uint64_t p = run.new_start + k;
      support::expect(o < old_count && p < patch.new_length, "a run within the rows");
      const std::string& key = kept.rows[o].key;
      if (auto it = staged.find(key); it != staged.end()) {
        at[p] = RowOccurrence{true, it->second};
      } else {
        at[p] = RowOccurrence{false, o};
      }
      // A run that hasn't shifted already has the right numbers in the map copied from the kept
      // rows. With old_start 2 and new_start 5, old row 3 is entered at 6.
      if (run.old_start != run.new_start) patch.key_map.insert(SharedText(key), p);
    }
  }
  for (const auto& [position, key] : form.new_rows) {
    support::expect(position < patch.new_length, "a new row within the new length");
    patch.key_map.insert(SharedText(key), position);
    at[position] = RowOccurrence{true, staged_index(key)};
  }
  std::vector<RowOccurrence> occurrences;
  occurrences.reserve(at.size());
  for (const auto& occurrence : at) {
    support::expect(occurrence.has_value(), "an occurrence at every position");
    occurrences.push_back(*occurrence);
  }
  patch.order = row_order::Reorder{std::move(occurrences)};
}

// Empties the slot after the move, so an order that names the same row twice fails the check
// instead of yielding a moved-from row.
KeptRow take_row(std::optional<KeptRow>& slot, const char* fact) {
  support::expect(slot.has_value(), fact);
  KeptRow row = std::move(*slot);
  slot.reset();
  return row;
}

}  // namespace

std::vector<std::uint64_t> list_dependency_set(const KeptRows& rows) {
  std::vector<std::uint64_t> ids =
      sorted_union(rows.list_dependencies, index_ids(rows.row_dependencies));
  return sorted_union(std::move(ids), index_ids(rows.nested_dependencies));
}

void install_rows_patch(const KeptRows& kept, RowsPatch& patch) {
  // The indexes are edited as copies, so the kept rows stay as they are if the patch is never
  // applied.
  IdTextSetMap row_index = kept.row_dependencies;
  IdTextSetMap nested_index = kept.nested_dependencies;
  for (const PatchItem& item : patch.items) {
    const KeptRow* before = old_row(kept, item.key);
    const KeptRow* after = item.row ? &*item.row : nullptr;
    static const std::vector<std::uint64_t> none;
    record_difference(row_index, item.key, before ? before->dependencies : none,
                      after ? after->dependencies : none);
    const bool nested = (before && !before->nested.empty()) || (after && !after->nested.empty());
    if (nested) record_difference(nested_index, item.key, nested_set(before), nested_set(after));
  }

  // Patches are grouped by row because the index records a row once for all its nested lists. If
  // lists 0 and 1 both read 7 and both patches drop it, comparing them one at a time would find 7
  // still read by the other list and leave it in the index.
  std::map<std::string_view, std::vector<const NestedRowsPatch*>> by_row;
  for (NestedRowsPatch& nested : patch.nested) {
    const KeptRow* row = old_row(kept, nested.row_key);
    support::expect(row != nullptr, "kept occurrence");
    support::expect(nested.nested_index < row->nested.size() && nested.patch != nullptr,
                    "a nested list of the row");
    // The nested patch has to be completed before the loop below, which reads its new indexes
    // through patched_dependency_set.
    install_rows_patch(row->nested[nested.nested_index], *nested.patch);
    by_row[nested.row_key].push_back(&nested);
  }
  for (const auto& [key, patches] : by_row) {
    const KeptRow* row = old_row(kept, key);
    support::expect(row != nullptr, "kept occurrence");
    std::vector<std::uint64_t> after;
    for (std::size_t i = 0; i < row->nested.size(); ++i) {
      const RowsPatch* nested_patch = nullptr;
      for (const NestedRowsPatch* p : patches) {
        if (p->nested_index == i) nested_patch = p->patch.get();
      }
      after = sorted_union(std::move(after), patched_dependency_set(row->nested[i], nested_patch));
    }
    record_difference(nested_index, key, nested_set(row), after);
  }
  patch.row_dependencies = std::move(row_index);
  patch.nested_dependencies = std::move(nested_index);
  set_order(kept, patch);
}

void update_rows_in_place(KeptRows& kept, std::vector<PatchItem>& items,
                          std::optional<std::uint64_t> bound) {
  for (PatchItem& item : items) {
    if (!item.row) continue;
    const std::uint64_t* index = kept.key_map.find(item.key);
    // A key the old map doesn't know is skipped with its row still in the item, where the append
    // step picks it up. The size test matters because the map may still hold numbers of rows that
    // were just cut off.
    if (index == nullptr || (bound && *index >= *bound) || *index >= kept.rows.size()) continue;
    kept.rows[*index] = std::move(*item.row);
    item.row.reset();
  }
}

// The row updates look keys up in the old key map, so the new map goes in only after the rows are
// in place. Nested patches come last, as they find their rows through the new map.
void apply_rows_patch(KeptRows& kept, RowsPatch& patch, SharedScopeParts& scope_record) {
  if (kept.positions) {
    if (!patch.positions) {
      kept.positions.reset();
    } else if (!std::equal(kept.positions->entries.begin(), kept.positions->entries.end(),
                           patch.positions->begin(), patch.positions->end(),
                           [](const RowPosition& a, const RowPosition& b) {
                             return a.index == b.index && a.first == b.first &&
                                    a.second == b.second;
                           })) {
      // The epoch rises only when an entry differs; an equal list of positions leaves it as it
      // was.
      kept.positions->entries = std::move(*patch.positions);
      kept.positions->epoch += 1;
    }
  }
  if (patch.scope_record) scope_record = std::move(*patch.scope_record);
  if (patch.row_dependencies) kept.row_dependencies = std::move(*patch.row_dependencies);
  if (patch.nested_dependencies) kept.nested_dependencies = std::move(*patch.nested_dependencies);

  const bool changes_order = !std::holds_alternative<row_order::Unchanged>(patch.order);
  if (std::holds_alternative<row_order::Unchanged>(patch.order)) {
    update_rows_in_place(kept, patch.items, std::nullopt);
  } else if (auto* append = std::get_if<row_order::Append>(&patch.order)) {
    update_rows_in_place(kept, patch.items, kept.rows.size());
    for (const std::uint64_t i : append->items) {
      support::expect(i < patch.items.size(), "an inserted occurrence");
      kept.rows.push_back(take_row(patch.items[i].row, "an inserted occurrence"));
    }
  } else if (auto* truncate = std::get_if<row_order::Truncate>(&patch.order)) {
    if (kept.rows.size() >= truncate->length) kept.rows.resize(truncate->length);
    update_rows_in_place(kept, patch.items, truncate->length);
  } else {
    auto& reorder = std::get<row_order::Reorder>(patch.order);
    // The old rows move into optional slots so that each can be taken once. Rows the order doesn't
    // name are destroyed with this vector.
    std::vector<std::optional<KeptRow>> old;
    old.reserve(kept.rows.size());
    for (KeptRow& row : kept.rows) old.emplace_back(std::move(row));
    std::vector<KeptRow> rows;
    rows.reserve(reorder.occurrences.size());
    for (const RowOccurrence& occurrence : reorder.occurrences) {
      if (occurrence.inserted) {
        support::expect(occurrence.index < patch.items.size(), "an occurrence within the items");
        rows.push_back(take_row(patch.items[occurrence.index].row, "a kept occurrence"));
      } else {
        support::expect(occurrence.index < old.size(), "an occurrence within the old rows");
        rows.push_back(take_row(old[occurrence.index], "a kept occurrence"));
      }
    }
    kept.rows = std::move(rows);
  }
  // With an unchanged order the install step puts nothing in patch.key_map, so moving it over
  // would lose the kept map.
  if (changes_order) {
    kept.key_map = std::move(patch.key_map);
    kept.committed = patch.committed;
    if (kept.rows.empty()) kept.nodes_per_row.reset();
  }
  if (patch.list_dependencies) kept.list_dependencies = std::move(*patch.list_dependencies);
  kept.total = patch.total;

  for (NestedRowsPatch& nested : patch.nested) {
    const std::uint64_t* index = kept.key_map.find(nested.row_key);
    support::expect(index != nullptr && *index < kept.rows.size(), "indexed occurrence");
    KeptRow& row = kept.rows[*index];
    support::expect(nested.nested_index < row.nested.size() && nested.patch != nullptr,
                    "a nested list of the row");
    KeptRows& list = row.nested[nested.nested_index];
    // The same scope record is passed down, so a nested patch that carries one replaces what the
    // outer patch set.
    apply_rows_patch(list, *nested.patch, scope_record);
    // Recomputed after the nested patch, since the row's lists have just changed.
    row.aggregate = row_aggregate(row);
  }
  patch = RowsPatch{};
}

}  // namespace telso
