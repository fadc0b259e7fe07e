/*
 * Carries a virtualised list from one answer of its hooks to the next. update_list_state borrows
 * the geometry, records the scroll position as an anchor, folds in the previous answer's changed
 * rows, edits the rows and geometry, then works out the scroll offset again from the anchor.
 * Additions and drops at either end push or pop single rows, while rebuild_rows matches old rows
 * and geometry to the new list by key. create_list_state runs the same path on an empty state and
 * then computes the first window. The anchor has to be taken before the geometry changes, because
 * its row start is read from the old tree.
 */
#include "engine/core-plan/lists/list_update.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "engine/core-plan/lists/list_rows.h"
#include "engine/core-plan/rows/rows_view.h"
#include "support/check.h"

namespace telso {

void RowDependencyIndex::add(std::uint64_t position, std::uint32_t id) {
  auto& ids = by_row_[position];
  // by_id_ counts rows, not reads. If row 3 reads id 7 twice, the row's own count reaches 2 but
  // by_id_[7] rises once, on the first read.
  if (ids[id]++ == 0) ++by_id_[id];
}

void RowDependencyIndex::remove_row(std::uint64_t position) {
  const auto it = by_row_.find(position);
  if (it == by_row_.end()) return;
  // Each id drops by one whatever its count within the row, which mirrors add. An id that no row
  // reads any more is erased, so rows_reading answers 0 for it.
  for (const auto& [id, count] : it->second) {
    const auto counted = by_id_.find(id);
    if (counted != by_id_.end() && --counted->second == 0) by_id_.erase(counted);
  }
  by_row_.erase(it);
}

std::uint64_t RowDependencyIndex::rows_reading(std::uint32_t id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? 0 : it->second;
}

bool RowDependencyIndex::row_reads(std::uint64_t position, std::uint32_t id) const {
  const auto it = by_row_.find(position);
  return it != by_row_.end() && it->second.contains(id);
}

ListState new_list_state(const ListConfig& config, std::uint32_t node_row) {
  ListState state;
  state.start_margin = config.start_margin;
  state.end_margin = config.end_margin;
  state.estimate = config.estimate;
  state.initial_count = config.initial_count;
  state.follow_end = config.follow_end;
  state.start_at_end = config.start_at_end;
  state.node_row = node_row;
  auto geometry = state.geometry->borrow_mut();
  // A negative estimate becomes zero in the geometry, while state.estimate keeps the configured
  // number.
  geometry->estimate = std::max(config.estimate, 0.0);
  // The sum tree stores epoch 0 for a row without a measurement, so counting from 1 keeps the two
  // apart.
  geometry->epoch = 1;
  return state;
}

ListState copy_list_state(const ListState& state) {
  // The memberwise copy duplicates the shared pointers, not what they point to, so a change made
  // through the copy's geometry or tracked cell shows through the original as well.
  return state;
}

std::optional<std::string> ListRowsView::key_if_item(std::uint64_t i, const Value& item) const {
  const RowValue* row = state_.rows.at(i);
  // A position without a row and any answer other than Equal both give no key, so a key comes back
  // only for a proven match.
  if (row == nullptr || value_equals(row->item, item, true) != Equality::Equal) return std::nullopt;
  return row->key;
}

std::pair<bool, std::int64_t> ListRowsView::memo_if_content(std::uint64_t i,
                                                            const Value& content) const {
  const RowValue* row = state_.rows.at(i);
  // has_memo tells a stored memo of 0 from no memo at all; the 0 returned with false carries no
  // meaning.
  if (row == nullptr || !row->has_memo || !values_identical(row->content, content)) {
    return {false, 0};
  }
  return {true, row->memo};
}

std::string_view ListRowsView::key_at(std::uint64_t i) const {
  const RowValue* row = state_.rows.at(i);
  support::expect(row != nullptr, "list row in bounds");
  // The view points into the stored row, so it must not outlive that row.
  return row->key;
}

std::pair<std::uint64_t, std::uint64_t> ListRowsView::shape(std::uint64_t) const {
  return {state_.keys_flag ? 0 : 1, state_.rows.count()};
}

std::optional<std::uint64_t> ListRowsView::index_of(std::string_view key) const {
  return geometry_.index_of(key);
}

ListIndexResult start_state_epoch(ListState& state, ListGeometry& geometry) {
  // The records go before the epoch is started, so they are gone even when start_measure_epoch
  // fails. The caller passes in the geometry it has already borrowed, and only the tracked keys
  // are borrowed here.
  state.row_dependencies.clear();
  auto tracked = state.tracked->borrow_mut();
  return start_measure_epoch(geometry, *tracked);
}

support::Result<ScrollAnchor, std::uint8_t> capture_scroll_anchor(const ListState& state,
                                                                  const ListGeometry& g) {
  const double y = state.scroll_offset;
  const double h = state.viewport_extent;
  // A viewport extent of zero is accepted. A NaN extent fails both comparisons and is refused
  // together with negative and infinite ones.
  if (!std::isfinite(y) || !(h == 0 || (h > 0 && std::isfinite(h)))) {
    return support::Err{kMalformedList};
  }
  const double c = g.content_extent();
  // Offset 0 is the start of the first row and the leading extent lies at negative offsets. With
  // content 1000, trailing 20 and a viewport of 300 the maximum is 720; content too short to fill
  // the viewport gives -leading_extent instead.
  const double maximum = std::max(c + g.trailing_extent - h, -g.leading_extent);
  const double clamped = std::max(std::min(y, maximum), 0.0);
  ScrollAnchor anchor;
  anchor.kind = ScrollAnchor::Kind::Absolute;
  anchor.absolute_offset = y;
  // Keeps the distance scrolled past the end: an offset of 750 against a maximum of 720 leaves 30.
  anchor.extra_offset = std::max(y - maximum, 0.0);
  anchor.pinned_to_end = state.follow_end && h > 0 &&
                         maximum - std::max(std::min(y, maximum), -g.leading_extent) < 1.0;
  if (clamped > 0 || anchor.pinned_to_end) {
    // The lookup is exclusive, so an offset on a boundary picks the row that starts there. With
    // rows of 40, offset 100 gives row 2, previous start 80 and offset 20 in the row. Past the
    // last row, or when the rows have no extent, nothing is found and the anchor stays Absolute.
    if (const auto row = sum_tree_row_at(g.tree, clamped, false)) {
      anchor.kind = ScrollAnchor::Kind::Row;
      anchor.row_index = *row;
      anchor.previous_start = sum_tree_offset_of(g.tree, *row);
      anchor.offset_in_row = std::max(clamped - anchor.previous_start, 0.0);
    }
  }
  return anchor;
}

namespace {

using Changed = std::vector<std::pair<std::uint64_t, RowValue>>;

ListStateError malformed() {
  return ListStateError{kMalformedList};
}

bool any_key_begins_with_d(const std::vector<RowValue>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const RowValue& r) { return !r.key.empty() && r.key.front() == 'd'; });
}

