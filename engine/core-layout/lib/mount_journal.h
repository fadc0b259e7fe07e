// The mount journal: the undo record of the driver's mount-table changes in
// one layout turn, a stack of entries kept in chunks of 64.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core-layout/environment_metrics.h"
#include "engine/core/computed_style.h"
#include "engine/core/core_id.h"
#include "layout/api/ids.h"
#include "layout/api/solver_links.h"

namespace telso {

struct TextStats;

// A mount's placement size: a root's size, and the root wrapper its layout
// node hangs under when it has one.
struct PlacementSize {
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  bool root_request = false;
  NodeKey wrapper;
  friend bool operator==(const PlacementSize&, const PlacementSize&) = default;
};

// What the last placement of a mount's box left for its inset readers:
// tag 0 the box's edges and overflow, tag 1 its content insets (words 1-4).
struct BoxSideRecord {
  std::uint32_t tag = 0;
  std::uint32_t words[11] = {};
  friend bool operator==(const BoxSideRecord&, const BoxSideRecord&) = default;
};

// The driver's record of one mounted engine node.
struct MountRecord {
  std::uint32_t kind = 0;
  std::optional<CoreId> parent;
  std::optional<NodeKey> layout;
  // The layout node the mount's own node was inserted under.
  std::optional<NodeKey> placement_parent;
  std::optional<PlacementSize> side;
  // The layout fields the flush writes from its receipts.
  std::int32_t x = 0;  // 1/64 pt, relative to the placement parent
  std::int32_t y = 0;
  std::int32_t width = 0;  // 1/64 pt
  std::int32_t height = 0;
  std::int32_t first_baseline = 0;
  std::int32_t report_value = 0;
  std::optional<BoxSideRecord> box_side;  // none: tag 2
  bool placed = false;
  // Registered without a layout node of its own, laid out with its parent.
  bool detached = false;
  std::shared_ptr<const ComputedStyle> style;
  std::shared_ptr<const TextStats> text;
  std::vector<CoreId> children;
  // The cell the mount's measurer writes its baseline into, for publication.
  std::shared_ptr<std::int32_t> report;
  std::uint8_t state = 0;  // set_mount_state; bit 0 reaches the text style's flags
  bool measure_pending = false;
  // A text change absorbed without a new measurer; the next restyle
  // measures again.
  bool text_replace = false;
  // The record last sent to the sink; none: never published.
  std::optional<NodeLayoutRecord> published;
  friend bool operator==(const MountRecord&, const MountRecord&) = default;
};

struct MountJournalEntry {
  enum class Kind : std::uint8_t {
    MountRemoved = 0,
    RootMountRemoved = 1,
    MountCreated = 2,
    MountSaved = 3,
    RootAdded = 5,
    RootRemoved = 6,
    FlushSetAdded = 7,
    FlushSetRemoved = 8,
    SolverChoiceChanged = 9,
    LayoutKeyAdded = 10,
  };
  Kind kind = Kind::MountCreated;
  CoreId node;
  std::optional<MountRecord> record;  // removed or saved
  std::optional<SolverChoice> choice;
  NodeKey layout;
  std::uint32_t position = 0;  // in the roots list
  bool had_layout = false;
  bool in_flush_set = false;
  bool root_added = false;
};

class MountJournal {
 public:
  static constexpr std::size_t kChunk = 64;
  static constexpr std::size_t kKeptChunkCapacity = 64;

  void push(MountJournalEntry entry);
  std::optional<MountJournalEntry> pop();
  std::size_t size() const { return full_.size() * kChunk + current_.size(); }
  bool empty() const { return current_.empty() && full_.empty(); }
  // Frees at most `limit` entries, oldest chunks last; answers how many.
  std::size_t discard(std::size_t limit);
  // Frees the list of full chunks when it grew beyond 64.
  void shrink();
  std::size_t chunk_capacity() const { return full_.capacity(); }

 private:
  std::vector<MountJournalEntry> current_;
  std::vector<std::vector<MountJournalEntry>> full_;
};

}  // namespace telso
