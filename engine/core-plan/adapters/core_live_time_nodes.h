// CoreLiveTimeNodes: how live time reaches the core during a turn: node kinds
// from the core store's live records, texts through the store's node text
// write (its sticky status and demand-phase rule included), reservations
// through the core's layout driver, and the changed nodes into the set the
// caller keeps.
#pragma once

#include <set>
#include <string_view>

#include "engine/core-plan/live_time.h"
#include "engine/core/core_state.h"

namespace telso {

class CoreLiveTimeNodes final : public LiveTimeNodes {
 public:
  CoreLiveTimeNodes(CoreCallContext& context, std::set<LiveNode>& changed)
      : context_(context), changed_(changed) {}

  bool measures_content(LiveNode node) override;
  // Accepted without a call when the plan links no layout driver.
  CoreStatus set_content(LiveNode node, std::string_view reservation) override;
  void mark_layout_dirty() override;
  CoreStatus write_node_text(LiveNode node, std::string_view text) override;
  void note_changed_node(LiveNode node) override;

 private:
  CoreCallContext& context_;
  std::set<LiveNode>& changed_;
};

}  // namespace telso