bool same_content(const Value& a, const Value& b) {
  return value_equals(a, b, true) == Equality::Equal;
}

// A row kept by key whose content changed loses its measurement and records.
ListIndexResult reset_changed_content(ListState& state, ListGeometry& g, std::uint64_t position,
                                      const RowValue& row, std::uint64_t& reset) {
  {
    auto tracked = state.tracked->borrow_mut();
    // A tracked key loses its tracking and its extent goes back to the estimate; an untracked row
    // goes straight on to the invalidation. The inner block ends the borrow of the tracked keys
    // before that step.
    if (tracked->keys.contains(row.key)) {
      remove_tracked_key(*tracked, row.key);
      if (auto recorded = record_row_extent(g, row.key, g.estimate); !recorded) return recorded;
    }
  }
  state.row_dependencies.remove_row(position);
  auto invalidated = invalidate_row(g, row.key);
  if (!invalidated) return support::Err{std::move(invalidated).error()};
  ++reset;
  return support::Unit{};
}

// A row anchor outside a single run moves to the nearest row inside it.
void anchor_into_run(ScrollAnchor& anchor, const RowRun& run, const ListGeometry& g) {
  if (anchor.kind != ScrollAnchor::Kind::Row || run.length == 0) return;
  std::uint64_t target = anchor.row_index;
  // The run holds the rows carried over from the old list, so the anchor is clamped to its first
  // or last row.
  if (target < run.old_start) target = run.old_start;
  if (target >= run.old_start + run.length) target = run.old_start + run.length - 1;
  if (target == anchor.row_index) return;
  const double from = sum_tree_offset_of(g.tree, anchor.row_index);
  const double to = sum_tree_offset_of(g.tree, target);
  // Start plus offset stays the same, so the anchor still marks the same place. With rows of 40,
  // moving from row 2 at offset 20 to row 5 gives 20 + 80 - 200 = -100, and 200 - 100 is still
  // 100. The offset may therefore be negative or larger than the row.
  anchor.offset_in_row += from - to;
  anchor.previous_start = to;
  anchor.row_index = target;
}

