/*
 * Maps scroll offsets to row ranges for a list whose rows can be pushed and popped at either end
 * without renumbering the others. Row records and keys lie in three parallel stretches (front,
 * middle, back), beside a sum tree over the extents and a map from key to position; an edit has to
 * keep all of these in step. Once open_geometry_undo has opened a log, edits record how to reverse
 * themselves, and rollback_geometry replays those records newest first. The window and anchor
 * calculations read the geometry without changing it.
 */
#include "engine/core-plan/lists/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "support/check.h"

namespace telso {

ListGeometry::ListGeometry() : tree(std::move(sum_tree_with_capacity(0)).value()) {}
ListGeometry::ListGeometry(ListGeometry&&) noexcept = default;
ListGeometry& ListGeometry::operator=(ListGeometry&&) noexcept = default;
ListGeometry::~ListGeometry() = default;

namespace {

// Row i lives in the reversed front rows, the middle rows or the back rows.
template <typename Geometry>
auto& row_storage(Geometry& g, std::uint64_t index) {
  // The front vectors are stored in reverse so that a push at the list's front is a cheap
  // push_back. With 2 front and 3 middle rows, index 0 is front_rows[1], index 1 is front_rows[0],
  // index 2 is middle_rows[0] and index 5 is back_rows[0].
  const std::uint64_t f = g.front_rows.size();
  const std::uint64_t m = g.middle_rows.size();
  if (index < f) return g.front_rows[f - 1 - index];
  if (index < f + m) return g.middle_rows[index - f];
  support::expect(index - f - m < g.back_rows.size(), "row index within the rows");
  return g.back_rows[index - f - m];
}

GeometryScalars scalars_of(const ListGeometry& g) {
  return GeometryScalars{g.estimate,        g.epoch,          g.generation,
                         g.trailing_extent, g.leading_extent, g.row_gap};
}

// These values are saved once when a log opens, not per edit; the origin isn't among them because
// the undo entries put it back themselves.
void restore_scalars(ListGeometry& g, const GeometryScalars& s) {
  g.estimate = s.estimate;
  g.epoch = s.epoch;
  g.generation = s.generation;
  g.trailing_extent = s.trailing_extent;
  g.leading_extent = s.leading_extent;
  g.row_gap = s.row_gap;
}

void log_entry(ListGeometry& g, GeometryUndoEntry entry) {
  if (g.undo) g.undo->entries.push_back(std::move(entry));
}

GeometryUndoEntry entry_of(GeometryUndoEntry::Kind kind) {
  GeometryUndoEntry entry;
  entry.kind = kind;
  return entry;
}

// Drops the first or the last of the shared middle keys; the array is
// shared with earlier snapshots, so it is copied.
void drop_middle_key(ListGeometry& g, bool last) {
  // Each call copies the whole array, so popping many middle rows one by one costs the array's
  // length each time.
  auto keys = std::make_shared<std::vector<std::string>>(*g.middle_keys);
  if (last) {
    keys->pop_back();
  } else {
    keys->erase(keys->begin());
  }
  g.middle_keys = std::move(keys);
}

// Takes the first or last row out of whichever vectors hold it (a row
// pushed at one end may since have been reached from the other).
std::pair<std::string, GeometryRow> take_end_row(ListGeometry& g, TreeEnd end) {
  // The caller must know that a row exists, and must itself update the tree, the positions and, at
  // the front, the origin.
  std::pair<std::string, GeometryRow> taken;
  if (end == TreeEnd::Back) {
    if (!g.back_rows.empty()) {
      taken = {std::move(g.back_keys.back()), g.back_rows.back()};
      g.back_keys.pop_back();
      g.back_rows.pop_back();
    } else if (!g.middle_rows.empty()) {
      // The key is copied, not moved, because snapshots may share the array.
      taken = {g.middle_keys->back(), g.middle_rows.back()};
      drop_middle_key(g, true);
      g.middle_rows.pop_back();
    } else {
      // Back and middle are empty here, and the front vectors are reversed, so the list's last row
      // is their first element.
      taken = {std::move(g.front_keys.front()), g.front_rows.front()};
      g.front_keys.erase(g.front_keys.begin());
      g.front_rows.erase(g.front_rows.begin());
    }
  } else {
    if (!g.front_rows.empty()) {
      taken = {std::move(g.front_keys.back()), g.front_rows.back()};
      g.front_keys.pop_back();
      g.front_rows.pop_back();
    } else if (!g.middle_rows.empty()) {
      taken = {g.middle_keys->front(), g.middle_rows.front()};
      drop_middle_key(g, false);
      g.middle_rows.erase(g.middle_rows.begin());
    } else {
      taken = {std::move(g.back_keys.front()), g.back_rows.front()};
      g.back_keys.erase(g.back_keys.begin());
      g.back_rows.erase(g.back_rows.begin());
    }
  }
  return taken;
}

// The run of one row found by a pinned key, if the key names a row.
std::optional<RowIndexRange> pinned_run(const ListGeometry& g, std::optional<std::string_view> key) {
  // A pinned key that names no row yields no run rather than an error.
  if (!key) return std::nullopt;
  const auto index = g.index_of(*key);
  if (!index) return std::nullopt;
  return RowIndexRange{*index, *index + 1};
}

bool viewport_extent_valid(double h) {
  // NaN fails both comparisons, so it is refused along with negative and infinite extents.
  return h == 0 || (h > 0 && std::isfinite(h));
}

double maximum_offset(const ListGeometry& g, double h) {
  // Content 300 with trailing extent 20 and viewport 100 gives 220. Content 50 with the same
  // viewport, no trailing extent and a leading extent of 10 gives -10, since the result doesn't
  // drop below the minimum offset.
  return std::max(g.content_extent() + g.trailing_extent - h, -g.leading_extent);
}

// The rows that the span [start, end) covers.
RowIndexRange rows_between(const SumTree& tree, double start, double end) {
  // A start that meets no row gives tree.count, which makes an empty range at the list's end.
  const std::uint64_t first = sum_tree_row_at(tree, start, false).value_or(tree.count);
  if (start >= end) return RowIndexRange{first, first};
  const auto last = sum_tree_row_at(tree, end, true);
  return RowIndexRange{first, last ? *last + 1 : tree.count};
}

void undo_entry(ListGeometry& g, GeometryUndoEntry& entry) {
  using Kind = GeometryUndoEntry::Kind;
  // Each case assumes the geometry stands exactly as it did just after the recorded edit, which is
  // why entries must be replayed newest first. Entries are consumed: their keys, trees and
  // snapshots are moved out.
  switch (entry.kind) {
    case Kind::RowChanged: {
      const std::uint64_t leaf = g.tree.front + entry.row_index;
      support::expect(sum_tree_set_extent(g.tree, leaf, entry.row.extent, true).ok(),
                      "a recorded height fits");
      // The tree holds epoch 0 for an unmeasured row, as invalidate_row also writes it.
      sum_tree_set_epoch(g.tree, leaf, entry.row.measured.value_or(0));
      row_storage(g, entry.row_index) = entry.row;
      return;
    }
    case Kind::PushedBack:
      support::expect(g.tree.count > 0, "pushed back key");
      g.positions.erase(take_end_row(g, TreeEnd::Back).first);
      sum_tree_pop_back(g.tree);
      return;
    case Kind::PushedFront:
      support::expect(g.tree.count > 0, "pushed front key");
      g.positions.erase(take_end_row(g, TreeEnd::Front).first);
      ++g.origin;
      sum_tree_pop_front(g.tree);
      return;
    case Kind::PoppedBack:
      support::expect(sum_tree_push(g.tree, TreeEnd::Back, entry.row, nullptr).ok(),
                      "restored row fits");
      // The push has already counted the row, so its index is count - 1; the map is filled before
      // the key is moved away.
      g.positions[entry.key] = g.origin + g.tree.count - 1;
      // A row popped from the middle or front stretch returns to the back one. The list order
      // still holds, because those stretches are popped from this end only when the ones behind
      // them are empty.
      g.back_keys.push_back(std::move(entry.key));
      g.back_rows.push_back(entry.row);
      return;
    case Kind::PoppedFront:
      support::expect(sum_tree_push(g.tree, TreeEnd::Front, entry.row, nullptr).ok(),
                      "restored row fits");
      --g.origin;
      g.positions[entry.key] = g.origin;
      g.front_keys.push_back(std::move(entry.key));
      g.front_rows.push_back(entry.row);
      return;
    case Kind::TreeRegrown:
      // A push logs its regrowth before itself, so on replay the row leaves the new tree first and
      // then the old tree returns whole.
      g.tree = std::move(*entry.tree);
      return;
    case Kind::GeometryReplaced:
      // This overwrites g.undo as well; rollback_geometry has already moved the log into a local,
      // so the entries being replayed survive.
      g = std::move(*entry.geometry);
      return;
    case Kind::RowsReplaced: {
      GeometryRowsSnapshot& s = *entry.rows;
      g.middle_rows = std::move(s.middle_rows);
      g.tree = std::move(s.tree);
      g.middle_keys = std::move(s.middle_keys);
      g.positions = std::move(s.positions);
      g.front_keys = std::move(s.front_keys);
      g.front_rows = std::move(s.front_rows);
      g.back_keys = std::move(s.back_keys);
      g.back_rows = std::move(s.back_rows);
      g.origin = s.origin;
      return;
    }
  }
  support::fatal("a known geometry undo kind");
}

}  // namespace

const GeometryRow& ListGeometry::row(std::uint64_t index) const {
  return row_storage(*this, index);
}

const std::string& ListGeometry::key(std::uint64_t index) const {
  const std::uint64_t f = front_keys.size();
  const std::uint64_t m = middle_keys->size();
  if (index < f) return front_keys[f - 1 - index];
  if (index < f + m) return (*middle_keys)[index - f];
  support::expect(index - f - m < back_keys.size(), "row index within the keys");
  return back_keys[index - f - m];
}

std::optional<std::uint64_t> ListGeometry::index_of(std::string_view key) const {
  const auto found = positions.find(std::string(key));
  if (found == positions.end()) return std::nullopt;
  // Positions are relative to a moving origin, and unsigned wraparound is intended. After one
  // front push from origin 0 the origin is 2^64 - 1: the new row's position equals it and gives
  // index 0, while the row stored at position 0 gives index 1.
  const std::uint64_t index = found->second - origin;
  if (index >= tree.count) return std::nullopt;
  return index;
}

double ListGeometry::content_extent() const {
  if (tree.count == 0) return tree.total();
  // One row gap comes off the total, floored at zero: 330 with a gap of 10 gives 320, and 4 with
  // the same gap gives 0.
  return std::max(tree.total() - row_gap, 0.0);
}

ListIndexResult geometry_push_row(ListGeometry& g, TreeEnd end, std::string key, GeometryRow row) {
  // Tested before anything changes, so a duplicate leaves the geometry as it was.
  if (g.positions.contains(key)) {
    return support::Err{ListIndexError{ListIndexError::Kind::DuplicateKey, std::move(key)}};
  }
  std::vector<SumTree> regrown;
  const auto pushed = sum_tree_push(g.tree, end, row, &regrown);
  // A regrowth before a failed extent stays, logged, so that rollback
  // restores the old tree.
  for (SumTree& old : regrown) {
    GeometryUndoEntry entry = entry_of(GeometryUndoEntry::Kind::TreeRegrown);
    entry.tree = std::make_unique<SumTree>(std::move(old));
    log_entry(g, std::move(entry));
  }
  // On failure the keys, rows and positions are still untouched; only a regrown tree may have been
  // kept.
  if (!pushed) return pushed;
  if (end == TreeEnd::Back) {
    g.positions[key] = g.origin + g.tree.count - 1;
    g.back_keys.push_back(std::move(key));
    g.back_rows.push_back(row);
    log_entry(g, entry_of(GeometryUndoEntry::Kind::PushedBack));
  } else {
    // Moving the origin down raises the index of every existing row by one without touching its
    // map entry.
    --g.origin;
    g.positions[key] = g.origin;
    g.front_keys.push_back(std::move(key));
    g.front_rows.push_back(row);
    log_entry(g, entry_of(GeometryUndoEntry::Kind::PushedFront));
  }
  return support::Unit{};
}

void geometry_pop_row(ListGeometry& g, TreeEnd end) {
  support::expect(g.tree.count > 0, "a row to pop");
  GeometryUndoEntry entry;
  // The key and row go into the entry whole, since undoing the pop has to push them back.
  std::tie(entry.key, entry.row) = take_end_row(g, end);
  if (end == TreeEnd::Back) {
    entry.kind = GeometryUndoEntry::Kind::PoppedBack;
    sum_tree_pop_back(g.tree);
  } else {
    entry.kind = GeometryUndoEntry::Kind::PoppedFront;
    ++g.origin;
    sum_tree_pop_front(g.tree);
  }
  g.positions.erase(entry.key);
  log_entry(g, std::move(entry));
}

ListIndexResult geometry_measure_row(ListGeometry& g, std::uint64_t index, double extent,
                                     std::uint64_t epoch) {
  support::expect(index < g.tree.count, "row index within the rows");
  const std::uint64_t leaf = g.tree.front + index;
  // This comes first because it can refuse the extent, and then neither a log entry nor a row
  // change may follow.
  if (auto set = sum_tree_set_extent(g.tree, leaf, extent, true); !set) return set;
  // The row record still holds the old extent and epoch here; logging after the assignments below
  // would record the new ones.
  log_row_change(g, index);
  sum_tree_set_epoch(g.tree, leaf, epoch);
  GeometryRow& row = row_storage(g, index);
  row.extent = extent;
  row.measured = epoch;
  return support::Unit{};
}

ListIndexResult geometry_replace_rows(ListGeometry& g, std::vector<std::string> keys,
                                      std::vector<GeometryRow> rows) {
  support::expect(keys.size() == rows.size(), "one key per row");
  // Map and tree are built aside, so a duplicate key or a failed tree returns with the geometry
  // unchanged.
  std::unordered_map<std::string, std::uint64_t> positions;
  for (std::uint64_t i = 0; i < keys.size(); ++i) {
    if (!positions.emplace(keys[i], i).second) {
      return support::Err{ListIndexError{ListIndexError::Kind::DuplicateKey, keys[i]}};
    }
  }
  auto tree = sum_tree_from_rows(rows);
  if (!tree) return support::Err{std::move(tree).error()};
  if (g.undo) {
    GeometryUndoEntry entry = entry_of(GeometryUndoEntry::Kind::RowsReplaced);
    // The old parts are moved, not copied, into the snapshot; each moved-from member is assigned
    // or cleared below.
    entry.rows = std::make_unique<GeometryRowsSnapshot>(GeometryRowsSnapshot{
        std::move(g.middle_rows), std::move(g.tree), std::move(g.middle_keys),
        std::move(g.positions), std::move(g.front_keys), std::move(g.front_rows),
        std::move(g.back_keys), std::move(g.back_rows), g.origin});
    log_entry(g, std::move(entry));
  }
  g.middle_rows = std::move(rows);
  g.tree = std::move(tree).value();
  g.middle_keys = std::make_shared<const std::vector<std::string>>(std::move(keys));
  g.positions = std::move(positions);
  g.front_keys.clear();
  g.front_rows.clear();
  g.back_keys.clear();
  g.back_rows.clear();
  // The new positions were numbered from 0, so the origin must match.
  g.origin = 0;
  return support::Unit{};
}

void geometry_replace(ListGeometry& g, ListGeometry replacement) {
  // The log is taken out first so that it outlives both moves: the saved geometry carries no log,
  // and the replacement's own log, if it has one, is discarded.
  std::unique_ptr<GeometryUndoLog> log = std::move(g.undo);
  if (log) {
    GeometryUndoEntry entry = entry_of(GeometryUndoEntry::Kind::GeometryReplaced);
    entry.geometry = std::make_unique<ListGeometry>(std::move(g));
    log->entries.push_back(std::move(entry));
  }
  g = std::move(replacement);
  g.undo = std::move(log);
}

support::Result<ListWindow, ListIndexError> list_window(
    const ListGeometry& g, const std::array<std::optional<std::string_view>, 2>& pinned,
    double offset, double viewport_extent, double extent_before, double extent_after) {
  if (!std::isfinite(offset) || !viewport_extent_valid(viewport_extent)) {
    return support::Err{ListIndexError{ListIndexError::Kind::InvalidGeometry, {}}};
  }
  const double content = g.content_extent();
  // The lower bound is applied last, so a negative maximum still gives 0. With content 1000 and
  // viewport 200 and no trailing extent, offset 950 becomes 800.
  const double start = std::max(std::min(offset, maximum_offset(g, viewport_extent)), 0.0);
  // A trailing extent can put the start past the content: content 1000, trailing extent 300 and
  // viewport 200 allow a start of 1100 against an end of 1000, and the visible range is then
  // empty.
  const double end = std::min(start + viewport_extent, content);
  ListWindow window;
  window.offset = start;
  window.visible = rows_between(g.tree, start, end);
  window.realised = rows_between(g.tree, std::max(start - extent_before, 0.0),
                                 std::min(end + extent_after, content));
  const RowIndexRange realised = window.realised;
  if (realised.start < realised.end) {
    if (g.tree.zero_rows == 0) {
      window.runs.push_back(realised);
    } else {
      // With zero-extent rows present, only the stretches between them become runs. The tree
      // numbers leaves, not rows, so its front offset is added on the way in and taken off below.
      sum_tree_nonzero_runs(g.tree, g.tree.front + realised.start, g.tree.front + realised.end,
                            window.runs);
      for (RowIndexRange& run : window.runs) {
        run.start -= g.tree.front;
        run.end -= g.tree.front;
      }
    }
  }
  // Pinned rows join the runs even when they lie outside the realised range, which itself stays as
  // computed.
  for (const auto& key : pinned) {
    if (const auto run = pinned_run(g, key)) window.runs.push_back(*run);
  }
  // Merging compares a run with the last merged one only, so the runs must be in order of start.
  std::sort(window.runs.begin(), window.runs.end(),
            [](const RowIndexRange& a, const RowIndexRange& b) { return a.start < b.start; });
  std::vector<RowIndexRange> merged;
  for (const RowIndexRange& run : window.runs) {
    // Touching runs join as well: [2, 5) and a pinned [5, 6) become [2, 6), while a pinned [3, 4)
    // disappears into [2, 5).
    if (!merged.empty() && run.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, run.end);
    } else {
      merged.push_back(run);
    }
  }
  window.runs = std::move(merged);
  return window;
}

