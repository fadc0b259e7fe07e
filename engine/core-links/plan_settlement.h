// The plan state's settlement after every successful turn body, as the
// composition joins it: live time texts and deadlines written through the
// core store and its layout driver.
#pragma once

#include <set>

#include "engine/core-plan/core_host.h"

namespace telso {

class CorePlanSettlement final : public PlanSettlement {
 public:
  CoreStatus settle_after_body(CoreCallContext& context, CoreHost& host, double clock) override;

  // The nodes whose live text was rewritten, for the session's changed set.
  std::set<LiveNode> changed_nodes;
};

}  // namespace telso