ListScrollView scroll_view_of(const ListState& state) {
  return ListScrollView{state.has_viewport(), state.viewport_extent, state.scroll_offset,
                        state.anchor_shift};
}

support::Status<ListStateError> restore_anchor(ListState& state, const ListGeometry& g,
                                               const std::optional<ScrollAnchor>& anchor,
                                               std::uint64_t inserted, std::uint64_t removed) {
  if (!anchor) return support::Unit{};
  // anchored_offset works on a copy of the scroll fields, which is written back only on success,
  // so a failure leaves the state's offset and shift as they were.
  ListScrollView view = scroll_view_of(state);
  if (auto restored = anchored_offset(*anchor, inserted, removed, g, view); !restored) {
    return support::Err{malformed()};
  }
  state.scroll_offset = view.offset;
  state.anchor_shift = view.anchor_shift;
  return support::Unit{};
}

// Case f: the whole row list again, the geometry rebuilt when its keys changed.
support::Result<std::uint64_t, ListStateError> rebuild_rows(ListState& state, ListGeometry& g,
                                                            const RunsPatch& patch,
                                                            std::optional<ScrollAnchor> anchor,
                                                            std::uint32_t flags) {
  // The slots below point into this copy and into the patch, so both must stay alive and unmoved
  // until new_rows has been filled.
  const std::vector<RowValue> old_rows = state.rows.all();
  const std::uint64_t n = old_rows.size();
  const std::uint64_t n_new = patch.new_length;
  std::vector<const RowValue*> slots(n_new, nullptr);
  // Changed rows claim their slots first, so they win over an old row that a run maps to the same
  // position. Old rows A B C, a run of length 3 from old 0 to new 1 and a changed row X at 0 give
  // X A B C.
  for (const auto& [position, row] : patch.changed_rows) {
    support::expect(position < n_new,
                    "internal error: entered unreachable code: unmatched index in runs");
    slots[position] = &row;
  }
  if (patch.runs) {
    for (const RowRun& run : *patch.runs) {
      support::expect(run.old_start + run.length <= n && run.new_start + run.length <= n_new,
                      "internal error: entered unreachable code: unmatched tail in runs");
      for (std::uint64_t k = 0; k < run.length; ++k) {
        if (slots[run.new_start + k] == nullptr)
          slots[run.new_start + k] = &old_rows[run.old_start + k];
      }
    }
    for (const RowValue* slot : slots) {
      support::expect(slot != nullptr,
                      "internal error: entered unreachable code: unmatched index in runs");
    }
  } else {
    // Without runs, a position that has no changed row keeps the old row at the same position.
    for (std::uint64_t p = 0; p < n_new; ++p) {
      if (slots[p] != nullptr) continue;
      support::expect(p < n, "internal error: entered unreachable code: unmatched tail in runs");
      slots[p] = &old_rows[p];
    }
  }
  std::vector<RowValue> new_rows;
  new_rows.reserve(n_new);
  for (const RowValue* slot : slots) new_rows.push_back(*slot);
  std::vector<std::string> keys;
  keys.reserve(n_new);
  for (const RowValue& row : new_rows) keys.push_back(row.key);

  std::unordered_map<std::string_view, std::uint64_t> new_index;
  for (std::uint64_t i = 0; i < n_new; ++i) {
    // A duplicate key is refused here, before the rebuild has written to the rows or the geometry.
    // The index holds views into keys, so that vector must not change while the index is in use.
    if (!new_index.emplace(keys[i], i).second) return support::Err{malformed()};
  }
  // The anchor follows its row's key, or the nearest earlier row that stays.
  if (anchor && anchor->kind == ScrollAnchor::Kind::Row) {
    std::optional<std::uint64_t> kept;
    std::uint64_t from = anchor->row_index;
    // Walks from the anchor row down to row 0; testing before the decrement keeps the unsigned
    // counter from wrapping.
    for (std::uint64_t j = from + 1; j-- > 0;) {
      if (j < n && new_index.contains(old_rows[j].key)) {
        kept = j;
        break;
      }
    }
    if (!kept) {
      anchor->kind = ScrollAnchor::Kind::Absolute;
    } else {
      // Must run before the geometry is replaced, since the start comes from the old tree. If row
      // 4 at start 160 with offset 10 is gone and row 3 at start 120 stays, the offset becomes 50
      // and the place is unchanged. Only row_index is a position in the new list.
      const double start = sum_tree_offset_of(g.tree, *kept);
      anchor->offset_in_row += anchor->previous_start - start;
      anchor->previous_start = start;
      anchor->row_index = new_index.at(old_rows[*kept].key);
    }
  }
  const bool order_changed = [&] {
    // Only positions present in both lists are compared, so adding or dropping rows at the end
    // alone does not count as a change of order.
    for (std::uint64_t i = 0; i < std::min(n, n_new); ++i) {
      if (old_rows[i].key != keys[i]) return true;
    }
    return false;
  }();
  if (!geometry_keys_equal(g, keys)) {
    std::vector<GeometryRow> rows;
    rows.reserve(n_new);
    for (const std::string& key : keys) {
      // A key the geometry already knows brings its extent and measurement to the new position. A
      // new key starts unmeasured, at the estimate, with a generation number of its own.
      if (const auto index = g.index_of(key)) {
        rows.push_back(g.row(*index));
        continue;
      }
      if (g.generation == std::numeric_limits<std::uint64_t>::max()) {
        return support::Err{malformed()};
      }
      rows.push_back(GeometryRow{std::nullopt, g.estimate, ++g.generation});
    }
    if (auto replaced = geometry_replace_rows(g, keys, std::move(rows)); !replaced) {
      return support::Err{malformed()};
    }
  }
  state.keys_flag = any_key_begins_with_d(new_rows);
  const bool first_moved = n_new == 0 || n == 0 || old_rows.front().key != keys.front();
  // True when the old last row is gone or no longer last. From A B C to A C B, row C sits at 1 and
  // 1 + 1 < 3, so the end changed; from A B C to B C it is still last.
  const bool rows_follow = n_new == 0 || (n == 0 ? n_new > 0 : [&] {
                             const auto last = new_index.find(old_rows.back().key);
                             return last == new_index.end() || last->second + 1 < n_new;
                           }());
  state.start_changed = state.start_changed || first_moved;
  state.end_changed = state.end_changed || rows_follow;
  ListRowStore rebuilt;
  rebuilt.middle = std::make_shared<std::vector<RowValue>>(new_rows);
  state.rows = std::move(rebuilt);

  std::uint64_t reset = 0;
  // Dependency records are filed by row position, so once an overlapping position holds another
  // key they describe the wrong rows. Starting an epoch clears them all and takes the place of the
  // resets row by row.
  if ((flags & kUpdateNewEpoch) != 0 || (order_changed && !state.row_dependencies.empty())) {
    if (auto started = start_state_epoch(state, g); !started) return support::Err{malformed()};
  } else {
    std::unordered_map<std::string_view, const RowValue*> old_by_key;
    for (const RowValue& row : old_rows) old_by_key.emplace(row.key, &row);
    for (const auto& [position, row] : patch.changed_rows) {
      const auto old = old_by_key.find(row.key);
      // A row with a new key has nothing to reset, and equal content keeps its measurement and
      // records.
      if (old == old_by_key.end() || same_content(old->second->content, row.content)) continue;
      if (auto r = reset_changed_content(state, g, position, row, reset); !r) {
        return support::Err{malformed()};
      }
    }
  }
  if (anchor) {
    // The pin is taken out of the state whether or not it is used below, so it affects one rebuild
    // at most.
    const auto pinned = std::exchange(state.pinned, std::nullopt);
    const auto index_in = [](const auto& rows,
                             std::string_view key) -> std::optional<std::uint64_t> {
      for (std::uint64_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key == key) return i;
      }
      return std::nullopt;
    };
    // When the pinned key has the same position in both lists, or is in neither, the offset is
    // only clamped to the new scroll range; otherwise it follows the anchor.
    if (pinned && index_in(old_rows, pinned->first) == index_in(new_rows, pinned->first)) {
      const ScrollRange range = list_scroll_range(g, state.viewport_extent);
      state.scroll_offset = std::clamp(state.scroll_offset, range.minimum, range.maximum);
    } else if (auto restored = restore_anchor(state, g, anchor, 0, 0); !restored) {
      return support::Err{restored.error()};
    }
  }
  return reset;
}

}  // namespace

