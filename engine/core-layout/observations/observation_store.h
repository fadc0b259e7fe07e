// ObservationStore: the layout-dependent records of nodes (side and inset
// container records, edge records, safe-area and local inset records,
// scroll insets), shared copy-on-write with the turn-start reference so
// that a rollback puts the old store back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "engine/core-layout/observation_records.h"
#include "engine/core/core_id.h"

namespace telso {

// Engine node keys in the store's order: index first.
struct CoreIdOrder {
  bool operator()(CoreId a, CoreId b) const {
    return a.index != b.index ? a.index < b.index : a.generation < b.generation;
  }
};
template <typename T>
using NodeKeyed = std::map<CoreId, T, CoreIdOrder>;

// What edge-relative lengths of a node read; nothing present until the
// edge-record pass computes it.
struct EdgeRecord {
  std::optional<std::int32_t> a;
  std::optional<std::int32_t> b;
  struct Edges {
    std::int32_t left = 0;
    std::int32_t right = 0;
    friend bool operator==(const Edges&, const Edges&) = default;
  };
  std::optional<Edges> edges;  // 1/64 pt
  friend bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};

struct SafeAreaRecord {
  std::uint64_t parent_check = 0;  // 1: a flex parent
  std::uint64_t main_axis = 0;     // 1: vertical
  std::int32_t bases[2] = {0, 0};  // width, height
  std::int32_t amounts[4] = {0, 0, 0, 0};
  std::uint16_t flags = 0;  // bits 0-3 sides, 0x10 keyboard, 0x20 shift mode
  std::uint8_t cross_stretch = 0;
  std::uint8_t side_mask = 0;
  friend bool operator==(const SafeAreaRecord&, const SafeAreaRecord&) = default;
};

// Five inset rows of four sides, 1/64 pt.
using InsetRows = std::array<std::int32_t, 20>;

struct LocalInsetRecord {
  std::shared_ptr<const InsetRows> rows;
  std::int32_t intrusions[4] = {0, 0, 0, 0};
  std::int32_t keyboard = 0;
};

struct ScrollInsetSides {
  SideInset sides[4];
  friend bool operator==(const ScrollInsetSides&, const ScrollInsetSides&) = default;
};

struct ObservationStore {
  NodeKeyed<SideRecord> sides;
  NodeKeyed<EdgeRecord> edges;
  NodeKeyed<InsetContainerRecord> containers;
  NodeKeyed<SafeAreaRecord> safe_areas;
  NodeKeyed<LocalInsetRecord> local_insets;
  NodeKeyed<ScrollInsetSides> scroll_insets;

  // Takes the node out of every map.
  void remove(CoreId node);
};

// The driver's reference and the turn's: the first change while both point
// at one store copies it.
class SharedObservations {
 public:
  const ObservationStore* get() const { return current_.get(); }
  // The store to change, made (empty) or copied away from the turn-start
  // reference first.
  ObservationStore& writable();
  void take_turn_reference() { turn_start_ = current_; }
  void drop_turn_reference() { turn_start_.reset(); }
  void restore_turn_reference() { current_ = std::move(turn_start_); }
  bool shares_with_turn_start() const { return current_ && current_ == turn_start_; }

 private:
  std::shared_ptr<ObservationStore> current_;
  std::shared_ptr<ObservationStore> turn_start_;
};

}  // namespace telso