ScrollRange list_scroll_range(const ListGeometry& g, double viewport_extent) {
  return ScrollRange{maximum_offset(g, viewport_extent), -g.leading_extent, g.trailing_extent,
                     g.leading_extent};
}

support::Status<std::uint8_t> anchored_offset(const ScrollAnchor& anchor, std::uint64_t inserted,
                                              std::uint64_t removed, const ListGeometry& g,
                                              ListScrollView& view) {
  // Nothing to hold in place counts as success and leaves the view alone.
  if (anchor.kind == ScrollAnchor::Kind::None || !view.has_viewport) return support::Unit{};
  if (!viewport_extent_valid(view.viewport_extent)) return support::Err{kListStateRefused};
  const double maximum = maximum_offset(g, view.viewport_extent);
  double offset = 0;
  double shift = 0;
  const auto clamped_absolute = [&](double absolute) -> std::optional<double> {
    if (!std::isfinite(absolute)) return std::nullopt;
    return std::max(std::min(absolute, maximum), 0.0);
  };
  std::optional<std::uint64_t> row;
  // The comparison keeps the unsigned subtraction from wrapping. Row 5 with 3 inserted and 2
  // removed becomes row 6; row 1 with 4 removed names no row and falls through to the absolute
  // offset.
  if (anchor.kind == ScrollAnchor::Kind::Row && anchor.row_index + inserted >= removed) {
    const std::uint64_t index = anchor.row_index + inserted - removed;
    if (index < g.tree.count) row = index;
  }
  // The order of the cases matters: a pin to the end wins even over a row that is still there.
  if (anchor.pinned_to_end) {
    offset = maximum + anchor.extra_offset;
  } else if (anchor.kind == ScrollAnchor::Kind::Absolute && anchor.extra_offset > 0) {
    offset = anchor.absolute_offset;
  } else if (row) {
    const double start = sum_tree_offset_of(g.tree, *row);
    // The extra offset is added after clamping, so it can carry the result past either bound. A
    // row now starting at 400 with offset_in_row 15 and no extra offset gives 415 if the maximum
    // allows; a previous start of 340 makes the shift 60.
    offset = anchor.extra_offset +
             std::min(std::max(start + anchor.offset_in_row, -g.leading_extent), maximum);
    shift = start - anchor.previous_start;
  } else {
    const auto clamped = clamped_absolute(anchor.absolute_offset);
    if (!clamped) return support::Err{kListStateRefused};
    offset = *clamped;
  }
  view.offset = offset;
  // The shift accumulates over calls; only the row case adds a nonzero amount.
  view.anchor_shift += shift;
  return support::Unit{};
}