support::Result<ListUpdateCounts, ListStateError> update_list_state(ListState& state,
                                                                    RunsPatch patch,
                                                                    std::uint32_t flags) {
  // This borrow lasts for the whole update, so the helpers are handed g and do not borrow the cell
  // again.
  auto geometry = state.geometry->borrow_mut();
  ListGeometry& g = *geometry;
  std::optional<ScrollAnchor> anchor;
  if (state.has_viewport()) {
    auto captured = capture_scroll_anchor(state, g);
    if (!captured) return support::Err{malformed()};
    anchor = captured.value();
  }
  // The last answer's changed rows were read by the hooks as part of the
  // rows; they are folded in before this answer replaces them.
  fold_changed_rows(state.rows);
  const std::uint64_t n = state.rows.count();
  const std::uint64_t n_new = patch.new_length;
  const Changed& changed = patch.changed_rows;
  // Counted now, because the changed rows are moved out of the patch before the counts are
  // returned.
  const ListUpdateCounts counts{changed.size(), 0};
  const bool one_run = patch.runs && patch.runs->size() == 1;
  const RowRun run = one_run ? patch.runs->front() : RowRun{};
  if (one_run && anchor) anchor_into_run(*anchor, run, g);
  const auto positions_from = [&](std::uint64_t first) {
    // The changed rows must be consecutive and in order: for first = 5 their positions have to be
    // 5, 6, 7 and so on.
    for (std::uint64_t i = 0; i < changed.size(); ++i) {
      if (changed[i].first != first + i) return false;
    }
    return true;
  };
  const auto finish_end_case =
      [&](std::uint64_t inserted,
          std::uint64_t removed) -> support::Result<ListUpdateCounts, ListStateError> {
    // The epoch comes first, since restoring the anchor reads the geometry that it may alter. The
    // patch's rows are moved last because changed refers to them.
    if ((flags & kUpdateNewEpoch) != 0) {
      if (auto started = start_state_epoch(state, g); !started) return support::Err{malformed()};
    }
    if (auto restored = restore_anchor(state, g, anchor, inserted, removed); !restored) {
      return support::Err{restored.error()};
    }
    state.rows.changed = std::move(patch.changed_rows);
    return counts;
  };

  // a. The order is unchanged.
  if (!patch.runs && n_new == n && std::all_of(changed.begin(), changed.end(), [&](const auto& c) {
        const RowValue* old = state.rows.at(c.first);
        return old != nullptr && old->key == c.second.key;
      })) {
    if (n_new == 0) state.start_changed = state.end_changed = true;
    ListUpdateCounts result = counts;
    if ((flags & kUpdateNewEpoch) != 0) {
      // A new epoch replaces the comparison of single rows, so passed_on stays 0 on this path.
      if (auto started = start_state_epoch(state, g); !started) return support::Err{malformed()};
    } else {
      for (const auto& [position, row] : changed) {
        if (same_content(state.rows.at(position)->content, row.content)) continue;
        if (auto r = reset_changed_content(state, g, position, row, result.passed_on); !r) {
          return support::Err{malformed()};
        }
      }
    }
    // No row has moved, but a reset may have altered extents above the anchor, so the offset is
    // still worked out again.
    if (auto restored = restore_anchor(state, g, anchor, 0, 0); !restored) {
      return support::Err{restored.error()};
    }
    state.rows.changed = std::move(patch.changed_rows);
    return result;
  }
  // b. Rows appended.
  if (one_run && run == RowRun{0, 0, n} && n_new > n && changed.size() == n_new - n &&
      positions_from(n)) {
    for (const auto& [position, row] : changed) {
      if (auto pushed = push_keyed_row(g, row.key, TreeEnd::Back); !pushed) {
        return support::Err{malformed()};
      }
      state.rows.suffix.push_back(row);
    }
    state.keys_flag = state.keys_flag || any_key_begins_with_d(state.rows.suffix);
    state.end_changed = true;
    return finish_end_case(0, 0);
  }
  // c. Rows dropped at the end.
  if (one_run && run == RowRun{0, 0, n_new} && n_new < n &&
      n - n_new <= state.rows.suffix.size() + state.rows.back_visible()) {
    // Rows leave from the last position backwards. With n = 10, n_new = 7 and two suffix rows,
    // positions 9 and 8 come off the suffix and position 7 raises back_dropped, which erases no
    // stored row.
    for (std::uint64_t removed = 0; removed < n - n_new; ++removed) {
      support::expect(g.row_count() > 0, "suffix row");
      geometry_pop_row(g, TreeEnd::Back);
      state.row_dependencies.remove_row(n - 1 - removed);
      if (!state.rows.suffix.empty()) {
        state.rows.suffix.pop_back();
      } else {
        ++state.rows.back_dropped;
      }
    }
    state.end_changed = state.end_changed || n_new == 0;
    if (n_new == 0) state.start_changed = true;
    return finish_end_case(0, 0);
  }
  // d. Rows inserted before the first row.
  if (one_run && run.old_start == 0 && run.length == n && n + run.new_start == n_new &&
      run.new_start > 0 && changed.size() == run.new_start && positions_from(0)) {
    // Rows go in back to front, because each push lands before the ones already there. For new
    // rows A B, B is pushed first and then A, so the last element of prefix is the first row of
    // the list.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      if (auto pushed = push_keyed_row(g, it->second.key, TreeEnd::Front); !pushed) {
        return support::Err{malformed()};
      }
      state.rows.prefix.push_back(it->second);
    }
    for (const auto& [position, row] : changed) {
      if (!row.key.empty() && row.key.front() == 'd') state.keys_flag = true;
    }
    state.start_changed = true;
    // The inserted count tells the anchor how many rows now stand before its row; additions at the
    // end pass 0.
    return finish_end_case(run.new_start, 0);
  }
  // e. Rows dropped at the front.
  if (one_run && run.new_start == 0 && run.length == n_new && n_new + run.old_start == n &&
      run.old_start > 0 && run.old_start <= state.rows.prefix.size() + state.rows.front_visible()) {
    for (std::uint64_t removed = 0; removed < run.old_start; ++removed) {
      support::expect(g.row_count() > 0, "prefix row");
      geometry_pop_row(g, TreeEnd::Front);
      state.row_dependencies.remove_row(removed);
      if (!state.rows.prefix.empty()) {
        // The prefix holds the list's first row as its last element, so pop_back removes rows from
        // the top down.
        state.rows.prefix.pop_back();
      } else {
        ++state.rows.front_dropped;
      }
    }
    state.start_changed = state.start_changed || n_new == 0;
    if (n_new == 0) state.end_changed = true;
    return finish_end_case(0, run.old_start);
  }
  // f. Anything else.
  // The rebuilt middle segment holds the changed rows already.
  auto rebuilt = rebuild_rows(state, g, patch, anchor, flags);
  if (!rebuilt) return support::Err{rebuilt.error()};
  return ListUpdateCounts{counts.changed_rows, rebuilt.value()};
}

