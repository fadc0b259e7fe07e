// The settlement after a turn body, over a real core store and the core's
// turn steps: live time texts reach their nodes.
#include "engine/core-links/plan_settlement.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core-plan/run_turn.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/store/core_store.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"


namespace telso {
namespace {

TEST(CorePlanSettlement, LiveTimeTextsAreWrittenAfterTheBody) {
  CoreState core;
  core.store = std::make_shared<CoreStoreParts>();
  auto driver = std::make_unique<fakes::RecordingLayoutDriver>();
  core.store->driver = driver.get();
  core.layout.driver = std::move(driver);
  core.layout.typography = std::make_shared<TypographyCell>();
  core.transaction = std::make_unique<CoreTurnSteps>(core);
  auto host = std::make_shared<CoreHost>();
  core.host_context = host;
  auto settlement = std::make_unique<CorePlanSettlement>();
  CorePlanSettlement& settle = *settlement;
  host->plan_settlement = std::move(settlement);

  CoreCallContext mount{core, {}};
  const CoreId text = *create_mounted_node(mount, "", {}, 1, 0, 0, nullptr, {});
  const LiveNode node{text.index, text.generation};
  host->live_time[node].kind = "timer";
  host->live_time[node].time = 0;

  const auto body = [&](double clock) {
    return make_turn_body([&, clock](CoreCallContext& context) {
      CoreHost& h = *downcast_core_host(context.core);
      const CoreStatus status = h.plan_settlement->settle_after_body(context, h, clock);
      if (!is_success(status)) context.set_trap(status);
      return TurnOutput{};
    });
  };
  const TurnResult result = run_turn(core, TurnScope::unscoped(), body(249'000));
  ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().kind) << " "
                           << static_cast<int>(result.error().code);
  const NodeRecord* record = live_node(*core.store, text);
  ASSERT_TRUE(record != nullptr && record->text);
  EXPECT_EQ(text_of(*record->text), "04:09");
  EXPECT_EQ(host->live_time[node].deadline, 250'000);
  EXPECT_EQ(settle.changed_nodes, (std::set<LiveNode>{node}));
}

}  // namespace
}  // namespace telso
