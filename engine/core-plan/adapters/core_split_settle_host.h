// CoreSplitSettleHost: split settlement over the core: node life and parents
// from the core store, frame styles through the store's own style entries
// (by the frame style key table), side records and the layout dirty mark
// through the layout session, containers from their laid-out records, and
// the phase and sticky status of the turn's context. What the scene declares
// and the router come from a SplitSceneSource.
#pragma once

#include <optional>
#include <vector>

#include "engine/core-plan/split_view.h"
#include "engine/core/core_state.h"

namespace telso {

// The scene's side of split settlement: the declaration tree and this
// turn's change records, and the router.
class SplitSceneSource {
 public:
  virtual ~SplitSceneSource() = default;
  virtual std::vector<SplitDeclaration> declarations() = 0;
  virtual std::vector<SplitSceneChange> changes() = 0;
  virtual std::optional<std::uint8_t> transparency_change(FrameNode node) = 0;
  virtual std::optional<RouterState> router(const Value* given) = 0;
};

inline CoreId core_node_of(FrameNode node) { return {node.slot, node.generation}; }
inline FrameNode frame_node_of(CoreId node) { return {node.index, node.generation}; }

class CoreSplitSettleHost final : public SplitSettleHost {
 public:
  CoreSplitSettleHost(CoreCallContext& context, SplitSceneSource& scene)
      : context_(context), scene_(scene) {}

  std::optional<FrameStyleValue> node_style_value(FrameNode node, std::uint16_t key) override;
  // 29 for a key the frame table does not hold or a value of another kind.
  CoreStatus set_node_style(FrameNode node, std::uint16_t key, FrameStyleValue value) override;
  bool has_layout_driver() override;
  CoreStatus set_side_record(FrameNode node, std::array<std::uint32_t, 3> record) override;
  void mark_layout_dirty() override;

  bool node_live(FrameNode node) override;
  std::optional<std::uint8_t> transparency_change(FrameNode node) override;
  // The node's own safe-area entry when it is a keyword; 0 otherwise.
  std::uint8_t edge_keyword(FrameNode node) override;
  bool demand_phase_running() override;
  bool turn_failed() override;
  void set_sticky_status(CoreStatus status) override;
  std::optional<RouterState> router(const Value* given) override;
  std::vector<SplitDeclaration> declarations() override;
  std::vector<SplitSceneChange> changes() override;
  std::optional<FrameNode> parent(FrameNode node) override;
  // Width (points) and block size (1/64 pt) from the node's laid-out record,
  // right to left from its own direction entry; zeros for a node layout has
  // not placed.
  SplitContainerFacts container(FrameNode node) override;

 private:
  CoreCallContext& context_;
  SplitSceneSource& scene_;
};

}  // namespace telso