support::Result<CreatedList, ListStateError> create_list_state(const ListConfig& config,
                                                               std::uint32_t node_row,
                                                               RunsPatch first) {
  CreatedList created{new_list_state(config, node_row), {}};
  // The fresh state has no viewport, so no anchor is taken and the scroll offset stays at 0.
  auto updated = update_list_state(created.state, std::move(first), 0);
  if (!updated) return support::Err{updated.error()};
  commit_list_rows(created.state.rows);
  // The mutable borrow ended when update_list_state returned, so the window can borrow the same
  // geometry cell.
  auto window = compute_state_window(created.state);
  if (!window) return support::Err{window.error()};
  created.window = std::move(window).value();
  return created;
}

support::Result<std::vector<WindowItem>, ListStateError> compute_state_window(
    const ListState& state) {
  const auto geometry = state.geometry->borrow();
  ListWindowInput input;
  input.has_viewport = state.has_viewport();
  input.viewport_extent = state.viewport_extent;
  input.offset = state.scroll_offset;
  input.initial_count = state.initial_count;
  input.policy = state.policy;
  input.before_factor = state.before_factor;
  input.after_factor = state.after_factor;
  // Gap entries are left out: a gap, three rows and another gap count as 3.
  input.realised_rows = static_cast<std::uint64_t>(std::count_if(
      state.realised.begin(), state.realised.end(), [](const RealisedEntry& e) { return !e.gap; }));
  input.node_row = state.node_row;
  return compute_list_window(*geometry, input);
}

}  // namespace telso
