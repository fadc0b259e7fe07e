// The plan state's settlement after every successful turn body, as the
// composition joins it: live time texts and deadlines written through the
// core store and its layout driver, then the split-view frames of the nodes
// that show router entries.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "engine/core-plan/adapters/core_split_settle_host.h"
#include "engine/core-plan/core_host.h"
#include "engine/core-plan/settle/split_projection.h"
#include "engine/core/store/core_store.h"

namespace telso {

// The split declarations of the core store's nodes, read from each live
// node's value list in index order: value 2 the entry id as decimal text,
// value 3 present marks a split container, value 262 "placeholder" a
// placeholder, value 60 the presentation's text. The values are read after
// the body, so they hold the turn's changes and no change record is laid
// over them; nodes removed in the turn are gone from the store. The router
// is the session's decoded one.
class CoreSplitSceneSource final : public SplitSceneSource {
 public:
  CoreSplitSceneSource(const CoreStoreParts& store, const std::optional<RouterState>& router)
      : store_(store), router_(router) {}

  std::vector<SplitDeclaration> declarations() override;
  std::vector<SplitSceneChange> changes() override { return {}; }
  // No property of this tree's nodes carries a transparency mark.
  std::optional<std::uint8_t> transparency_change(FrameNode) override { return std::nullopt; }
  std::optional<RouterState> router(const Value*) override { return router_; }

 private:
  const CoreStoreParts& store_;
  const std::optional<RouterState>& router_;
};

// What split settlement needs beyond the session: the plan's route table
// and the window facts the session last gave; none of the latter and no
// settlement runs.
struct SplitSettlementInputs {
  SplitRouteTable routes;
  std::optional<SplitViewport> viewport;
};

class CorePlanSettlement final : public PlanSettlement {
 public:
  CorePlanSettlement() = default;
  explicit CorePlanSettlement(SplitSettlementInputs splits) : splits(std::move(splits)) {}

  CoreStatus settle_after_body(CoreCallContext& context, CoreHost& host, double clock) override;

  // The nodes whose live text was rewritten, for the session's changed set.
  std::set<LiveNode> changed_nodes;
  std::optional<SplitSettlementInputs> splits;
};

}  // namespace telso
