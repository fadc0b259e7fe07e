// ListGeometry: the ordered keys and extents of a virtualised list's rows over
// a SumTree, the window of rows to realise, scroll ranges and anchors, and the
// per-turn undo log that puts the geometry back when a turn fails.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core-plan/lists/sum_tree.h"
#include "engine/core/borrow_cell.h"

namespace telso {

struct GeometryUndoLog;

struct ListGeometry {
  std::vector<GeometryRow> middle_rows;
  std::vector<std::string> front_keys;  // reversed: the first row's key is last
  std::vector<GeometryRow> front_rows;  // reversed like the front keys
  std::vector<std::string> back_keys;
  std::vector<GeometryRow> back_rows;
  std::uint64_t origin = 0;  // the position number of the first row (wrapping)
  SumTree tree;
  std::shared_ptr<const std::vector<std::string>> middle_keys =
      std::make_shared<const std::vector<std::string>>();
  std::unordered_map<std::string, std::uint64_t> positions;  // key -> position number
  double estimate = 0;
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
  double trailing_extent = 0;
  double leading_extent = 0;
  double row_gap = 0;
  std::unique_ptr<GeometryUndoLog> undo;

  ListGeometry();
  ListGeometry(ListGeometry&&) noexcept;
  ListGeometry& operator=(ListGeometry&&) noexcept;
  ~ListGeometry();

  std::uint64_t row_count() const { return tree.count; }
  const GeometryRow& row(std::uint64_t index) const;
  const std::string& key(std::uint64_t index) const;
  std::optional<std::uint64_t> index_of(std::string_view key) const;
  // The sum of the extents less one row gap, never below 0; 0 without rows.
  double content_extent() const;
};

// Everything that a rows-and-keys replacement changes.
struct GeometryRowsSnapshot {
  std::vector<GeometryRow> middle_rows;
  SumTree tree;
  std::shared_ptr<const std::vector<std::string>> middle_keys;
  std::unordered_map<std::string, std::uint64_t> positions;
  std::vector<std::string> front_keys;
  std::vector<GeometryRow> front_rows;
  std::vector<std::string> back_keys;
  std::vector<GeometryRow> back_rows;
  std::uint64_t origin = 0;
};

struct GeometryUndoEntry {
  enum class Kind : std::uint8_t {
    RowChanged = 0,
    PushedBack = 1,
    PushedFront = 2,
    PoppedBack = 3,
    PoppedFront = 4,
    TreeRegrown = 5,
    GeometryReplaced = 6,
    RowsReplaced = 7,
  };
  Kind kind = Kind::RowChanged;
  std::uint64_t row_index = 0;
  GeometryRow row;
  std::string key;
  std::unique_ptr<SumTree> tree;
  std::unique_ptr<ListGeometry> geometry;
  std::unique_ptr<GeometryRowsSnapshot> rows;
};

struct GeometryScalars {
  double estimate = 0;
  std::uint64_t epoch = 0;
  std::uint64_t generation = 0;
  double trailing_extent = 0;
  double leading_extent = 0;
  double row_gap = 0;
};

struct GeometryUndoLog {
  std::vector<GeometryUndoEntry> entries;
  GeometryScalars saved;
};

// The keys a list keeps beside its geometry, with an undo log of its own.
struct TrackedKeySet {
  struct UndoEntry {
    std::string key;
    bool removed = false;
  };
  std::set<std::string, std::less<>> keys;
  std::optional<std::vector<UndoEntry>> undo;
};

using GeometryCell = BorrowCell<ListGeometry>;
using TrackedKeyCell = BorrowCell<TrackedKeySet>;

struct ListWindow {
  std::vector<RowIndexRange> runs;  // sorted, disjoint, not adjacent
  double offset = 0;           // the clamped scroll offset
  RowIndexRange visible;
  RowIndexRange realised;
};

struct ScrollRange {
  double maximum = 0;
  double minimum = 0;
  double trailing_extent = 0;
  double leading_extent = 0;
};

struct ScrollAnchor {
  enum class Kind : std::uint8_t { Absolute = 0, Row = 1, None = 2 };
  Kind kind = Kind::None;
  std::uint64_t row_index = 0;
  double previous_start = 0;
  double offset_in_row = 0;
  double extra_offset = 0;
  double absolute_offset = 0;
  bool pinned_to_end = false;
};

// The part of a list state's view that anchoring reads and writes.
struct ListScrollView {
  bool has_viewport = false;
  double viewport_extent = 0;
  double offset = 0;
  double anchor_shift = 0;
};

// The list state's refusal of a viewport or anchor it cannot place.
inline constexpr std::uint8_t kListStateRefused = 3;

// Row changes, each logged when an undo log is open.
ListIndexResult geometry_push_row(ListGeometry& geometry, TreeEnd end, std::string key,
                                  GeometryRow row);
void geometry_pop_row(ListGeometry& geometry, TreeEnd end);
// A measured extent: the row's extent and measured epoch, its leaf's epoch.
ListIndexResult geometry_measure_row(ListGeometry& geometry, std::uint64_t index, double extent,
                                     std::uint64_t epoch);
// Keys, rows, positions and tree replaced together (a rebuild with new keys).
ListIndexResult geometry_replace_rows(ListGeometry& geometry, std::vector<std::string> keys,
                                      std::vector<GeometryRow> rows);
// The whole geometry replaced; its undo log stays with the replacement.
void geometry_replace(ListGeometry& geometry, ListGeometry replacement);

support::Result<ListWindow, ListIndexError> list_window(
    const ListGeometry& geometry, const std::array<std::optional<std::string_view>, 2>& pinned,
    double offset, double viewport_extent, double extent_before, double extent_after);
ScrollRange list_scroll_range(const ListGeometry& geometry, double viewport_extent);
// `inserted` and `removed` count the rows added and taken away before the
// anchored row since the anchor was saved.
support::Status<std::uint8_t> anchored_offset(const ScrollAnchor& anchor, std::uint64_t inserted,
                                              std::uint64_t removed, const ListGeometry& geometry,
                                              ListScrollView& view);
// (the current epoch, the row's new generation)
support::Result<std::pair<std::uint64_t, std::uint64_t>, ListIndexError> invalidate_row(
    ListGeometry& geometry, std::string_view key);
void log_row_change(ListGeometry& geometry, std::uint64_t index);
bool geometry_keys_equal(const ListGeometry& geometry, const std::vector<std::string>& keys);
bool geometry_key_in_set(const ListGeometry& geometry, std::uint64_t index,
                         const std::unordered_set<std::string>& keys);

std::pair<std::shared_ptr<GeometryCell>, std::shared_ptr<TrackedKeyCell>> open_geometry_undo(
    const std::shared_ptr<GeometryCell>& geometry, const std::shared_ptr<TrackedKeyCell>& keys);
void rollback_geometry(GeometryCell& geometry, TrackedKeyCell& keys);
void insert_tracked_key(TrackedKeySet& set, std::string key);
void remove_tracked_key(TrackedKeySet& set, std::string_view key);

}  // namespace telso
