// The settlement after a turn body, over a real core store and the core's
// turn steps: live time texts reach their nodes, and split frames the nodes
// that show router entries.
#include "engine/core-links/plan_settlement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core-plan/run_turn.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/store/core_store.h"
#include "engine/core/store/node_property.h"
#include "engine/core/store/node_style.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

// A core over a real store, a recording layout driver and the core's turn
// steps, whose host holds the settlement under test.
class SettledCore {
 public:
  explicit SettledCore(std::unique_ptr<CorePlanSettlement> owned) : settlement(*owned) {
    core.store = std::make_shared<CoreStoreParts>();
    auto driver = std::make_unique<fakes::RecordingLayoutDriver>();
    core.store->driver = driver.get();
    core.layout.driver = std::move(driver);
    core.layout.typography = std::make_shared<TypographyCell>();
    core.transaction = std::make_unique<CoreTurnSteps>(core);
    core.host_context = host;
    host->plan_settlement = std::move(owned);
  }

  // One turn: `work`, then the settlement after the body at `clock`.
  template <typename Work>
  TurnResult turn(double clock, Work&& work) {
    return run_turn(core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& context) {
                      work(context);
                      CoreHost& h = *downcast_core_host(context.core);
                      const CoreStatus s = h.plan_settlement->settle_after_body(context, h, clock);
                      if (!is_success(s)) context.set_trap(s);
                      return TurnOutput{};
                    }));
  }

  CoreState core;
  std::shared_ptr<CoreHost> host = std::make_shared<CoreHost>();
  CorePlanSettlement& settlement;
};

TEST(CorePlanSettlement, LiveTimeTextsAreWrittenAfterTheBody) {
  SettledCore settled(std::make_unique<CorePlanSettlement>());
  CoreHost& host = *settled.host;

  CoreCallContext mount{settled.core, {}};
  const CoreId text = *create_mounted_node(mount, "", {}, 1, 0, 0, nullptr, {});
  const LiveNode node{text.index, text.generation};
  host.live_time[node].kind = "timer";
  host.live_time[node].time = 0;

  const TurnResult result = settled.turn(249'000, [](CoreCallContext&) {});
  ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().kind) << " "
                           << static_cast<int>(result.error().code);
  const NodeRecord* record = live_node(*settled.core.store, text);
  ASSERT_TRUE(record != nullptr && record->text);
  EXPECT_EQ(text_of(*record->text), "04:09");
  EXPECT_EQ(host.live_time[node].deadline, 250'000);
  EXPECT_EQ(settled.settlement.changed_nodes, (std::set<LiveNode>{node}));
}

Visit visit(std::uint64_t id, std::string name) {
  Visit v;
  v.id = id;
  v.name = std::move(name);
  return v;
}

// A mail list and a thread under a split container with a placeholder, the
// declarations set as node values by a first turn, settled by the turns
// after it at the window's widths.
TEST(CorePlanSettlement, SplitFramesAreWrittenAfterTheBody) {
  SplitSettlementInputs inputs;
  inputs.routes.routes = {{"mail", std::nullopt, true, RoutePresentation::Push, ""},
                          {"thread", 0, false, RoutePresentation::Push, ""}};
  inputs.routes.specs = {{0, 300, 0}, {1, 280, 900}};
  SettledCore settled(std::make_unique<CorePlanSettlement>(inputs));
  const CoreState& core = settled.core;
  CorePlanSettlement& settlement = settled.settlement;
  const std::shared_ptr<CoreHost>& host = settled.host;
  host->router.emplace();
  host->router->tab = "mail";
  host->router->tabs = {Tab{"mail", {visit(1, "mail"), visit(2, "thread")}}};

  const auto texts = SharedPool<std::string>::create();
  const auto text_value = [&](const char* text) {
    return NodeValueEntry{0, 0, std::move(reserve_and_insert(texts, std::string(text))).value(), 0};
  };
  CoreId container, mail, thread, placeholder;
  const auto turn = [&](auto&& work) { return settled.turn(0, work); };
  ASSERT_TRUE(turn([&](CoreCallContext& c) {
                container = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
                mail = *create_mounted_node(c, "", {true, container}, 0, 0, 0, nullptr, {});
                thread = *create_mounted_node(c, "", {true, container}, 0, 0, 0, nullptr, {});
                placeholder = *create_mounted_node(c, "", {true, container}, 0, 0, 0, nullptr, {});
                ASSERT_EQ(set_node_value_column(c, container, 3, NodeValueEntry{3, 1, {}, 1}),
                          CoreStatus::Success);
                ASSERT_EQ(set_node_value_column(c, mail, 2, text_value("+1")), CoreStatus::Success);
                ASSERT_EQ(set_node_value_column(c, thread, 2, text_value("2")),
                          CoreStatus::Success);
                ASSERT_EQ(set_node_value_column(c, placeholder, 262, text_value("placeholder")),
                          CoreStatus::Success);
              }).ok());
  // Nothing is settled before the session gives the window's facts.
  EXPECT_FALSE(node_style_value(*core.store, mail, 1));

  const auto style = [&](CoreId node, std::uint16_t key) -> std::optional<StyleValue> {
    const auto write = node_style_value(*core.store, node, key);
    if (!write) return std::nullopt;
    return write->value;
  };
  struct Case {
    std::uint32_t width;
    bool all_columns;
    std::int32_t mail_width;    // points
    std::int32_t thread_left;   // points
    std::uint32_t placeholder;  // display: 1 flex, 2 none
  };
  // The container has not been laid out: the viewport's width stands for it.
  const Case cases[] = {
      {1000, false, 300, 300, 1}, {599, false, 599, 0, 2}, {599, true, 300, 300, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    SplitViewport viewport;
    viewport.width = k.width;
    viewport.all_columns = k.all_columns;
    settlement.splits->viewport = viewport;
    const TurnResult r = turn([](CoreCallContext&) {});
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error().code);
    EXPECT_EQ(style(mail, 14), keyword_value(2));  // absolute
    EXPECT_EQ(style(mail, 1), length_value(k.mail_width * 64));
    EXPECT_EQ(style(thread, 22), length_value(k.thread_left * 64));
    EXPECT_EQ(style(placeholder, 6), small_value(StyleKind::DisplayKeyword, k.placeholder));
  }
}
}  // namespace
}  // namespace telso
