// settle_route_splits: after every successful turn body, prunes and
// re-settles the split frames, rebuilds the presentation overrides from the
// scene, projects the router onto columns and writes the frames of the
// nodes that show its entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-plan/settle/split_frames.h"
#include "engine/core-plan/settle/split_projection.h"
#include "engine/core-plan/split_view.h"
#include "plan/value.h"
#include "route/router.h"

namespace telso {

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

// The declarations of the tree with this turn's changes laid over them.
std::vector<SplitDeclaration> merge_split_declarations(
    std::vector<SplitDeclaration> declarations, const std::vector<SplitSceneChange>& changes);

// A point value as 1/64 point, saturated.
std::int32_t points_to_sixty_fourths(std::uint32_t points);

CoreStatus settle_route_splits(const SplitRouteTable* table, SplitState& state,
                               const Value* router_value, SplitSettleHost& host,
                               const SplitViewport& viewport);

}  // namespace telso