support::Result<std::pair<std::uint64_t, std::uint64_t>, ListIndexError> invalidate_row(
    ListGeometry& g, std::string_view key) {
  const auto index = g.index_of(key);
  if (!index)
    return support::Err{ListIndexError{ListIndexError::Kind::UnknownKey, std::string(key)}};
  // Refused before the increment, so the generation never wraps round to a number used earlier.
  if (g.generation == std::numeric_limits<std::uint64_t>::max()) {
    return support::Err{ListIndexError{ListIndexError::Kind::GenerationExhausted, {}}};
  }
  ++g.generation;
  log_row_change(g, *index);
  GeometryRow& row = row_storage(g, *index);
  row.generation = g.generation;
  // Only the measurement is dropped; the old extent stays in the row and the tree, so the layout
  // keeps its size until a new measurement.
  row.measured.reset();
  sum_tree_set_epoch(g.tree, g.tree.front + *index, 0);
  return std::pair{g.epoch, g.generation};
}

void log_row_change(ListGeometry& g, std::uint64_t index) {
  // Must run before the row record is altered, as it copies the row as it stands.
  if (!g.undo) return;
  GeometryUndoEntry entry = entry_of(GeometryUndoEntry::Kind::RowChanged);
  entry.row_index = index;
  entry.row = g.row(index);
  g.undo->entries.push_back(std::move(entry));
}

