// Live time evaluated inside real turns, over the core store and the core's
// layout driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "engine/core-plan/adapters/core_live_time_nodes.h"
#include "engine/core-plan/live/live_time_eval.h"
#include "engine/core-plan/run_turn.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/store/core_store.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"


namespace telso {
namespace {

using Op = LayoutDriver::Op;

// Runs live time inside real turns over one core. The entries last from turn to turn, so a timer
// keeps its reservation and deadline. The driver pointer is borrowed: the core's layout owns the
// object.
struct LiveTurns {
  CoreState core;
  fakes::RecordingLayoutDriver* driver = nullptr;
  LiveTimeEntries entries;
  std::set<LiveNode> changed;

  LiveTurns() {
    core.store = std::make_shared<CoreStoreParts>();
    core.store_identity = 77;
    auto owned = std::make_unique<fakes::RecordingLayoutDriver>();
    // Taken before ownership moves into the layout. The store is given the same driver, so one
    // call list covers both.
    driver = owned.get();
    core.layout.driver = std::move(owned);
    core.store->driver = driver;
    core.layout.typography = std::make_shared<TypographyCell>();
    core.transaction = std::make_unique<CoreTurnSteps>(core);
  }

  CoreId mount(std::uint32_t kind, std::string_view text) {
    CoreCallContext ctx{core, {}};
    auto node = create_mounted_node(ctx, text, {}, kind, 0, 0, nullptr, {});
    EXPECT_TRUE(node.ok());
    return *node;
  }

  TurnResult turn(double clock) {
    // Emptied first, so after a turn the set holds only what that turn changed.
    changed.clear();
    return run_turn(core, TurnScope::unscoped(), make_turn_body([this, clock](CoreCallContext& c) {
                      CoreLiveTimeNodes nodes(c, changed);
                      const CoreStatus s = eval_live_time(entries, {}, nodes, clock);
                      // The output returned below carries no status, so a failed evaluation
                      // reaches the turn's result through the trap.
                      if (!is_success(s)) c.set_trap(s);
                      return TurnOutput{};
                    }));
  }

  std::string text(CoreId node) {
    const NodeRecord* record = live_node(*core.store, node);
    // A dead node and a node without text both read as the empty string.
    return record != nullptr && record->text ? std::string(text_of(*record->text)) : "";
  }
  std::size_t content_calls() const {
    // Counts over all turns so far, so an unchanged total means that the latest turn measured
    // nothing.
    return static_cast<std::size_t>(
        std::count(driver->calls.begin(), driver->calls.end(), Op::SetContent));
  }
};

LiveNode live(CoreId id) { return {id.index, id.generation}; }

TEST(CoreLiveTimeNodes, ATimerTicksThroughTurnsAndLayoutMeasuresItsReservation) {
  LiveTurns t;
  // Kind 1 measures its content and kind 0 does not, which is why two timers lead to a single
  // SetContent call below.
  const CoreId text = t.mount(1, "");
  const CoreId element = t.mount(0, "");
  t.entries[live(text)].kind = "timer";
  t.entries[live(text)].time = 0;
  t.entries[live(element)].kind = "timer";
  t.entries[live(element)].time = 0;

  // The timers start at 0, so the clock is the elapsed time: 249 seconds is 4 minutes and 9
  // seconds.
  ASSERT_TRUE(t.turn(249'000).ok());
  EXPECT_EQ(t.text(text), "04:09");
  // Both nodes change, since the kind decides only whether a reservation is sent to layout.
  EXPECT_EQ(t.changed, (std::set<LiveNode>{live(text), live(element)}));
  // Only the text node is measured by its reservation.
  EXPECT_EQ(t.content_calls(), 1u);
  ASSERT_TRUE(t.driver->contents[text.identity_key()]);
  EXPECT_EQ(*t.driver->contents[text.identity_key()], t.entries[live(text)].reservation);
  // The line break shows that the reservation is not simply the displayed text.
  EXPECT_NE(t.entries[live(text)].reservation.find('\n'), std::string::npos);
  // The layout input was dirty, so the turn flushed layout.
  EXPECT_EQ(std::count(t.driver->calls.begin(), t.driver->calls.end(), Op::Flush), 1);
  // The next whole second after 249, when the shown text has to change again.
  EXPECT_EQ(t.entries[live(text)].deadline, 250'000.0);

  // Within the same second nothing is written or measured again.
  ASSERT_TRUE(t.turn(249'500).ok());
  EXPECT_TRUE(t.changed.empty());
  EXPECT_EQ(t.content_calls(), 1u);

  ASSERT_TRUE(t.turn(250'000).ok());
  EXPECT_EQ(t.text(text), "04:10");
  // The text moved on to a new second, but the reservation was not sent again.
  EXPECT_EQ(t.content_calls(), 1u);
}

TEST(CoreLiveTimeNodes, ARefusedReservationFailsTheTurnBeforeTheText) {
  LiveTurns t;
  const CoreId text = t.mount(1, "old");
  t.entries[live(text)].kind = "timer";
  t.entries[live(text)].time = 0;
  // Set after the mount, so it is the turn's own SetContent call that is refused.
  t.driver->statuses[Op::SetContent] = CoreStatus::ResourceExhausted;

  const TurnResult result = t.turn(249'000);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), TurnError::refused(CoreStatus::ResourceExhausted));
  // The old text and the empty set show that the reservation goes out before the text is written,
  // and that its refusal ends the work on the node.
  EXPECT_EQ(t.text(text), "old");
  EXPECT_TRUE(t.changed.empty());
}

TEST(CoreLiveTimeNodes, AStickyFailureIsAnsweredByTheTextWrite) {
  LiveTurns t;
  // Kind 5 is one of the two kinds text_or_field_kind compares by number, so this node measures
  // its content.
  const CoreId field = t.mount(5, "");
  t.entries[live(field)].kind = "timer";
  t.entries[live(field)].time = 0;
  CoreCallContext ctx{t.core, {}};
  // Trapped before evaluation starts, and on a context made by hand, so no turn comes between the
  // trap and the status checked below.
  ctx.set_trap(CoreStatus::StaleBase);
  CoreLiveTimeNodes nodes(ctx, t.changed);
  EXPECT_TRUE(nodes.measures_content(live(field)));
  EXPECT_EQ(eval_live_time(t.entries, {}, nodes, 3'723'000), CoreStatus::StaleBase);
  EXPECT_TRUE(t.changed.empty());
}

}  // namespace
}  // namespace telso
