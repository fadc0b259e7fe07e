// The split-view records of the plan state: SplitViewport, the window facts a
// turn body hands the projection of the router's tab stacks onto at most
// three columns, and SplitState, what settlement keeps across turns: the
// presentation overrides, the engine-managed frames of entry nodes and the
// presented entries' last known sizes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/core_status.h"
#include "plan/value.h"
#include "route/router.h"

namespace telso {

struct SplitViewport {
  bool fold_present = false;
  std::uint32_t fold_start = 0;
  std::uint32_t fold_length = 0;
  std::uint32_t width = 0;  // points
  bool all_columns = false;
  bool compact_flag = false;

  // Narrow windows always show one column.
  bool compact() const { return width < 600 || compact_flag; }
};

enum class PresentationKind : std::uint8_t { Push = 0, Modal = 1, Fullscreen = 2 };

// A node as the frames are keyed: slot first, then generation.
struct FrameNode {
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
  friend auto operator<=>(const FrameNode&, const FrameNode&) = default;
};

// Offsets and extents in 1/64 point.
struct ColumnInput {
  std::uint32_t tag = 2;  // 0 or 1 present ("sized" is the tag), 2 absent
  std::uint32_t spare = 0;
  std::int32_t offset = 0;
  std::int32_t extent = 0;
  bool present() const { return tag != 2; }
  friend bool operator==(const ColumnInput&, const ColumnInput&) = default;
};

// What the host's geometry reports of a node bound to it.
struct GeometryInput {
  std::uint32_t tag = 2;  // 2 absent; bit 0 of `flags` clear means sized
  std::int32_t outer_inline = 0;
  std::int32_t outer_block = 0;
  std::uint8_t inset_gate = 0;  // 0: the transparency mark joins the inset mask
  std::uint8_t inset_mask = 0;  // derived when applied
  std::uint8_t flags = 0;
  std::uint32_t mode = 0;
  std::array<std::int32_t, 4> insets{};  // top, right, bottom, left
  std::int32_t secondary_offset = 0;
  bool present() const { return tag != 2; }
  friend bool operator==(const GeometryInput&, const GeometryInput&) = default;
};

// A style value a frame writes: a keyword index, a length in 1/64 point, or
// the kind-4 value.
struct FrameStyleValue {
  enum class Kind : std::uint8_t { Keyword = 1, Length = 2, Kind4 = 4, Kind8 = 8 };
  Kind kind = Kind::Keyword;
  std::int32_t value = 0;
  friend bool operator==(const FrameStyleValue&, const FrameStyleValue&) = default;
};

struct FrameStyleSlot {
  std::uint16_t key = 65535;  // empty
  FrameStyleValue value;
};

struct SplitFrame {
  std::uint32_t column_primary = 0;
  std::uint32_t column_cross = 0;  // the container's block size (1/64 pt) when primary
  ColumnInput column_input;
  std::array<FrameStyleSlot, 8> styles{};
  std::shared_ptr<const void> handle;  // released with an absent geometry input
  std::array<std::int32_t, 4> insets{};
  GeometryInput geometry_input;
  // Edge selection (2 none), transparency (0 opaque, 1 transparent, 2
  // unknown), the node's edge keyword.
  std::array<std::uint8_t, 3> edge_flags = {0, 0, 2};
};

struct SplitState {
  // Entry id to PresentationKind; rebuilt by every settlement that scans.
  std::optional<std::map<std::uint64_t, PresentationKind>> presentation_overrides;
  std::map<FrameNode, SplitFrame> split_frames;
  // Presented root entry id to the two words of its last known size. Keyed
  // by the whole id, so that no two entries share a key.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> presented_entries;
};

// What split settlement reads and writes of the core, the scene and the
// router; the core implements it over its store.
// What a frame reads and writes of the session's nodes and layout driver.
class FrameHost {
 public:
  virtual ~FrameHost() = default;
  virtual std::optional<FrameStyleValue> node_style_value(FrameNode node, std::uint16_t key) = 0;
  virtual CoreStatus set_node_style(FrameNode node, std::uint16_t key, FrameStyleValue value) = 0;
  virtual bool has_layout_driver() = 0;
  virtual CoreStatus set_side_record(FrameNode node, std::array<std::uint32_t, 3> record) = 0;
  virtual void mark_layout_dirty() = 0;
};

// The split facts one scene node declares.
struct SplitDeclaration {
  FrameNode node;
  std::optional<std::uint64_t> entry;       // child text 2, read by read_entry_id
  bool container = false;                   // child 3 present
  bool placeholder = false;                 // bound property 262 is "placeholder"
  std::optional<std::string> presentation;  // bound property 60's text
};

// This turn's change records, as settlement reads them.
struct SplitSceneChange {
  enum class Kind : std::uint8_t { AttributeSet, PropertyChanged, NodeRemoved };
  Kind kind = Kind::AttributeSet;
  FrameNode node;
  std::uint32_t which = 0;          // child 2 or 3; property 60 or 262
  std::optional<std::string> text;  // none: removed
};

inline constexpr std::uint32_t kEntryChild = 2;
inline constexpr std::uint32_t kContainerChild = 3;
inline constexpr std::uint32_t kPresentationProperty = 60;
inline constexpr std::uint32_t kPlaceholderProperty = 262;
inline constexpr std::uint16_t kPlaceholderStyle = 6;

struct SplitContainerFacts {
  std::uint32_t width = 0;      // laid-out width in points
  std::int32_t block_size = 0;  // 1/64 point
  bool right_to_left = false;
};

// What settlement reads of the core, the scene and the router.
class SplitSettleHost : public FrameHost {
 public:
  virtual bool node_live(FrameNode node) = 0;
  // The node's transparency mark from this turn's change records (1
  // transparent, 0 another text), none when no record changed it.
  virtual std::optional<std::uint8_t> transparency_change(FrameNode node) = 0;
  // Style property 74 as a keyword index when it is a direct keyword value.
  virtual std::uint8_t edge_keyword(FrameNode node) = 0;
  virtual bool demand_phase_running() = 0;
  virtual bool turn_failed() = 0;
  virtual void set_sticky_status(CoreStatus status) = 0;
  // The router decoded from the value given, else from the plan's router
  // slot; none when neither holds a router.
  virtual std::optional<RouterState> router(const Value* given) = 0;
  virtual std::vector<SplitDeclaration> declarations() = 0;
  virtual std::vector<SplitSceneChange> changes() = 0;
  virtual std::optional<FrameNode> parent(FrameNode node) = 0;
  virtual SplitContainerFacts container(FrameNode node) = 0;
};

}  // namespace telso