bool geometry_keys_equal(const ListGeometry& g, const std::vector<std::string>& keys) {
  // With nothing in the end stretches, the middle array is the whole list in order and can be
  // compared directly.
  if (g.front_keys.empty() && g.back_keys.empty() && g.origin == 0) return *g.middle_keys == keys;
  if (keys.size() != g.tree.count) return false;
  for (std::uint64_t i = 0; i < keys.size(); ++i) {
    if (g.key(i) != keys[i]) return false;
  }
  return true;
}

bool geometry_key_in_set(const ListGeometry& g, std::uint64_t index,
                         const std::unordered_set<std::string>& keys) {
  // The index is tested first because key() fails fatally beyond the last row.
  return index < g.tree.count && !keys.empty() && keys.contains(g.key(index));
}

std::pair<std::shared_ptr<GeometryCell>, std::shared_ptr<TrackedKeyCell>> open_geometry_undo(
    const std::shared_ptr<GeometryCell>& geometry, const std::shared_ptr<TrackedKeyCell>& keys) {
  {
    auto g = geometry->borrow_mut();
    // Opening again while a log is open keeps the first log and its saved values, so a rollback
    // returns to the earliest opening.
    if (!g->undo) {
      g->undo = std::make_unique<GeometryUndoLog>();
      g->undo->saved = scalars_of(*g);
    }
  }
  {
    auto set = keys->borrow_mut();
    if (!set->undo) set->undo.emplace();
  }
  return {geometry, keys};
}

