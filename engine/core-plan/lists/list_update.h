// ListState, a virtualised list's state between turns: its configuration,
// its rows in five places, its geometry, the realised window and what its
// rows read; and update_list_state, which applies the list hooks' answer to
// the rows and the geometry with fast paths for either end and keeps the
// scroll position on the row the user was looking at.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-plan/lists/geometry.h"
#include "engine/core-plan/lists/list_row_store.h"
#include "engine/core-plan/lists/list_state.h"
#include "engine/core-plan/rows_api.h"

namespace telso {

// For each row position the ids its realised content read, with a count per
// id, and for each id the number of rows that read it.
class RowDependencyIndex {
 public:
  void add(std::uint64_t position, std::uint32_t id);
  // Removes the row's records, lowering the counts of the ids it read.
  void remove_row(std::uint64_t position);
  void clear() {
    by_row_.clear();
    by_id_.clear();
  }
  bool empty() const { return by_row_.empty(); }
  // How many rows read `id`.
  std::uint64_t rows_reading(std::uint32_t id) const;
  bool row_reads(std::uint64_t position, std::uint32_t id) const;

 private:
  std::map<std::uint64_t, std::map<std::uint32_t, std::uint64_t>> by_row_;
  std::map<std::uint32_t, std::uint64_t> by_id_;
};

// One realised item of the window; a row keeps what its realisation made.
struct RealisedEntry {
  bool gap = false;
  std::uint64_t index = 0;                    // the row position, or the gap number
  double extent = 0;                          // gaps only
  std::set<std::string, std::less<>> scopes;  // the scope keys of the row's content
  std::shared_ptr<Typed> instance;            // the row's region instance
  std::shared_ptr<const Typed> panel_facts;
  RowSegment source_segment;  // the shared segment the row was realised from, if any
  std::uint64_t bytes = 0;    // the list's budget the row's realisation took
};

// One read set of a read record: `count` members of `owner` from `first`,
// with the values seen.
struct ReadSet {
  std::uint32_t owner = 0;
  std::uint32_t first = 0;
  std::vector<std::optional<Value>> values;  // one per member; empty: no values
};

struct ReadRecord {
  std::optional<std::vector<std::string>> scope_path;  // level by level
  std::set<std::uint32_t> ids;
  ReadSet reads;
};

// What a list read while it was built, outermost record first.
struct ReadChain {
  std::vector<ReadRecord> records;
};

struct CapturedArgument {
  bool present = false;
  std::uint64_t id = 0;
  std::optional<Value> value;
};

struct ListState {
  ReachMargin start_margin;
  ReachMargin end_margin;
  double estimate = 32;
  std::uint64_t initial_count = 16;
  bool follow_end = false;
  bool start_at_end = false;
  std::uint32_t view_flags = 0;  // bit 0: layout gave the list a viewport
  double viewport_extent = 0;
  // The list's identity: its node's row, the arguments it was built with
  // and what it read.
  std::uint32_t node_row = 0;
  std::vector<CapturedArgument> arguments;
  ReadChain reads;
  ListRowStore rows;
  RowDependencyIndex row_dependencies;
  std::vector<RealisedEntry> realised;
  std::optional<std::pair<std::string, std::uint64_t>> pinned;  // key and position
  std::shared_ptr<GeometryCell> geometry = std::make_shared<GeometryCell>();
  std::shared_ptr<TrackedKeyCell> tracked = std::make_shared<TrackedKeyCell>();
  std::set<std::string, std::less<>> scope_map;  // the scope keys the rows live under
  std::set<std::uint32_t> members;               // list members the hooks or templates read
  std::set<std::uint64_t> member_scope;          // kept by the list forest
  double scroll_offset = 0;
  double anchor_shift = 0;
  double before_factor = 1.0;
  double after_factor = 1.0;
  bool keys_flag = false;  // some row key begins with "d"
  bool arguments_read = false;
  bool start_changed = true;
  bool end_changed = true;
  std::uint8_t policy = 2;
  bool member_reads_seen = false;

  bool has_viewport() const { return (view_flags & 1) != 0; }
};

// A new state from the list's configuration, without rows.
ListState new_list_state(const ListConfig& config, std::uint32_t node_row);

// The copy a turn works on: the row segments and the geometry cells stay
// shared, everything else is copied.
ListState copy_list_state(const ListState& state);

// The rows view the list hooks receive.
class ListRowsView final : public RowsView {
 public:
  ListRowsView(const ListState& state, const ListGeometry& geometry)
      : state_(state), geometry_(geometry) {}
  std::optional<std::string> key_if_item(std::uint64_t i, const Value& item) const override;
  std::pair<bool, std::int64_t> memo_if_content(std::uint64_t i,
                                                const Value& content) const override;
  std::string_view key_at(std::uint64_t i) const override;
  std::pair<std::uint64_t, std::uint64_t> shape(std::uint64_t a) const override;
  std::optional<std::uint64_t> index_of(std::string_view key) const override;

 private:
  const ListState& state_;
  const ListGeometry& geometry_;
};

inline constexpr std::uint32_t kUpdateNewEpoch = 1;

struct ListUpdateCounts {
  std::uint64_t changed_rows = 0;  // the changed rows the answer carried
  std::uint64_t passed_on = 0;     // rows kept by key whose content changed
};

// Applies a list hooks' answer (flags bit 0: start a new measurement epoch
// after the rows are updated). Every index error is the malformed-list status.
support::Result<ListUpdateCounts, ListStateError> update_list_state(ListState& state,
                                                                    RunsPatch patch,
                                                                    std::uint32_t flags);

// A mounted list's first state: its rows from the hooks' first answer,
// committed, and the window to realise.
struct CreatedList {
  ListState state;
  std::vector<WindowItem> window;
};
support::Result<CreatedList, ListStateError> create_list_state(const ListConfig& config,
                                                               std::uint32_t node_row,
                                                               RunsPatch first);

// The list's window, from its state.
support::Result<std::vector<WindowItem>, ListStateError> compute_state_window(
    const ListState& state);

// The state's row dependency index is cleared with the new epoch.
ListIndexResult start_state_epoch(ListState& state, ListGeometry& geometry);

// The scroll anchor of the current offset; the malformed-list status for a
// scroll offset or viewport that cannot be placed.
support::Result<ScrollAnchor, std::uint8_t> capture_scroll_anchor(const ListState& state,
                                                                  const ListGeometry& geometry);

}  // namespace telso
