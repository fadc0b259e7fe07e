#include "engine/core-links/plan_settlement.h"

#include "engine/core-plan/adapters/core_live_time_nodes.h"
#include "engine/core-plan/live/live_time_eval.h"

namespace telso {

CoreStatus CorePlanSettlement::settle_after_body(CoreCallContext& context, CoreHost& host,
                                                 double clock) {
  CoreLiveTimeNodes nodes(context, changed_nodes);
  return eval_live_time(host.live_time, host.live_environment, nodes, clock);
}

}  // namespace telso