void rollback_geometry(GeometryCell& geometry, TrackedKeyCell& keys) {
  {
    auto g = geometry.borrow_mut();
    if (std::unique_ptr<GeometryUndoLog> log = std::move(g->undo)) {
      for (auto entry = log->entries.rbegin(); entry != log->entries.rend(); ++entry) {
        undo_entry(*g, *entry);
      }
      g->undo.reset();
      // This must follow the replay: undoing a whole replacement brings back the scalars of that
      // moment, which may be later than the log's opening.
      restore_scalars(*g, log->saved);
    }
  }
  auto set = keys.borrow_mut();
  if (!set->undo) return;
  std::vector<TrackedKeySet::UndoEntry> log = std::move(*set->undo);
  set->undo.reset();
  // A key inserted and then removed shows why newest goes first: it is put back, then erased, and
  // ends absent as before. The other order would leave it in the set.
  for (auto entry = log.rbegin(); entry != log.rend(); ++entry) {
    if (entry->removed) {
      set->keys.insert(std::move(entry->key));
    } else {
      set->keys.erase(entry->key);
    }
  }
}

void insert_tracked_key(TrackedKeySet& set, std::string key) {
  // A key already present gets no record; otherwise a rollback would erase a key that was there
  // before the log opened.
  if (!set.keys.insert(key).second) return;
  if (set.undo) set.undo->push_back({std::move(key), false});
}

void remove_tracked_key(TrackedKeySet& set, std::string_view key) {
  const auto found = set.keys.find(key);
  if (found == set.keys.end()) return;
  // Copied before the erase, which invalidates the iterator.
  std::string removed = *found;
  set.keys.erase(found);
  if (set.undo) set.undo->push_back({std::move(removed), true});
}

}  // namespace telso
